// Sequencer mixer numbers and automation lanes.
#include "core/compose/sequencer/seq_auto.hpp"

#include "core/audio/fx/fx_types.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

// Volume 0.001 or less reads as minus infinity. Any other volume shows the dB of the fader gain
// vol² × 1.2. For example, 0.8 gives a gain of 0.768, about −2.3 dB, and the top of the range,
// 1.2, gives 1.728, about 4.8 dB.
std::string sqVolText(double vol) {
    if (vol <= 0.001) return "\u2212\u221e";
    return fixedText(20 * std::log10(sqGain(vol)), 1) + " dB";
}

// A pan within 0.02 of centre reads "C". Otherwise it is the side letter plus the distance as a
// percentage rounded half up, so −0.35 reads "L35".
std::string sqPanText(double pan) {
    if (std::abs(pan) < 0.02) return "C";
    return std::string(pan < 0 ? "L" : "R") + numText(roundHalfUp(100 * std::abs(pan)));
}

// Values are shown as percent rounded half up, so 0.5 reads "50%". The sends use this.
std::string sqPctText(double v) {
    return numText(roundHalfUp(100 * v)) + "%";
}

// The strip keys are checked first. Any other parameter with an effect definition uses that
// effect's own read-out, and anything else falls back to two decimals.
std::string SqAutoParam::readoutOf(double v) const {
    if (key == "vol") return sqVolText(v);
    if (key == "pan") return sqPanText(v);
    if (key == "sr" || key == "sd") return sqPctText(v);
    if (fp) return fxReadout(*fp, v);
    return fixedText(v, 2);
}

// The order is fixed: the four strip parameters, then every EQ parameter (fx = −2), then the
// parameters of each insert tagged with its index. For example, the second insert gives keys
// "fx.1.<param>" and a label that starts with "2".
std::vector<SqAutoParam> sqAutoParams(const SqTrack& t) {
    auto strip = [](const char* key, const char* label, double min, double max) {
        SqAutoParam a;
        a.key = key, a.label = label, a.min = min, a.max = max;
        return a;
    };
    std::vector<SqAutoParam> out = {strip("vol", "Volume", 0, 1.2), strip("pan", "Pan", -1, 1),
                                    strip("sr", "Reverb send", 0, 1), strip("sd", "Delay send", 0, 1)};
    // EQ parameters are listed whenever the "eq" effect type exists, whether or not the track's EQ
    // is on.
    if (const FxType* eq = fxType("eq"))
        for (const FxParam& p : eq->params) {
            const SqAutoParam a{.key = "eq." + p.key,
                                .label = "EQ \u00b7 " + p.label,
                                .min = p.min,
                                .max = p.max,
                                .log = p.log,
                                .fx = -2,
                                .fxKey = p.key,
                                .fp = p};
            out.push_back(a);
        }
    for (size_t i = 0; i < t.fx.size(); ++i) {
        const FxType* ft = fxType(fxTypeKey(t.fx[i]));
        // An insert of unknown type adds nothing. Later inserts still use their own position i, so
        // each key stays tied to its slot.
        if (!ft) continue;
        for (const FxParam& p : ft->params) {
            const SqAutoParam a{.key = "fx." + std::to_string(i) + "." + p.key,
                                .label = std::to_string(i + 1) + " " + ft->name + " \u00b7 " + p.label,
                                .min = p.min,
                                .max = p.max,
                                .log = p.log && p.min > 0,
                                .fx = static_cast<int>(i),
                                .fxKey = p.key,
                                .fp = p};
            out.push_back(a);
        }
    }
    return out;
}

// The whole parameter list is rebuilt on every call. A key that no longer resolves, such as one
// for an insert that has been removed, gives nullopt.
std::optional<SqAutoParam> sqAutoParam(const SqTrack& t, const std::string& key) {
    for (auto& p : sqAutoParams(t))
        if (p.key == key) return p;
    return std::nullopt;
}

// Log parameters map ln(v/min)/ln(max/min), with v floored at min. For 20–20000, v = 632 gives
// about 0.5. The linear result is not clamped, so values outside the range fall outside 0..1. A
// range with max ≤ min gives 0.
double sqNorm(const SqAutoParam& p, double v) {
    if (p.log && p.min > 0) return std::log(std::max(v, p.min) / p.min) / std::log(p.max / p.min);
    return p.max > p.min ? (v - p.min) / (p.max - p.min) : 0;
}

