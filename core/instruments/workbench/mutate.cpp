// Every draw comes from the caller's random source, so a seed replays a mutation exactly.
#include "core/instruments/workbench/mutate.hpp"

#include "core/audio/patch/patch_paths.hpp"
#include "core/instruments/workbench/patch_code.hpp"
#include "core/util/number.hpp"

#include <cmath>
#include <regex>

namespace sv {

namespace {

bool contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}
bool endsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A rack parameter ("rack.0.mix") lives in the entry's JSON, not in a typed field.
Json* rackNumber(Patch& p, const std::string& path) {
    // "rack.0.mix" splits into the index "0" and the key "mix".
    if (!path.starts_with("rack.")) return nullptr;
    const size_t dot = path.find('.', 5);
    if (dot == std::string::npos) return nullptr;
    const std::string index = path.substr(5, dot - 5);
    // Only a single-digit index is read; "rack.12.mix" gives null.
    if (index.empty() || index.size() > 1 || !std::isdigit(static_cast<unsigned char>(index[0])))
        return nullptr;
    const size_t i = static_cast<size_t>(index[0] - '0');
    if (i >= p.rack.size() || !p.rack[i].is_object()) return nullptr;
    auto it = p.rack[i].find(path.substr(dot + 1));
    // Only a numeric entry is returned, as a pointer into p.rack[i], which the caller writes
    // through.
    return it != p.rack[i].end() && it->is_number() ? &*it : nullptr;
}

double nudge(double v, const SliderDesc& s, double a, Rng& rng) {
    // Log sliders move in position space. Example: min 20, max 20000 and v 200 give a position of
    // ln 10 ÷ ln 1000 = 1/3, and that position is nudged by ±a.
    if (s.log && s.min > 0 && s.max > s.min) {
        // A value of 0 or below is taken as the bottom of the slider.
        const double pos = v > 0 ? std::log(v / s.min) / std::log(s.max / s.min) : 0;
        const double moved = clamp(pos + rng.range(-a, a), 0, 1);
        return s.min * std::pow(s.max / s.min, moved);
    }
    // Linear sliders move by up to a × range, clamped to the range. Whole-step sliders are
    // rounded.
    double x = clamp(v + rng.range(-a, a) * (s.max - s.min), s.min, s.max);
    return s.step >= 1 ? roundHalfUp(x) : x;
}

} // namespace

Patch mutate(const Patch& source, const std::vector<SliderDesc>& sliders, double a, bool keepTypes,
             Rng& rng) {
    Patch p = source;
    for (const SliderDesc& s : sliders) {
        if (s.path.starts_with("macros.")) continue;
        // Whole-unit sliders are skipped unless their path names unison, spread, a count or the
        // bend range.
        if (s.step >= 1 && !contains(s.path, "uni") && !contains(s.path, "spread") &&
            !contains(s.path, "count") && !contains(s.path, "pbRange"))
            continue;
        // rng.next() is drawn only for these paths. The order of these checks therefore decides
        // which draws a given seed gives to which slider.
        if ((endsWith(s.path, ".on") || endsWith(s.path, "level")) && rng.next() < 0.5) continue;
        if (Json* j = rackNumber(p, s.path)) {
            *j = jsNum(roundSignificant4(nudge(j->get<double>(), s, a, rng)));
            continue;
        }
        const PathRef ref = resolvePath(p, s.path);
        // Paths that do not resolve to a number are left alone.
        if (!ref.num && !ref.whole) continue;
        const double v = ref.num ? *ref.num : *ref.whole;
        setPathNumber(p, s.path, roundSignificant4(nudge(v, s, a, rng)));
    }
    for (ModSlot& m : p.mods) {
        if (m.src == "none") continue;
        // Mod amounts move by up to a/2, are clamped to −1..1 and keep 3 decimals.
        m.amt = roundHalfUp(clamp(m.amt + rng.range(-a / 2, a / 2), -1, 1) * 1000) / 1000;
    }
    // With keepTypes set, no draw is taken here. With amount 0.15, the chance of a wave change is
    // 0.3.
    if (!keepTypes && rng.next() < 2 * a) {
        std::vector<int> on;
        for (int i = 0; i < NOSC; ++i)
            if (p.osc[i].on) on.push_back(i);
        if (!on.empty()) {
            static constexpr const char* NEW_WAVES[] = {"sawtooth", "square", "triangle", "va", "wt", "fm"};
            const int i = on[rng.below(static_cast<int>(on.size()))];
            // The new wave is any of the six, so it may equal the current one.
            p.osc[i].wave = NEW_WAVES[rng.below(6)];
        }
    }
    return p;
}

std::string mutateName(const std::string& name, double amount) {
    // The old suffix is removed first, so repeated mutations do not pile up. For example, amount
    // 0.15 gives " · mut15".
    static const std::regex SUFFIX(" \u00b7 mut\\d*$");
    return std::regex_replace(name, SUFFIX, "") + " \u00b7 mut" + numText(roundHalfUp(amount * 100));
}

} // namespace sv
