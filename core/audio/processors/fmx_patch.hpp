// The six-operator FM patch as "cb-fmx" reads it: parsed from its JSON form on the control thread
// into a fixed record (plus the automation lanes), so loading it on the render thread is a swap.
#pragma once

#include "core/audio/engine/processor_payload.hpp"
#include "core/util/json.hpp"

#include <array>
#include <utility>
#include <vector>

namespace sv {

inline constexpr int FMX_OPS = 6;
inline constexpr int FMX_MAX_LANES = 64;

struct FmxOp {
    double r = 1;   // ratio to the note (0 or missing means 1)
    double fx = 0;  // fixed frequency, Hz (0 follows the note)
    double det = 0; // cents
    double l = 0;   // output level (0: not heard, still modulates)
    int w = 0;      // wave 0..5: sine, triangle, saw, square, sine squared, half-sine
    double a = 0.001, d = 0.5, s = 1, rl = 0.3;     // seconds, sustain 0..1
    double v = 0;                                   // velocity sensitivity 0..1
    double ams = 0;                                 // LFO amplitude sensitivity 0..1
    bool eg = false;                                // a DX-style envelope replaces the ADSR
    std::array<double, 4> egL{0, 0, 0, -96};        // dB, -96..0
    std::array<double, 4> egT{0.01, 0.3, 0.3, 0.3}; // s, 0.0005..120
    bool egLoop = false;
    bool ks = false;                // keyboard scaling
    double bp = 60, ld = 0, rd = 0; // break point note, depths 0..99
    int lc = 0, rc = 0;             // curves 0..3
    double rs = 0;                  // rate scaling 0..7
};

struct FmxPitchEnv {
    bool on = false;
    std::array<double, 4> L{0, 0, 0, 0};         // semitones
    std::array<double, 4> T{0.1, 0.1, 0.1, 0.1}; // s, at least 0.001
};

struct FmxLfo {
    bool on = false;
    int wave = 0; // triangle, saw down, saw up, square, sine, sample and hold
    double rate = 5, delay = 0, pitch = 0, amp = 0;
    bool sync = true;
};

// What an automation lane drives.
struct FmxLane {
    enum Kind { INDEX, WARP, MATRIX, FIXED, RATIO, LEVEL, DETUNE };
    Kind kind = INDEX;
    int a = 0, b = 0; // operator (0-based); for MATRIX row a (modulated), column b (modulating)
    std::vector<std::pair<double, double>> points; // (seconds from t0, value), sorted by time
};

struct FmxPatch {
    std::array<FmxOp, FMX_OPS> ops{};
    std::array<std::array<double, FMX_OPS>, FMX_OPS> m{}; // m[k][j]: j modulates k
    int mode = 0;       // 0 phase modulation, 1 linear FM, 2 through-zero FM
    bool hq = true;     // 2x oversampling
    double vel = 0.8;   // note velocity 0..1
    bool glide = false; // travel to this patch's matrix and operator values instead of jumping
    FmxPitchEnv peg;
    FmxLfo lfo;
    double t0 = 0;              // context time of lane time 0
    std::vector<FmxLane> lanes; // at most FMX_MAX_LANES

    // Reads the JSON form (an FM Lab patch with "ops", plus "vel", "glide", "auto"); every value
    // is clamped to its range and missing ones take their defaults.
    static FmxPatch fromJson(const Json& j);
};

// The load message as it travels to the render thread.
struct FmxPayload : ProcessorPayload {
    FmxPatch patch;
};

} // namespace sv
