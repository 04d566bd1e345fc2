// Reads the records' field lists into path rows and forces patches from outside into them.
#include "core/instruments/workbench/schema.hpp"

#include "core/audio/fx/fx_types.hpp"
#include "core/audio/patch/patch_fields.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace sv {

namespace {

using namespace patch_fields;

// Used for the default range of a double field that is listed without one, so such a field still
// gets a row.
constexpr double INF = std::numeric_limits<double>::infinity();

// Collects a row for every numeric field, with the path it sits at.
struct Lister {
    // The dotted path of the enclosing record, ending in "." (empty at the top), so rows read
    // "filter.cutoff" or "osc.2.detune".
    std::string prefix;
    std::vector<FieldSpec>& out;

    // A row counts as integer when the caller says so or when the limit itself is marked whole.
    void add(const char* key, Lim l, bool integer) {
        out.push_back({prefix + key, l.lo, l.hi, l.step, l.log, integer || l.whole});
    }
    void operator()(const char* key, double&, Lim l) { add(key, l, false); }
    void operator()(const char* key, double&, Range r = {-INF, INF}) { add(key, bound(r.lo, r.hi), false); }
    // An int field becomes a row with step 1, not logarithmic and whole, so every int field is
    // listed as integer.
    void operator()(const char* key, int&, IntRange r) {
        add(key, {double(r.lo), double(r.hi), 1, false, true}, true);
    }
    // A nested record is walked with its key added to the prefix, e.g. "filter" plus "." before
    // each of its own keys.
    template <Record R> void operator()(const char* key, R& rec) {
        Lister sub{prefix + key + ".", out};
        fields(rec, sub);
    }
    // Each element gets its index in the path ("osc.2."); only the elements present in the walked
    // patch are listed, so the rows follow that patch's list lengths.
    template <class List> void list(const char* key, List& l) {
        for (size_t i = 0; i < l.size(); ++i) {
            Lister sub{prefix + key + "." + std::to_string(i) + ".", out};
            fields(l[i], sub);
        }
    }
    template <Record R, size_t N> void operator()(const char* key, std::array<R, N>& l) { list(key, l); }
    template <Record R> void operator()(const char* key, std::vector<R>& l) { list(key, l); }
    // Any other field kind, such as a string choice or an array of plain numbers, gives no row.
    template <class... A> void operator()(const char*, A&&...) {}
};

// A value that is not finite (NaN, +inf or -inf) takes the lower end, not the nearer one;
// otherwise it is clamped and, for whole fields, rounded with roundHalfUp (7.5 in 0..10 gives 8).
double limit(double x, Lim l) {
    if (!std::isfinite(x)) return l.lo;
    x = std::clamp(x, l.lo, l.hi);
    return l.whole ? roundHalfUp(x) : x;
}

// Forces every field with allowed values into them; other fields keep their normalised value.
struct Sanitizer {
    void operator()(const char*, double& x, Lim l) const { x = limit(x, l); }
    void operator()(const char*, double& x, Range r) const { x = limit(x, bound(r.lo, r.hi)); }
    void operator()(const char*, int& n, IntRange r) const {
        n = std::clamp(n, r.lo, r.hi);
        // Slope fields hold only 12 or 24: after clamping, any value other than 24 becomes 12.
        if (r.rule == IntRule::Slope) n = n == 24 ? 24 : 12;
        // Truthy fields hold 0 or 1: any nonzero value becomes 1.
        if (r.rule == IntRule::Truthy) n = n != 0 ? 1 : 0;
    }
    void operator()(const char*, std::string& s, OneOf o) const {
        // A choice outside the allowed set takes the fallback's answer when one is given, else the
        // default text.
        if (!o.allowed(s)) s = o.fallback ? o.fallback() : std::string(o.def);
    }
    template <size_t N> void operator()(const char*, std::array<double, N>& list, Lim l) const {
        for (double& x : list)
            x = limit(x, l);
    }
    template <Record R> void operator()(const char*, R& rec) const { fields(rec, *this); }
    template <Record R, size_t N> void operator()(const char*, std::array<R, N>& list) const {
        for (R& r : list)
            fields(r, *this);
    }
    template <Record R> void operator()(const char*, std::vector<R>& list) const {
        for (R& r : list)
            fields(r, *this);
    }
    template <class... A> void operator()(const char*, A&&...) const {}
};

// Always returns at least one part, as views into `path`, which must outlive them: "osc.2.detune"
// gives {"osc", "2", "detune"}, and "" gives {""}.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        out.push_back(
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

// A choice compares as the text it shows: 2 and "2" are the same option.
std::string asText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return numText(v.get<double>());
    return v.dump();
}

// Builds the entry from the type's defaults, so unknown keys are dropped and missing ones filled.
// A parameter that is absent, not a number or not finite takes its default; all are clamped to
// min..max. A choice is matched by text and stored as the option's own value; with no match the
// default stays. An extra key is kept only when its JSON type equals its default's.
Json sanitizeRackEntry(const Json& stored, const FxType& t) {
    Json out = fxDefaults(t.key);
    out["on"] = fxOn(stored);
    for (const FxParam& p : t.params) {
        const auto it = stored.find(p.key);
        const bool finite = it != stored.end() && it->is_number() && std::isfinite(it->get<double>());
        out[p.key] = jsNum(std::clamp(finite ? it->get<double>() : p.def, p.min, p.max));
    }
    for (const FxChoice& c : t.choices) {
        const auto it = stored.find(c.key);
        if (it == stored.end()) continue;
        for (const FxOption& o : c.options)
            if (asText(o.value) == asText(*it)) out[c.key] = o.value;
    }
    for (const auto& [k, def] : t.extraDefaults.items()) {
        const auto it = stored.find(k);
        if (it != stored.end() && it->type() == def.type()) out[k] = *it;
    }
    return out;
}

