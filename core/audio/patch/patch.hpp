// The synth patch as a typed record: every field with its default, the way a voice reads it.
#pragma once

#include "core/util/json.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace sv {

inline constexpr int NOSC = 8;       // oscillator slots in every patch
inline constexpr int NSLOTS = 16;    // modulation matrix slots
inline constexpr int NMACROS = 4;    // macros per patch
inline constexpr int NPARTIALS = 64; // amplitudes per additive frame

// Bounds of every list a patch carries, so that no stored patch can make a voice allocate
// without bound.
inline constexpr int MAX_UNISON = 7;
inline constexpr int MAX_VOICES = 16;
inline constexpr int MAX_SPEC_FRAMES = 8;
inline constexpr int MIN_MSEG_POINTS = 2;
inline constexpr int MAX_MSEG_POINTS = 12;
inline constexpr int MAX_RACK = 8;
inline constexpr int MAX_MACRO_TARGETS = 6;
inline constexpr int LFO_SHAPE_POINTS = 32;
inline constexpr int STEP_LFO_STEPS = 16;

// Every record keeps the keys it does not know in `extra` (an object, or null when there are
// none) so that a patch written by a newer program survives being opened and saved here.

// One operator of the four-operator FM oscillator: ratio, fine tune (cents), level, envelope
// (seconds, sustain 0-1) and velocity sensitivity.
struct Fm4Op {
    double r = 1, f = 0, l = 0, a = 0.002, d = 0.5, s = 0.5, rl = 0.3, v = 0.5;
    Json extra;
    bool operator==(const Fm4Op&) const = default;
};

using SpecFrame = std::array<double, NPARTIALS>;

// Operators 1 to 4 as a fresh oscillator has them.
std::array<Fm4Op, 4> defaultFm4Ops();
// One frame of a sawtooth spectrum: partial k has amplitude 1/k, rounded to 4 decimals.
SpecFrame sawSpectrum();

// One oscillator slot. A field matters only to the oscillator types that use it; every slot
// carries all of them so that switching type keeps the settings of the other types.
struct Osc {
    bool on = false;
    std::string wave = "sawtooth";
    double oct = 0, semi = 0, detune = 0, level = 0.6;
    int uni = 1; // unison copies, 1..MAX_UNISON
    double spread = 15;
    bool modOnly = false;
    std::string wt = "Basic shapes";
    double pos = 0;
    double ratio = 2, index = 2, idecay = 0.6;
    std::string vshape = "saw";
    double pw = 0.5, sync = 1, fold = 0, drift = 0, sub = 0;
    std::array<Fm4Op, 4> ops = defaultFm4Ops();
    int alg = 1; // FM4 algorithm 1..8
    double ofb = 0;
    std::optional<Json> fmx; // FM Lab patch; present for the type "fmx" or once it was stored
    std::string smp = "\u25c6 Choir", smode = "gran";
    double root = 60, sstart = 0, sloop = 1, sls = 0, sle = 1, srev = 0;
    double gpos = 0.3, gscan = 0, gspray = 0.1, gsize = 0.09, gdens = 28, gpjit = 0, grev = 0, gwidth = 0.6;
    std::string pmodel = "string", pexc = "pluck";
    double pdecay = 1.5, pbright = 0.6, ppos = 0.13, pstiff = 0, phard = 0.5, pnoise = 0.5, ppress = 0.6;
    std::vector<SpecFrame> spec{sawSpectrum()}; // 1..MAX_SPEC_FRAMES frames
    double atilt = 0, aodd = 0, astretch = 0, adamp = 0;
    std::string pdt = "PD \u00b7 Saw";
    double dcwEnv = 0.5, dcwDec = 0.4;
    double wcratio = 2, wcindex = 1.5, wcfold = 0.3, wcsym = 0, wcbright = 0.7, wcdecay = 0.6;
    std::string wcmode = "pluck";
    std::string ncolor = "white";
    std::string chipm = "pulse", chipw = "Saw";
    double chipshort = 0, chipq = 0;
    Json extra;
    bool operator==(const Osc&) const = default;
};

// Filter 1. `slope` is 12 or 24 (dB per octave for the biquad types).
struct Filter {
    std::string type = "lowpass";
    double cutoff = 2400, res = 1, env = 0.3, track = 0.3;
    int slope = 12;
    std::string lmode = "lp24";
    double drive = 0, vowel = 0, morph = 0;
    Json extra;
    bool operator==(const Filter&) const = default;
};

// Filter 2, in series after Filter 1 or in parallel with it.
struct Filter2 {
    bool on = false;
    std::string type = "lowpass";
    double cutoff = 1200, res = 1, env = 0, track = 0.3;
    int slope = 12;
    std::string lmode = "lp24";
    double drive = 0, morph = 0.5;
    std::string route = "serial";
    Json extra;
    bool operator==(const Filter2&) const = default;
};

// Times in seconds, sustain 0..1.
struct Env {
    double a = 0.01, d = 0.25, s = 0.7, r = 0.35;
    Json extra;
    bool operator==(const Env&) const = default;
};

// One period of a sine over the drawn shape's points, rounded to 3 decimals.
std::array<double, LFO_SHAPE_POINTS> sineShape();

