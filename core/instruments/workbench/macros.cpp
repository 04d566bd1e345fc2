// Target names are built from a prefix per record and the last path component.
#include "core/instruments/workbench/macros.hpp"

#include "core/audio/patch/patch_paths.hpp"
#include "core/instruments/controls.hpp"
#include "core/instruments/workbench/morph.hpp"
#include "core/instruments/workbench/schema.hpp"
#include "core/util/number.hpp"

#include <cmath>

namespace sv {

// Keys are the last path components. A component missing here is shown as it stands.
const std::map<std::string_view, std::string_view> PATH_NAMES{
    {"cutoff", "Cutoff"}, {"res", "Resonance"},   {"env", "Filter env"},    {"track", "Key track"},
    {"drive", "Drive"},   {"vowel", "Vowel"},     {"rmix", "Reverb"},       {"dmix", "Delay"},
    {"chorus", "Chorus"}, {"crush", "Crush"},     {"fb", "Delay feedback"}, {"rsize", "Reverb decay"},
    {"a", "attack"},      {"d", "decay"},         {"s", "sustain"},         {"r", "release"},
    {"level", "level"},   {"pos", "WT position"}, {"detune", "fine"},       {"pw", "PW"},
    {"fold", "fold"},     {"sync", "sync"},       {"index", "FM index"},    {"spread", "spread"},
    {"rate", "rate"},     {"glide", "Glide"},     {"xfm", "Cross-FM"},      {"smooth", "smooth"},
};

namespace {

std::string_view lastPart(std::string_view path) {
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

std::string prefixOf(std::string_view path) {
    // The oscillator number comes from the one character after "osc.", shown counting from 1:
    // "osc.1.detune" gives "OSC 2 fine".
    if (path.starts_with("osc.") && path.size() > 4) return "OSC " + std::to_string(path[4] - '0' + 1) + " ";
    if (path.starts_with("aenv.")) return "Amp ";
    if (path.starts_with("fenv.")) return "Filter env ";
    if (path.starts_with("menv.")) return "Mod env ";
    if (path.starts_with("lfo1.")) return "LFO1 ";
    if (path.starts_with("lfo2.")) return "LFO2 ";
    if (path.starts_with("lfo3.")) return "Step LFO ";
    return {};
}

} // namespace

std::string macroTargetName(std::string_view path) {
    // Special case, so the filter's drive is not named plain "Drive" like the other drives.
    if (path == "filter.drive") return "Ladder drive";
    const std::string_view last = lastPart(path);
    const auto it = PATH_NAMES.find(last);
    // Examples: "aenv.a" gives "Amp attack" and "lfo3.rate" gives "Step LFO rate". An unknown
    // prefix adds nothing.
    return prefixOf(path) + std::string(it != PATH_NAMES.end() ? it->second : last);
}

std::string macroValueText(std::string_view path, double v) {
    const std::string_view last = lastPart(path);
    // Cutoff and delay tone are checked first, before the substring tests below could claim them.
    if (last == "cutoff" || last == "dtone") return fmtHz(v);
    // Envelope times count only under the three envelopes. Another path ending in "a" falls
    // through to 2 decimals.
    const bool envTime =
        (path.starts_with("aenv.") || path.starts_with("fenv.") || path.starts_with("menv.")) &&
        (last == "a" || last == "d" || last == "r");
    if (envTime || last == "dtime" || last == "glide") return fmtSeconds(v);
    // These are substring tests, so "rmix" and "dmix" match "mix", and any component holding
    // "level" shows percent.
    for (std::string_view p : {"mix", "chorus", "drive", "crush", "level", "pos", "fold"})
        if (last.find(p) != std::string_view::npos) return fmtPercent(v);
    if (last == "s") return fmtPercent(v);
    return fixedText(v, 2);
}

std::string macroRangeText(const MacroTarget& t, const std::function<std::string(double)>& fmt) {
    // An empty std::function counts as not given and falls back to macroValueText.
    auto text = [&](double v) { return fmt ? fmt(v) : macroValueText(t.path, v); };
    return text(t.min) + " \u2192 " + text(t.max);
}

std::string macroShownName(const Patch& p, int k) {
    const std::string& n = p.macros[k].name;
    return n.empty() ? "Macro " + std::to_string(k + 1) : n;
}

void applyMacro(Patch& p, int k) {
    const Macro& m = p.macros[k];
    for (const MacroTarget& t : m.targets) {
        // A target whose path no longer resolves to a number is skipped, not removed.
        if (!pathNumber(p, t.path)) continue;
        // Example: min 100, max 10000 and val 0.5 give 100 × 100^0.5 = 1000 geometrically, where
        // linear would give 5050.
        double v = LOGISH(t.path) && t.min > 0 && t.max > 0 ? t.min * std::pow(t.max / t.min, m.val)
                                                            : t.min + (t.max - t.min) * m.val;
        if (const FieldSpec* f = fieldSpec(t.path); f && f->integer) v = roundHalfUp(v);
        setPathNumber(p, t.path, v);
    }
}

bool assignTarget(Patch& p, int k, const Patch& before, const std::string& path) {
    // A macro cannot target the macro values themselves.
    if (path.starts_with("macros.")) return false;
    // lo is read from the patch before assigning began and hi from the current patch. Both must be
    // numbers that differ.
    const auto lo = pathNumber(before, path);
    const auto hi = pathNumber(p, path);
    if (!lo || !hi || std::abs(*hi - *lo) < 1e-9) return false;
    Macro& m = p.macros[k];
    auto it = std::find_if(m.targets.begin(), m.targets.end(),
                           [&](const MacroTarget& t) { return t.path == path; });
    if (it != m.targets.end()) {
        // A path already targeted keeps its original min; only its max follows the slider.
        it->max = *hi;
    } else {
        // A full list drops its oldest target to make room for the new one.
        if (m.targets.size() >= MAX_MACRO_TARGETS) m.targets.erase(m.targets.begin());
        m.targets.push_back({path, *lo, *hi, {}});
    }
    // Setting the value to 1 makes applyMacro reproduce exactly the max values just assigned.
    m.val = 1;
    return true;
}

std::string assignText(const std::string& name) {
    return "Assigning to \u201c" + name +
           "\u201d: move any slider below to where the macro\u2019s maximum should be. Its current position "
           "becomes the minimum. Press Done when finished.";
}

} // namespace sv
