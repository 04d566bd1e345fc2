// Eligibility, benefit and the compact patch of the unified voice processor.
#include "core/audio/synth/unified.hpp"

#include "core/audio/patch/patch_tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace sv {
namespace {

// The oscillator waves the unified processor can play; a sounding oscillator with any other wave
// makes uWhyNot reject the patch.
constexpr std::string_view PLAIN_WAVES[] = {"va", "sine", "triangle", "square", "sawtooth", "noise"};
// These are the filter types accepted for Filter 1, and for Filter 2 when it is on. The last four
// are also listed in CHARACTER.
constexpr std::string_view FILTER_TYPES[] = {"lowpass", "highpass", "bandpass", "notch",
                                             "ladder",  "svf",      "ms20",     "acid"};
// These filter types count as a benefit in uBenefit. filterOf gives ladder the Ladder kind and the
// other three the Character kind.
constexpr std::string_view CHARACTER[] = {"ladder", "svf", "ms20", "acid"};
// compactPatch casts a source's position in this list straight to USrc, so this order is the order
// of that enum.
constexpr std::string_view SOURCES[] = {"lfo1", "lfo2", "lfo3", "sh",  "mw",
                                        "at",   "menv", "vel",  "key", "rand"};
// Named destinations the processor accepts; oscillator levels o1..o8 are accepted separately
// through levelDest, and DEST_ROWS gives each name its UDst and scale.
constexpr std::string_view DESTS[] = {"pitch", "cutoff", "cut2", "reso", "amp",
                                      "pan",   "pw",     "sync", "fold", "morph"};

template <size_t N> bool among(const std::string_view (&list)[N], std::string_view key) {
    return std::find(std::begin(list), std::end(list), key) != std::end(list);
}

// An oscillator level destination gives its zero-based slot, e.g. "o3" gives 2; any other string,
// including "o0" or "o9", gives -1.
int levelDest(std::string_view dst) {
    if (dst.size() == 2 && dst[0] == 'o' && dst[1] >= '1' && dst[1] <= '8') return dst[1] - '1';
    return -1;
}

// Only slots with a source and a non-zero, finite amount count, so an inactive slot with an
// unknown source or destination neither blocks the patch nor takes a place in compactPatch.
bool activeSlot(const ModSlot& m) {
    return m.src != "none" && m.amt != 0 && std::isfinite(m.amt);
}

// Wave checks skip oscillators that are off or only modulate, so such an oscillator's wave never
// blocks or benefits.
bool sounding(const Osc& o) {
    return o.on && !o.modOnly;
}

// Gives the WAVES label for reason texts, or the raw key when WAVES has no entry for it.
std::string shortWaveName(std::string_view wave) {
    const int i = indexOf(WAVES, wave);
    return i < 0 ? std::string(wave) : std::string(WAVES[static_cast<size_t>(i)].label);
}

// Any other name becomes Sawtooth, including the waves of oscillators that are off or only
// modulate.
UWave waveOf(std::string_view w) {
    if (w == "sine") return UWave::Sine;
    if (w == "triangle") return UWave::Triangle;
    if (w == "square") return UWave::Square;
    if (w == "noise") return UWave::Noise;
    if (w == "va") return UWave::Va;
    return UWave::Sawtooth;
}

int vaShape(std::string_view s) {
    if (s == "pulse") return 1;
    if (s == "tri") return 2;
    if (s == "sine") return 3;
    return 0;
}

// Drive is kept only for the ladder and character kinds, morph only for svf, and slope only for
// the biquad kind, where 24 gives two stages and anything else one.
UFilter filterOf(std::string_view type, int slope, std::string_view lmode, double cutoff, double res,
                 double env, double track, double drive, double morph) {
    UFilter f;
    f.on = true;
    f.cutoff = cutoff;
    f.res = res;
    f.env = env;
    f.track = track;
    if (type == "ladder") {
        f.kind = UFilterKind::Ladder;
        // Ladder mode codes are lp12 1, hp 2 and bp 3; any other mode gives 0.
        f.type = lmode == "lp12" ? 1 : lmode == "hp" ? 2 : lmode == "bp" ? 3 : 0;
        f.drive = drive;
    } else if (type == "svf" || type == "ms20" || type == "acid") {
        f.kind = UFilterKind::Character;
        f.type = type == "svf" ? 0 : type == "ms20" ? 1 : 2;
        f.drive = drive;
        f.morph = type == "svf" ? morph : 0;
    } else {
        f.kind = UFilterKind::Biquad;
        // Biquad types are highpass 1, bandpass 2 and notch 3; lowpass and any other name give 0.
        f.type = type == "highpass" ? 1 : type == "bandpass" ? 2 : type == "notch" ? 3 : 0;
        f.stages = slope == 24 ? 2 : 1;
    }
    return f;
}

// Maps a destination key to its UDst and to the depth that an amount of 1 gives, e.g. cutoff at
// amount 0.25 gives 4800 x 0.25 = 1200.
struct DestRow {
    std::string_view key;
    UDst dst;
    double scale;
};
constexpr DestRow DEST_ROWS[] = {
    {"pitch", UDst::Pitch, 1200}, {"cutoff", UDst::Cutoff, 4800}, {"cut2", UDst::Cut2, 4800},
    {"reso", UDst::Reso, 15},     {"amp", UDst::Amp, 1},          {"pan", UDst::Pan, 1},
    {"pw", UDst::Pw, 0.45},       {"sync", UDst::Sync, 4},        {"fold", UDst::Fold, 1},
    {"morph", UDst::Morph, 1},
};

} // namespace

