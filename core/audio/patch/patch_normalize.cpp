// Reads any JSON value into a complete patch record, mending whatever is missing or malformed.
#include "core/audio/patch/patch_normalize.hpp"

#include "core/audio/fx/fx_types.hpp"

#include "core/audio/patch/patch_fields.hpp"
#include "core/audio/patch/patch_migrate.hpp"
#include "core/audio/patch/patch_tables.hpp"
#include "core/util/number.hpp"
#include "core/util/text.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sv {

namespace {

using namespace patch_fields;

std::atomic<FmxNormalizer> fmxNormalizer{nullptr};

bool finiteNumber(const Json& j) {
    return j.is_number() && std::isfinite(j.get<double>());
}

// The value stored under `key`, or nullptr.
const Json* member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

template <Record R> void readRecord(const Json& stored, R& rec);

// Overlays one stored value onto a field that already holds its default. Each overload is the
// mending rule for one kind of field: a value of the wrong kind leaves the default in place.
struct Reader {
    const Json& obj;

    void operator()(const char* key, double& x, Range r = {-INFINITY, INFINITY}) const {
        if (const Json* j = member(obj, key); j && finiteNumber(*j))
            x = std::clamp(j->get<double>(), r.lo, r.hi);
    }

    void operator()(const char* key, bool& b) const {
        const Json* j = member(obj, key);
        if (!j) return;
        if (j->is_boolean())
            b = j->get<bool>();
        else if (j->is_null())
            b = false;
        else if (finiteNumber(*j))
            b = j->get<double>() != 0;
    }

    void operator()(const char* key, std::string& s) const {
        const Json* j = member(obj, key);
        if (j && j->is_string() && isValidUtf8(j->get_ref<const std::string&>())) s = j->get<std::string>();
    }

    void operator()(const char* key, int& n, IntRange r) const {
        const Json* j = member(obj, key);
        if (!j) return;
        double x;
        if (j->is_boolean() && r.rule == IntRule::Truthy)
            x = j->get<bool>() ? 1 : 0;
        else if (finiteNumber(*j))
            x = j->get<double>();
        else
            return;
        switch (r.rule) {
        case IntRule::Round:
            x = roundHalfUp(x);
            break;
        case IntRule::Trunc:
            x = std::trunc(x);
            break;
        case IntRule::Truthy:
            x = x != 0 ? 1 : 0;
            break;
        case IntRule::Slope:
            x = x == 24 ? 24 : 12;
            break;
        }
        n = static_cast<int>(std::clamp(x, double(r.lo), double(r.hi)));
    }

    template <Record R> void operator()(const char* key, R& rec) const {
        if (const Json* j = member(obj, key)) readRecord(*j, rec);
    }

    // Allowed values are for checking patches from outside; reading keeps its own mending rules.
    template <class T> void operator()(const char* key, T& x, Lim) const { (*this)(key, x); }
    void operator()(const char* key, std::string& s, OneOf) const { (*this)(key, s); }

    // A drawn shape or step list is taken only when it has exactly the right length.
    template <size_t N> void operator()(const char* key, std::array<double, N>& list) const {
        const Json* j = member(obj, key);
        if (!j || !j->is_array() || j->size() != N) return;
        for (size_t i = 0; i < N; ++i)
            if (finiteNumber((*j)[i])) list[i] = (*j)[i].template get<double>();
    }

    // Lists of records of a fixed length: stored entry i overlays default entry i.
    template <Record R, size_t N> void operator()(const char* key, std::array<R, N>& list) const {
        const Json* j = member(obj, key);
        if (!j || !j->is_array()) return;
        for (size_t i = 0; i < N && i < j->size(); ++i)
            readRecord((*j)[i], list[i]);
    }

    void operator()(const char* key, std::vector<SpecFrame>& spec) const {
        const Json* j = member(obj, key);
        spec = normalizeSpectrum(j ? *j : Json());
    }

    void operator()(const char* key, std::optional<Json>& fmx) const {
        const Json* j = member(obj, key);
        if (!j || j->is_null()) return; // the oscillator type decides below whether one is needed
        fmx = *j;
    }

    // MSEG points: fewer than two keep the default curve; at most twelve are kept.
    void operator()(const char* key, std::vector<MsegPoint>& pts) const {
        const Json* j = member(obj, key);
        if (!j || !j->is_array() || j->size() < MIN_MSEG_POINTS) return;
        pts.assign(std::min<size_t>(j->size(), MAX_MSEG_POINTS), MsegPoint{});
        for (size_t i = 0; i < pts.size(); ++i)
            readRecord((*j)[i], pts[i]);
    }

