// The effect-type table and the entry rules of the FX rack.
#include "core/audio/fx/fx_types.hpp"

#include "core/audio/patch/patch.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

using F = FxFormat;

// Arguments arrive as min, max, default, format, but the aggregate initialiser must follow
// FxParam's field order (key, label, min, max, step, log, def, format), so the reordering happens
// here. offBelow and offAbove keep their member defaults of ±1e300, which no value in range
// reaches, so the parameter never reads "off".
FxParam num(std::string key, std::string label, double min, double max, double def, F format,
            double step = 0.01, bool log = false) {
    return {std::move(key), std::move(label), min, max, step, log, def, format};
}
// Same as num with log set to true. Step stays the fourth-from-last argument, so a caller can
// still override it.
FxParam logNum(std::string key, std::string label, double min, double max, double def, F format,
               double step = 0.01) {
    return num(std::move(key), std::move(label), min, max, def, format, step, true);
}
// Every mix parameter shares the key "mix" and the range 0 to 1 shown as a percent. Only the
// default and the label vary between types.
FxParam mix(double def, std::string label = "Mix") {
    return num("mix", std::move(label), 0, 1, def, F::Percent);
}
// Max and min come after the default and are optional. For example, the flanger's pct("feedback",
// "Feedback", 0.5, 0.9, -0.9) gives a range of -0.9 to 0.9 with default 0.5.
FxParam pct(std::string key, std::string label, double def, double max = 1, double min = 0) {
    return num(std::move(key), std::move(label), min, max, def, F::Percent);
}

// Each FxType is brace-initialised as {key, name, cost, choices, params}. The third field is what
// rackCost adds up. Each choice is {key, options, default}, and its option values are strings or
// numbers; fxNorm checks an entry's choice values against these options.
std::vector<FxType> buildTable() {
    std::vector<FxType> t;
    t.push_back({"dist", "Distortion", 1,
                 {{"mode", {{"soft", "Soft"}, {"hard", "Hard"}, {"fold", "Fold"}, {"tube", "Tube"}}, "soft"}},
                 {pct("drive", "Drive", 0.4), logNum("tone", "Tone", 500, 16000, 9000, F::Freq, 1),
                  num("out", "Output", -18, 6, 0, F::Db, 0.1), mix(1)}});
    t.push_back({"phaser", "Phaser", 4,
                 {{"stages", {{4, "4 stages"}, {6, "6"}, {8, "8"}}, 6}},
                 {logNum("rate", "Rate", 0.02, 10, 0.4, F::Rate), pct("depth", "Depth", 0.7),
                  logNum("center", "Centre", 150, 6000, 900, F::Freq, 1), pct("feedback", "Feedback", 0.5, 0.9),
                  mix(0.5)}});
    t.push_back({"flanger", "Flanger", 1.5, {},
                 {logNum("rate", "Rate", 0.02, 5, 0.25, F::Rate), pct("depth", "Depth", 0.6),
                  num("delay", "Delay", 0.5, 15, 3, F::Ms, 0.1), pct("feedback", "Feedback", 0.5, 0.9, -0.9),
                  mix(0.5)}});
    // The low cut's minimum and default are both 20, and offBelow is 20.5. So the default reads
    // "off" in fxReadout, as does anything up to 20.5.
    FxParam hp = logNum("hp", "Low cut", 20, 1000, 20, F::Freq);
    hp.offBelow = 20.5;
    // Mirror of the low cut: the default of 20000 is at or above offAbove (19900), so it reads
    // "off".
    FxParam lp = logNum("lp", "High cut", 1000, 20000, 20000, F::Freq);
    lp.offAbove = 19900;
    t.push_back({"eq", "EQ", 2.5, {},
                 {hp, logNum("lowf", "Low shelf", 40, 400, 120, F::Freq), num("low", "Low gain", -15, 15, 0, F::Db, 0.1),
                  logNum("midf", "Mid freq", 150, 9000, 1000, F::Freq), num("mid", "Mid gain", -15, 15, 0, F::Db),
                  logNum("midq", "Mid width (Q)", 0.3, 8, 1, F::Plain),
                  logNum("highf", "High shelf", 1500, 15000, 6000, F::Freq),
                  num("high", "High gain", -15, 15, 0, F::Db), lp}});
    t.push_back({"comp", "Compressor", 2, {},
                 {num("thresh", "Threshold", -60, 0, -20, F::Db, 0.5), num("ratio", "Ratio", 1, 20, 4, F::Ratio, 0.1),
                  logNum("attack", "Attack", 0.001, 0.2, 0.01, F::Time),
                  logNum("release", "Release", 0.02, 1, 0.2, F::Time), num("knee", "Knee", 0, 30, 6, F::Db, 0.5),
                  num("makeup", "Make-up", 0, 24, 4, F::Db, 0.1), mix(1, "Mix (parallel)")}});
    t.push_back({"ott", "Multiband squash (OTT-style)", 10, {},
                 {pct("depth", "Depth", 0.6), logNum("time", "Time", 0.2, 3, 1, F::Times),
                  num("low", "Low band", -12, 12, 0, F::Db, 0.1), num("mid", "Mid band", -12, 12, 0, F::Db, 0.1),
                  num("high", "High band", -12, 12, 0, F::Db, 0.1), mix(0.5)}});
    t.push_back({"shimmer", "Shimmer reverb", 12, {},
                 {logNum("size", "Decay", 0.5, 10, 4, F::Time), pct("damp", "Damping", 0.4),
                  pct("shimmer", "Shimmer", 0.45, 0.85), num("shift", "Shift", -12, 24, 12, F::Semitones, 1),
                  num("pre", "Pre-delay", 0, 0.2, 0.02, F::Time, 0.001), mix(0.4)}});
    t.push_back({"gdelay", "Granular delay / freeze", 8,
                 {{"freeze", {{0, "Live"}, {1, "Freeze"}}, 0}},
                 {logNum("time", "Time", 0.02, 3.5, 0.35, F::Time), logNum("size", "Grain size", 0.01, 0.6, 0.12, F::Time),
                  logNum("density", "Density", 1, 80, 18, F::PerSecond, 0.1),
                  num("pitch", "Pitch", -24, 24, 0, F::Semitones, 1), pct("spray", "Spray", 0.2),
                  pct("feedback", "Feedback", 0.35, 0.9), mix(0.4)}});
    t.push_back({"trem", "Tremolo / auto-pan", 0.5,
                 {{"mode", {{"trem", "Tremolo"}, {"pan", "Auto-pan"}}, "trem"},
                  {"shape", {{"sine", "Sine"}, {"triangle", "Tri"}, {"square", "Square"}}, "sine"}},
                 {logNum("rate", "Rate", 0.1, 20, 4, F::Rate), pct("depth", "Depth", 0.6), mix(1)}});
    // Built as a named value so its flags and extra defaults can be set before it joins the table.
    FxType voc{"vocoder", "Vocoder", 6,
               {{"src", {{"mic", "Microphone / line in"}, {"smp", "Sampler sample (loops)"}}, "mic"},
                {"bands", {{8, "8 bands"}, {16, "16"}, {24, "24"}}, 16}},
               {logNum("shift", "Formant shift", 0.5, 2, 1, F::Times), pct("sens", "Sensitivity", 0.6),
                logNum("release", "Release", 0.005, 0.3, 0.04, F::Time, 0.001), pct("unvoiced", "Noise (s, t, f)", 0.2),
                mix(1)}};
    voc.randomisable = false;
    voc.inMixer = false;
    // The sample name is a string-typed extra field. fxNorm accepts an entry's "smp" only if it
    // has this same JSON type.
    voc.extraDefaults = {{"smp", ""}};
    t.push_back(std::move(voc));
    return t;
}