// The checks run in a fixed order and the first failing one is returned. MPE comes last, so a
// patch blocked for another reason reports that reason; a null patch stops at "no patch" unless it
// is a drone layer.
std::string uWhyNot(const Patch* p, bool droneLayer, bool mpe) {
    if (droneLayer) return "drone layer";
    if (p && p->ring.mode != "off") return "ring modulation";
    if (p)
        for (const Osc& o : p->osc)
            if (sounding(o) && o.wave == "noise" && o.ncolor != "white") return "coloured noise";
    if (!p) return "no patch";
    if (p->xfm > 0) return "cross-FM";
    for (const Osc& o : p->osc)
        if (sounding(o) && !among(PLAIN_WAVES, o.wave)) return shortWaveName(o.wave) + " oscillator";
    // Filter 1 is always checked, because compactPatch always builds it; Filter 2 is checked only
    // when on, matching compactPatch.
    if (!among(FILTER_TYPES, p->filter.type)) return p->filter.type + " filter";
    if (p->filter2.on && !among(FILTER_TYPES, p->filter2.type)) return "Filter 2 " + p->filter2.type;
    for (const ModSlot& m : p->mods)
        if (activeSlot(m) && !among(SOURCES, m.src)) return "mod source " + m.src;
    for (const ModSlot& m : p->mods)
        if (activeSlot(m) && !among(DESTS, m.dst) && levelDest(m.dst) < 0) return "mod destination " + m.dst;
    if (mpe) return "MPE";
    return {};
}

bool uBenefit(const Patch& p) {
    for (const Osc& o : p.osc)
        if (sounding(o) && o.wave == "va") return true;
    if (among(CHARACTER, p.filter.type)) return true;
    return p.filter2.on && among(CHARACTER, p.filter2.type);
}

// All five conditions must hold: the choice is Auto, the render is not offline, the processor is
// loaded, there is no blocking reason, and the patch has a benefit.
bool uUse(const Patch& p, const UnifiedState& s) {
    return s.switchOn && !s.offline && s.loaded && uWhyNot(&p, s.droneLayer, s.mpe).empty() && uBenefit(p);
}