// Clamping u first keeps the result inside [min, max]. This is the inverse of sqNorm: 0.5 on
// 20–20000 log gives about 632.
double sqDenorm(const SqAutoParam& p, double u) {
    u = clamp(u, 0, 1);
    if (p.log && p.min > 0) return p.min * std::pow(p.max / p.min, u);
    return p.min + u * (p.max - p.min);
}

namespace {
// Finds the Json entry that holds the parameter: the track's EQ for −2, or the insert at an
// in-range index. It returns null when there is no entry, no type, or no such parameter in the
// type.
const FxParam* fxParamOf(const SqTrack& t, const SqAutoParam& p, const Json** entry) {
    const Json* e =
        p.fx == -2 ? &t.eq : (p.fx >= 0 && size_t(p.fx) < t.fx.size() ? &t.fx[size_t(p.fx)] : nullptr);
    if (!e) return nullptr;
    const FxType* ft = fxType(fxTypeKey(*e));
    if (!ft) return nullptr;
    *entry = e;
    return fxParam(*ft, p.fxKey);
}
} // namespace

// Strip knobs are read straight from the track. Effect knobs go through fxValue of the normalised
// entry. An unresolved parameter reports its minimum.
double sqKnob(const SqTrack& t, const SqAutoParam& p) {
    if (p.key == "vol") return t.vol;
    if (p.key == "pan") return t.pan;
    if (p.key == "sr") return t.sr;
    if (p.key == "sd") return t.sd;
    const Json* e = nullptr;
    if (const FxParam* fp = fxParamOf(t, p, &e)) return fxValue(fxNorm(*e), *fp);
    return p.min;
}

// The value is clamped to the parameter's range. Effect values are stored rounded to five decimals
// (0.1234567 → 0.12346). Setting any EQ parameter also switches the EQ on. An insert index past
// the list writes nothing.
void sqSetKnob(SqTrack& t, const SqAutoParam& p, double v) {
    v = clamp(v, p.min, p.max);
    if (p.key == "vol")
        t.vol = v;
    else if (p.key == "pan")
        t.pan = v;
    else if (p.key == "sr")
        t.sr = v;
    else if (p.key == "sd")
        t.sd = v;
    else if (p.fx == -2) {
        t.eq[p.fxKey] = roundHalfUp(v * 100000) / 100000;
        t.eq["on"] = true;
    } else if (p.fx >= 0 && size_t(p.fx) < t.fx.size())
        t.fx[size_t(p.fx)][p.fxKey] = roundHalfUp(v * 100000) / 100000;
}

// Looks back from the clamped step, then wraps from the end. With lane [–, 0.3, –, –, 0.8], step 3
// gives 0.3 and step 0 gives 0.8. A stored 0 counts as a value, because only empty slots are
// skipped.
std::optional<double> sqLaneAt(const SqLane& l, int step) {
    const int n = static_cast<int>(l.v.size());
    if (n == 0) return std::nullopt;
    step = std::clamp(step, 0, n - 1);
    for (int i = step; i >= 0; --i)
        if (l.v[size_t(i)]) return l.v[size_t(i)];
    for (int i = n - 1; i > step; --i)
        if (l.v[size_t(i)]) return l.v[size_t(i)];
    return std::nullopt;
}

const std::vector<SqShape> SQ_SHAPES = {{"Ramp up", true},          {"Ramp down", true},
                                        {"Sine (one cycle)", true}, {"Triangle", true},
                                        {"Saw every beat", false},  {"Gate (every other step)", false},
                                        {"Random", false}};

// An unknown label produces random values and keeps smooth = true. With n = 4: Ramp up gives 0,
// 0.3333, 0.6667, 1; Triangle gives 0, 0.5, 1, 0.5; Sine gives 0.5, 1, 0.5, 0. Saw repeats every 4
// steps whatever n is. n below 1 is treated as 1.
SqLane sqShapeLane(const std::string& label, int n, Rng& rng) {
    SqLane l;
    n = std::max(1, n);
    l.smooth = true;
    for (const auto& s : SQ_SHAPES)
        if (label == s.label) l.smooth = s.smooth;
    for (int i = 0; i < n; ++i) {
        double v = 0;
        if (label == "Ramp up")
            v = n == 1 ? 0 : double(i) / (n - 1);
        else if (label == "Ramp down")
            v = n == 1 ? 1 : 1 - double(i) / (n - 1);
        else if (label == "Sine (one cycle)")
            v = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * i / n);
        else if (label == "Triangle")
            v = 1 - std::abs(2.0 * i / n - 1);
        else if (label == "Saw every beat")
            v = (i % 4) / 3.0;
        else if (label == "Gate (every other step)")
            v = i % 2 ? 0.15 : 1;
        else
            v = roundHalfUp(rng.next() * 1000) / 1000;
        l.v.push_back(roundDecimals(v, 4));
    }
    return l;
}