// Non-objects and entries of unknown type are dropped; the MAX_RACK cap counts only kept entries,
// so a bad entry does not use up a place.
void sanitizeRack(std::vector<Json>& rack) {
    std::vector<Json> out;
    for (const Json& e : rack) {
        if (out.size() >= MAX_RACK) break;
        const FxType* t = e.is_object() ? fxType(fxTypeKey(e)) : nullptr;
        if (t) out.push_back(sanitizeRackEntry(e, *t));
    }
    rack = std::move(out);
}

void sanitizeMacros(std::array<Macro, NMACROS>& macros) {
    for (Macro& m : macros) {
        // Cut first, then an empty name (also one that was empty before cutting) becomes "Macro".
        m.name = cutCodePoints(m.name, MACRO_NAME_MAX);
        if (m.name.empty()) m.name = "Macro";
        std::vector<MacroTarget> kept;
        for (const MacroTarget& t : m.targets) {
            // The cap counts kept targets only; a target with a path macros may not move, or a min
            // or max that is not finite, is skipped.
            if (kept.size() >= MAX_MACRO_TARGETS) break;
            if (!macroTargetAllowed(t.path) || !std::isfinite(t.min) || !std::isfinite(t.max)) continue;
            // Only path, min and max carry over; the fourth member starts from its default.
            kept.push_back({t.path, t.min, t.max, {}});
        }
        m.targets = std::move(kept);
    }
}

} // namespace

const std::vector<FieldSpec>& patchFieldSpecs() {
    // Built once from a default Patch, so list rows follow that patch's lengths; the vector never
    // changes afterwards, which keeps pointers and path views into it valid.
    static const std::vector<FieldSpec> rows = [] {
        std::vector<FieldSpec> out;
        Patch probe;
        fields(probe, Lister{"", out});
        return out;
    }();
    return rows;
}

const FieldSpec* fieldSpec(std::string_view path) {
    // The keys are views into the rows' path strings and the values point at the rows, both valid
    // because the rows are static.
    static const std::unordered_map<std::string_view, const FieldSpec*> byPath = [] {
        std::unordered_map<std::string_view, const FieldSpec*> m;
        for (const FieldSpec& f : patchFieldSpecs())
            m.emplace(f.path, &f);
        return m;
    }();
    const auto it = byPath.find(path);
    return it == byPath.end() ? nullptr : it->second;
}

std::vector<SliderDesc> schemaSliders(const Patch& p) {
    std::vector<SliderDesc> out;
    for (const FieldSpec& f : patchFieldSpecs()) {
        // Rows without a slider step and all macro fields are left out.
        if (f.step <= 0 || f.path.rfind("macros.", 0) == 0) continue;
        // The single character after "osc." is read as the oscillator index ("osc.2.detune" checks
        // p.osc[2]), so a switched-off oscillator shows no sliders.
        if (f.path.rfind("osc.", 0) == 0 && !p.osc[f.path[4] - '0'].on) continue;
        out.push_back({f.path, f.lo, f.hi, f.step, f.log});
    }
    return out;
}

bool macroTargetAllowed(std::string_view path) {
    static constexpr std::string_view EXACT[] = {"lfo1.rate", "lfo2.rate", "lfo3.rate",   "lfo3.smooth",
                                                 "xfm",       "glide",     "voice.velAmp"};
    if (std::find(std::begin(EXACT), std::end(EXACT), path) != std::end(EXACT)) return true;
    const auto parts = split(path);
    const std::string_view head = parts[0];
    // An oscillator path needs exactly three parts, a one-digit index below NOSC and a real row:
    // "osc.1.detune" passes, "osc.12.detune" does not.
    if (head == "osc")
        return parts.size() == 3 && parts[1].size() == 1 && parts[1][0] >= '0' && parts[1][0] < '0' + NOSC &&
               fieldSpec(path) != nullptr;
    if (parts.size() != 2) return false;
    if (head == "filter" || head == "fx") return fieldSpec(path) != nullptr;
    // Envelope stages are accepted by name alone (a, d, s or r), without a row lookup.
    if (head == "aenv" || head == "fenv" || head == "menv")
        return parts[1] == "a" || parts[1] == "d" || parts[1] == "s" || parts[1] == "r";
    return false;
}

Patch sanitizePatch(const Json& source) {
    return sanitizePatch(normalizePatch(source));
}

// The field pass runs first; the rack and the macros are then handled by their own rules.
Patch sanitizePatch(Patch p) {
    fields(p, Sanitizer{});
    sanitizeRack(p.rack);
    sanitizeMacros(p.macros);
    return p;
}

// Counts lead bytes (any byte not of the form 10xxxxxx) and stops at the (n+1)-th, so the last
// kept character keeps its continuation bytes: "héllo" with n = 2 gives "hé"; n = 0 gives "".
std::string cutCodePoints(std::string_view s, size_t n) {
    size_t count = 0, i = 0;
    for (; i < s.size(); ++i) {
        const bool lead = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        if (lead && count++ == n) break;
    }
    return std::string(s.substr(0, i));
}

} // namespace sv