// True only for a JSON number that is neither infinite nor NaN. Strings, booleans, null and
// objects all fail.
bool finite(const Json& j) {
    return j.is_number() && std::isfinite(j.get<double>());
}

// For example, 900 gives "900 Hz", 1500 gives "1.50 kHz" and 12000 gives "12.0 kHz".
std::string freqText(double hz) {
    if (hz < 1000) return fixedText(hz, 0) + " Hz";
    if (hz < 10000) return fixedText(hz / 1000, 2) + " kHz";
    return fixedText(hz / 1000, 1) + " kHz";
}

// A plus sign is added only when the text has no minus and the value does not round to zero at the
// given precision. With 1 digit, 2.5 gives "+2.5", 0.04 gives "0.0" (roundHalfUp(0.4) is 0) and -3
// keeps fixedText's own minus.
std::string signedText(double v, int digits) {
    std::string s = fixedText(v, digits);
    if (s.front() != '-' && roundHalfUp(v * std::pow(10, digits)) != 0) s = "+" + s;
    return s;
}

} // namespace

// The function-local static is built once, on the first call. Pointers that fxType and fxParam
// return into it therefore stay valid for the rest of the program.
const std::vector<FxType>& FXR() {
    static const std::vector<FxType> table = buildTable();
    return table;
}

// Linear search by key in table order. An unknown key, including the "" that fxTypeKey returns,
// yields nullptr.
const FxType* fxType(std::string_view key) {
    for (const FxType& t : FXR())
        if (t.key == key) return &t;
    return nullptr;
}

// Searches only the numeric parameters. Choice keys such as "mode" are not found here.
const FxParam* fxParam(const FxType& type, std::string_view key) {
    for (const FxParam& p : type.params)
        if (p.key == key) return &p;
    return nullptr;
}