CompactPatch compactPatch(const Patch& p) {
    CompactPatch c;
    int on = 0;
    for (int i = 0; i < UNOSC; ++i) {
        const Osc& o = p.osc[static_cast<size_t>(i)];
        UOsc& u = c.osc[static_cast<size_t>(i)];
        on += o.on ? 1 : 0;
        u.on = o.on;
        u.modOnly = o.modOnly;
        u.wave = waveOf(o.wave);
        u.vsh = vaShape(o.vshape);
        u.oct = o.oct;
        u.semi = o.semi;
        u.detune = o.detune;
        u.level = o.level;
        // A unison count below 1 is raised to one copy.
        u.uni = std::max(1, o.uni);
        u.spread = o.spread;
        u.pw = o.pw;
        u.sync = o.sync;
        u.fold = o.fold;
        u.drift = o.drift;
        u.sub = o.sub;
    }
    // This is the same mix gain buildVoice gives the mixer: up to three enabled oscillators play
    // at 1, and more are scaled by sqrt(3 / on), e.g. 4 gives about 0.87 and 8 about 0.61.
    c.mixG = on > 3 ? std::sqrt(3.0 / on) : 1.0;
    const Filter& f1 = p.filter;
    c.filter = filterOf(f1.type, f1.slope, f1.lmode, f1.cutoff, f1.res, f1.env, f1.track, f1.drive, f1.morph);
    const Filter2& f2 = p.filter2;
    // Without Filter 2, c.filter2 keeps its default values.
    if (f2.on) {
        c.filter2 =
            filterOf(f2.type, f2.slope, f2.lmode, f2.cutoff, f2.res, f2.env, f2.track, f2.drive, f2.morph);
        c.filter2.parallel = f2.route == "parallel";
    }
    auto env = [](const Env& e) { return UEnv{e.a, e.d, e.s, e.r}; };
    c.aenv = env(p.aenv);
    c.fenv = env(p.fenv);
    c.menv = env(p.menv);
    c.glide = p.glide;
    // Slots fill c.mods in patch order. Once UNMODS are stored the rest are skipped, and slots
    // with an unknown source or destination are dropped without using a place.
    for (const ModSlot& m : p.mods) {
        if (!activeSlot(m) || c.modCount >= UNMODS) continue;
        const auto src = std::find(std::begin(SOURCES), std::end(SOURCES), m.src);
        if (src == std::end(SOURCES)) continue;
        UMod u;
        u.src = static_cast<USrc>(src - std::begin(SOURCES));
        u.amount = m.amt;
        // An oscillator level uses scale 0.32, the same value as PART_GAIN, with u.osc naming the
        // slot.
        if (const int o = levelDest(m.dst); o >= 0) {
            u.dst = UDst::Level;
            u.osc = o;
            u.scale = 0.32;
        } else {
            const auto* row = std::find_if(std::begin(DEST_ROWS), std::end(DEST_ROWS),
                                           [&](const DestRow& r) { return r.key == m.dst; });
            if (row == std::end(DEST_ROWS)) continue;
            u.dst = row->dst;
            u.scale = row->scale;
        }
        // Linear slots keep the default curve. Other slots store a pointer into the table that
        // modCurve returns for their curve name.
        if (m.cv != "lin") u.curve = modCurve(m.cv).data();
        c.mods[static_cast<size_t>(c.modCount++)] = u;
    }
    return c;
}

// Its lists of what stays classic and what gains describe the checks in uWhyNot and uBenefit; keep
// them in step.
const char* const UENGINE_EXPLAIN =
    "Auto runs every voice of a synth inside one audio process instead of a chain of audio nodes per note, "
    "but only for patches where that is faster: virtual-analogue oscillators or the Ladder, SVF, MS-20 and "
    "Acid filters. Measured: about 3.5\u00d7 less CPU for 8 voices of a PWM or acid lead, which the classic "
    "engine cannot keep up with on many machines. The sound matches the classic engine to within about half "
    "a decibel. Plain-wave patches with standard filters, and anything using wavetables, samples, FM, "
    "physical models, additive, formant or comb filters, MSEG or MPE, stay classic. Exports always render "
    "with the classic engine.";

// The check runs without drone layer or MPE, so the line describes the patch alone. A blocking
// reason wins over the benefit test.
std::string uEngineStatus(const Patch& p) {
    const std::string why = uWhyNot(&p);
    if (!why.empty()) return "Current Synthesis patch: classic only (" + why + ").";
    if (uBenefit(p)) return "Current Synthesis patch: runs on the unified engine in Auto.";
    return "Current Synthesis patch: stays classic (plain waves and standard filters are already fastest "
           "there).";
}

} // namespace sv