struct Lfo {
    std::string wave = "sine";                                // sine, triangle, square, sawtooth, custom
    double rate = 5;                                          // Hz
    std::array<double, LFO_SHAPE_POINTS> shape = sineShape(); // the "custom" cycle, -1..1
    Json extra;
    bool operator==(const Lfo&) const = default;
};

inline constexpr std::array<double, STEP_LFO_STEPS> DEFAULT_STEPS{1,    0.5,   0,  -0.5, -1, -0.5,  0, 0.5, 1,
                                                                  0.25, -0.25, -1, 0.75, 0,  -0.75, 0};

struct StepLfo {
    std::array<double, STEP_LFO_STEPS> steps = DEFAULT_STEPS; // -1..1
    int len = 16;                                             // steps in use, 1..16
    double rate = 2, smooth = 0.15;
    Json extra;
    bool operator==(const StepLfo&) const = default;
};

struct SampleHold {
    double rate = 4, smooth = 0;
    Json extra;
    bool operator==(const SampleHold&) const = default;
};

// d: seconds after the previous point (0..8); v: level 0..1.
struct MsegPoint {
    double d = 0, v = 0;
    Json extra;
    bool operator==(const MsegPoint&) const = default;
};

struct Mseg {
    std::vector<MsegPoint> pts{{0, 0, {}}, {0.01, 1, {}}, {0.4, 0.35, {}}, {1.2, 0, {}}};
    int sus = 2;  // sustain point index, -1 = none
    int loop = 0; // 0 or 1
    Json extra;
    bool operator==(const Mseg&) const = default;
};

// A slot of the modulation matrix; src "none" leaves it empty.
struct ModSlot {
    std::string src = "none", dst = "pitch";
    double amt = 0; // -1..1
    std::string cv = "lin";
    Json extra;
    bool operator==(const ModSlot&) const = default;
};

// The built-in effects: drive, crush, chorus, delay, reverb.
struct Fx {
    double drive = 0, crush = 0, chorus = 0, crate = 0.6, cdepth = 0.4, dtime = 0.33, fb = 0.3, dmix = 0,
           ping = 0, dtone = 5000, rmix = 0, rsize = 2.5, rdamp = 0.5, rpre = 0.02;
    Json extra;
    bool operator==(const Fx&) const = default;
};

struct Voice {
    std::string mode = "poly";        // poly, mono, legato
    int count = 12;                   // voices, 1..MAX_VOICES
    std::string glideMode = "always"; // always, legato
    std::string velCurve = "linear";  // linear, soft, hard, fixed
    double velAmp = 0.7, pbRange = 2;
    Json extra;
    bool operator==(const Voice&) const = default;
};

// A macro moves `path` (a dotted path into the patch) from min to max as its value goes 0 to 1.
struct MacroTarget {
    std::string path;
    double min = 0, max = 0;
    Json extra;
    bool operator==(const MacroTarget&) const = default;
};

struct Macro {
    std::string name;
    double val = 0;                   // 0..1
    std::vector<MacroTarget> targets; // at most MAX_MACRO_TARGETS
    Json extra;
    bool operator==(const Macro&) const = default;
};

std::array<Macro, NMACROS> defaultMacros();

// Ring modulation or AM of oscillator b onto oscillator a.
struct Ring {
    std::string mode = "off"; // off, ring, am
    int a = 0, b = 1;         // oscillator indices 0..7
    double mix = 1;
    int keepB = 0; // 0 or 1
    Json extra;
    bool operator==(const Ring&) const = default;
};

std::array<Osc, NOSC> defaultOscs();

struct Patch {
    std::array<Osc, NOSC> osc = defaultOscs();
    Filter filter;
    Filter2 filter2;
    Env aenv{0.01, 0.25, 0.7, 0.35, {}};
    Env fenv{0.01, 0.35, 0.3, 0.4, {}};
    Env menv{0.001, 0.3, 0, 0.3, {}};
    Lfo lfo1{"sine", 5, sineShape(), {}};
    Lfo lfo2{"triangle", 0.3, sineShape(), {}};
    StepLfo lfo3;
    SampleHold sh;
    Mseg mseg;
    std::array<ModSlot, NSLOTS> mods;
    Fx fx;
    std::vector<Json> rack; // insert effects, each an object with its type key `t`; at most MAX_RACK
    double xfm = 0;         // 0..1
    double glide = 0;       // seconds
    Voice voice;
    std::array<Macro, NMACROS> macros = defaultMacros();
    double trim = 0; // dB, -30..18
    Ring ring;
    Json extra;
    bool operator==(const Patch&) const = default;
};

// The defaults by their documented names. A fresh record of each type equals these; the
// normaliser starts from fresh records, so these are for readers and the interface.
inline const Osc OSC_DEF{};
inline const Filter2 F2_DEF{};
inline const Fx FX_DEF{};
inline const Voice VOICE_DEF{};
inline const Mseg MSEG_DEF{};
inline const std::array<Fm4Op, 4> FM4_OPDEF = defaultFm4Ops();
inline const std::array<Macro, NMACROS> DEF_MACROS = defaultMacros();

} // namespace sv