// Returns "" for a non-object, a missing "t" or a "t" that is not a string, so fxType rejects all
// three.
std::string fxTypeKey(const Json& entry) {
    if (!entry.is_object()) return "";
    auto it = entry.find("t");
    return it != entry.end() && it->is_string() ? it->get<std::string>() : "";
}

// On by default: only an explicit boolean false switches an object off. For example, {"on": 0} and
// {"on": "no"} both stay on, while a non-object is off.
bool fxOn(const Json& entry) {
    if (!entry.is_object()) return false;
    auto it = entry.find("on");
    return it == entry.end() || !(it->is_boolean() && !it->get<bool>());
}

// Fields are written in order: t and on, then choice defaults, then parameter defaults, then
// extraDefaults. A later group overwrites any same-named key from an earlier one.
Json fxDefaults(std::string_view key) {
    const FxType* t = fxType(key);
    if (!t) return nullptr;
    Json d = {{"t", t->key}, {"on", true}};
    for (const FxChoice& c : t->choices)
        d[c.key] = c.def;
    for (const FxParam& p : t->params)
        d[p.key] = p.def;
    for (const auto& [k, v] : t->extraDefaults.items())
        d[k] = v;
    return d;
}

// Starting from the defaults fills every missing key. Each of the entry's own keys then replaces
// its default unless rejected below. Keys that are neither a parameter, a choice nor an extra
// field are copied through as they are.
Json fxNorm(const Json& entry) {
    const FxType* t = fxType(fxTypeKey(entry));
    if (!t) return entry;
    Json out = fxDefaults(t->key);
    for (const auto& item : entry.items()) {
        // Named references, not a structured binding: older clang cannot capture bindings.
        const std::string& k = item.key();
        const Json& v = item.value();
        // "t" is already set by fxDefaults, and "on" is recomputed as a boolean at the end.
        if (k == "t" || k == "on") continue;
        // A numeric parameter must be a finite number; otherwise its default stays. Out-of-range
        // numbers are kept as they are, and clamping is left to fxValue.
        if (fxParam(*t, k) && !finite(v)) continue;
        const auto choice = std::find_if(t->choices.begin(), t->choices.end(),
                                         [&](const FxChoice& c) { return c.key == k; });
        // A choice value must match one of its options. Numbers are also compared as doubles, so a
        // stored 6.0 matches an option written as 6.
        if (choice != t->choices.end() &&
            std::none_of(choice->options.begin(), choice->options.end(), [&](const FxOption& o) {
                return o.value == v || (o.value.is_number() && v.is_number() && o.value.get<double>() == v.get<double>());
            }))
            continue;
        // An extra field keeps its default unless the entry's value has the same JSON type.
        if (t->extraDefaults.contains(k) && v.type() != t->extraDefaults[k].type()) continue;
        out[k] = v;
    }
    out["on"] = fxOn(entry);
    return out;
}

// Falls back to the default when the entry is not an object, lacks the key or holds no finite
// number, then clamps. For example, an EQ "hp" of 5 gives 20, and a missing one gives its default
// of 20.
double fxValue(const Json& entry, const FxParam& p) {
    auto it = entry.is_object() ? entry.find(p.key) : entry.end();
    const double v = entry.is_object() && it != entry.end() && finite(*it) ? it->get<double>() : p.def;
    return std::clamp(v, p.min, p.max);
}

std::string fxReadout(const FxParam& p, double v) {
    // The off thresholds are checked before the format, so the EQ's low cut at 20 reads "off"
    // rather than "20 Hz".
    if (v <= p.offBelow || v >= p.offAbove) return "off";
    switch (p.format) {
    case F::Percent: return fixedText(v * 100, 0) + "%";
    case F::Freq: return freqText(v);
    case F::Db: return signedText(v, 1) + " dB";
    // For example, 0.35 gives "350.0 ms" and 1.2 gives "1.20 s".
    case F::Time: return v < 1 ? fixedText(v * 1000, 1) + " ms" : fixedText(v, 2) + " s";
    case F::Rate: return fixedText(v, 2) + " Hz";
    case F::Ms: return fixedText(v, 1) + " ms";
    case F::Ratio: return fixedText(v, 1) + ":1";
    case F::Times: return fixedText(v, 2) + "×";
    case F::Semitones: return signedText(v, 0) + " st";
    case F::PerSecond: return fixedText(v, 1) + "/s";
    case F::Plain: return fixedText(v, 2);
    }
    // Reached only for a format value outside the listed enumerators.
    return fixedText(v, 2);
}

// Unknown types and switched-off entries add nothing. For example, dist (1), a switched-off phaser
// and eq (2.5) sum to 3.5.
double rackCost(const std::vector<Json>& rack) {
    double sum = 0;
    for (const Json& e : rack)
        if (const FxType* t = fxType(fxTypeKey(e)); t && fxOn(e)) sum += t->cost;
    return sum;
}

} // namespace sv