// Both ends are clamped into the pattern. Erasing on a lane that does not exist does nothing, and
// a new lane starts smooth. The line is interpolated from a toward b, so drawing right to left
// also works. For example, a = 2 at 0 to b = 6 at 1 sets step 4 to 0.5, clamped to 0..1.
void sqDrawLane(SqPattern& p, const std::string& key, int a, double av, int b, double bv, bool erase) {
    a = std::clamp(a, 0, p.len - 1);
    b = std::clamp(b, 0, p.len - 1);
    auto it = p.autos.find(key);
    if (it == p.autos.end()) {
        if (erase) return;
        it = p.autos.emplace(key, SqLane{{}, true}).first;
    }
    SqLane& l = it->second;
    l.v.resize(size_t(p.len));
    const int lo = std::min(a, b), hi = std::max(a, b);
    for (int s = lo; s <= hi; ++s) {
        const double f = a == b ? 1 : double(s - a) / (b - a);
        l.v[size_t(s)] =
            erase ? std::nullopt : std::optional<double>(roundDecimals(clamp(av + (bv - av) * f, 0, 1), 4));
    }
    sqFitLanes(p);
}

// Writes into the track's current pattern, t.pat. It returns false without writing when not
// recording, not playing, without a playing step, when the key is unknown for this track, or when
// the step lies past the pattern's length. A missing lane is created smooth and sized to the
// pattern.
bool sqAutoRec(SqDoc& d, int ti, const std::string& key, double value, bool recording, bool playing,
               int playingStep) {
    if (!recording || !playing || playingStep < 0) return false;
    SqTrack& t = d.tracks[size_t(ti)];
    const auto p = sqAutoParam(t, key);
    if (!p) return false;
    SqPattern& pat = t.pats[size_t(t.pat)];
    if (playingStep >= pat.len) return false;
    const double u = roundDecimals(clamp(sqNorm(*p, value), 0, 1), 4);
    auto it = pat.autos.find(key);
    if (it == pat.autos.end()) it = pat.autos.emplace(key, SqLane{{}, true}).first;
    it->second.v.resize(size_t(pat.len));
    it->second.v[size_t(playingStep)] = u;
    return true;
}

// Lanes whose key no longer names a parameter, or that hold no value at all, contribute nothing.
// The output follows the map's key order.
std::vector<SqAutoValue> sqAutoValues(const SqTrack& t, const SqPattern& p, int step) {
    std::vector<SqAutoValue> out;
    for (const auto& [k, lane] : p.autos) {
        const auto param = sqAutoParam(t, k);
        if (!param) continue;
        const auto u = sqLaneAt(lane, step);
        if (!u) continue;
        out.push_back({k, sqDenorm(*param, clamp(*u, 0, 1)), lane.smooth, *param});
    }
    return out;
}

const std::vector<SqDelayTime> SQ_DTIMES = {
    {"16", "1/16", 0.25}, {"8t", "1/8 triplet", 1.0 / 3}, {"8", "1/8", 0.5}, {"d8", "dotted 1/8", 0.75},
    {"4", "1/4", 1},      {"d4", "dotted 1/4", 1.5},      {"2", "1/2", 2}};

// An unknown key keeps 0.75 beats, a dotted 1/8. Tempo is clamped to 30–300. At 120 bpm, "8" gives
// 0.5 s × 0.5 = 0.25 s. The longest case, 30 bpm with "2", gives 4 s.
double sqDelaySec(const SqDoc& d) {
    double beats = 0.75;
    for (const auto& t : SQ_DTIMES)
        if (d.mix.dtime == t.key) beats = t.beats;
    return 60 / clamp(d.bpm, 30, 300) * beats;
}

} // namespace sv