    // Macro targets: a list (empty when missing); entries without a text path or with ends that
    // are not finite numbers could only make a macro write NaN, so they are dropped.
    void operator()(const char* key, std::vector<MacroTarget>& targets) const {
        targets.clear();
        const Json* j = member(obj, key);
        if (!j || !j->is_array()) return;
        for (const Json& t : *j) {
            if (targets.size() >= MAX_MACRO_TARGETS) break;
            const Json* path = member(t, "path");
            const Json* lo = member(t, "min");
            const Json* hi = member(t, "max");
            if (!path || !path->is_string() || !lo || !finiteNumber(*lo) || !hi || !finiteNumber(*hi))
                continue;
            MacroTarget rec;
            readRecord(t, rec);
            targets.push_back(std::move(rec));
        }
    }

    // Macros: anything but a list of exactly four gives the default macros.
    void operator()(const char* key, std::array<Macro, NMACROS>& macros) const {
        const Json* j = member(obj, key);
        if (!j || !j->is_array() || j->size() != NMACROS) return;
        for (size_t i = 0; i < NMACROS; ++i) {
            if (!(*j)[i].is_object()) continue; // a malformed entry keeps its default macro
            Macro m;
            readRecord((*j)[i], m);
            macros[i] = std::move(m);
        }
    }

    // Rack: entries with a type, at most eight, each over its type's defaults when known.
    void operator()(const char* key, std::vector<Json>& rack) const {
        const Json* j = member(obj, key);
        if (!j || !j->is_array()) return;
        for (const Json& e : *j) {
            if (rack.size() >= MAX_RACK) break;
            const Json* type = member(e, "t");
            if (!type || !type->is_string() || type->get_ref<const std::string&>().empty()) continue;
            Json entry = fxDefaults(type->get_ref<const std::string&>());
            if (!entry.is_object()) entry = Json::object();
            for (const auto& [k, v] : e.items())
                entry[k] = v;
            rack.push_back(std::move(entry));
        }
    }
};

// The keys a record's field list names; every other stored key is kept in `extra`.
template <Record R> const std::vector<std::string>& knownKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        R probe;
        fields(probe, [&](const char* key, auto&&...) { out.emplace_back(key); });
        return out;
    }();
    return keys;
}

template <Record R> void readRecord(const Json& stored, R& rec) {
    if (!stored.is_object()) return;
    fields(rec, Reader{stored});
    const auto& known = knownKeys<R>();
    Json extra = Json::object();
    for (const auto& [k, v] : stored.items())
        if (std::find(known.begin(), known.end(), k) == known.end()) extra[k] = v;
    rec.extra = extra.empty() ? Json() : std::move(extra);
}

void mendOscillator(Osc& o) {
    if (indexOf(PHYS_MODELS, o.pmodel) < 0) o.pmodel = "string";
    if (indexOf(PHYS_EXC, o.pexc) < 0) o.pexc = "pluck";
    if (o.wave == "fmx" || o.fmx) {
        const FmxNormalizer fn = fmxNormalizer.load();
        Json fmx = fn ? fn(o.fmx ? *o.fmx : Json()) : (o.fmx ? *o.fmx : Json::object());
        o.fmx = fmx.is_object() ? std::move(fmx) : Json::object();
    }
}

} // namespace

std::vector<SpecFrame> normalizeSpectrum(const Json& spec) {
    if (!spec.is_array() || spec.empty()) return {sawSpectrum()};
    auto frameOf = [](const Json& list) {
        SpecFrame f{};
        if (!list.is_array()) return f;
        for (size_t k = 0; k < NPARTIALS && k < list.size(); ++k)
            if (finiteNumber(list[k]))
                f[k] = roundHalfUp(std::clamp(list[k].get<double>(), 0.0, 1.0) * 1e4) / 1e4;
        return f;
    };
    // A flat list of numbers is a single frame.
    if (!spec[0].is_array()) return {frameOf(spec)};
    std::vector<SpecFrame> frames;
    for (size_t i = 0; i < spec.size() && i < MAX_SPEC_FRAMES; ++i)
        frames.push_back(frameOf(spec[i]));
    return frames;
}

Patch normalizePatch(const Json& source) {
    Patch p;
    if (!source.is_object()) return p;
    Json src = source;
    migratePatchFields(src);
    readRecord(src, p);
    for (Osc& o : p.osc)
        mendOscillator(o);
    p.mseg.sus = std::clamp(p.mseg.sus, -1, static_cast<int>(p.mseg.pts.size()) - 1);
    if (std::find(RING_MODES.begin(), RING_MODES.end(), p.ring.mode) == RING_MODES.end()) p.ring.mode = "off";
    return p;
}

FmxNormalizer setFmxNormalizer(FmxNormalizer fn) {
    return fmxNormalizer.exchange(fn);
}
} // namespace sv
