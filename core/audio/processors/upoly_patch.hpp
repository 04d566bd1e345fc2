// The compact patch the unified voice processor plays: plain numbers only, so a snapshot can be
// handed to the render thread whole and read there without parsing or allocation.
#pragma once

#include <array>

namespace sv {

// Oscillator waves the processor plays.
enum class UWave { Sine, Triangle, Square, Sawtooth, Noise, Va };

struct UOsc {
    bool on = false;
    bool modOnly = false;
    UWave wave = UWave::Sawtooth;
    int vsh = 0; // VA shape: saw 0, pulse 1, tri 2, sine 3
    double oct = 0, semi = 0, detune = 0, level = 0;
    int uni = 1; // at least 1
    double spread = 0, pw = 0.5, sync = 1, fold = 0, drift = 0, sub = 0;
    bool operator==(const UOsc&) const = default;
};

// Biquad (type: lowpass 0, highpass 1, bandpass 2, notch 3; one or two stages), ladder (mode:
// lp24 0, lp12 1, hp 2, bp 3) or character filter (model: svf 0, ms20 1, acid 2).
enum class UFilterKind { Biquad = 0, Ladder = 1, Character = 2 };

struct UFilter {
    bool on = false;
    UFilterKind kind = UFilterKind::Biquad;
    int type = 0;   // biquad type, ladder mode or character model
    int stages = 1; // biquad only
    double cutoff = 1000, res = 1, env = 0, track = 0, drive = 0, morph = 0;
    bool parallel = false; // Filter 2: beside Filter 1 instead of after it
    bool operator==(const UFilter&) const = default;
};

struct UEnv {
    double a = 0.01, d = 0.25, s = 0.7, r = 0.35;
    bool operator==(const UEnv&) const = default;
};

// Modulation sources in input order, then the per-voice ones.
enum class USrc { Lfo1, Lfo2, Lfo3, Sh, Mw, At, Menv, Vel, Key, Rand };
// Destinations; oscillator levels are Level plus the oscillator index in `osc`.
enum class UDst { Pitch, Cutoff, Cut2, Reso, Amp, Pan, Pw, Sync, Fold, Morph, Level, COUNT };

inline constexpr int UCURVE_POINTS = 1025;

struct UMod {
    USrc src = USrc::Lfo1;
    UDst dst = UDst::Pitch;
    int osc = 0; // the oscillator of a Level destination
    double amount = 0;
    double scale = 0;
    // The slot's shaping table (UCURVE_POINTS values over -1..1), or null for linear. Points into
    // tables built once per process, so the render thread may read it.
    const float* curve = nullptr;
    bool operator==(const UMod&) const = default;
};

inline constexpr int UNOSC = 8;
inline constexpr int UNMODS = 16;

struct CompactPatch {
    std::array<UOsc, UNOSC> osc{};
    double mixG = 1;
    UFilter filter{true};
    UFilter filter2{};
    UEnv aenv{}, fenv{}, menv{};
    double glide = 0;
    int modCount = 0;
    std::array<UMod, UNMODS> mods{};
    bool operator==(const CompactPatch&) const = default;
};

} // namespace sv
