// The FM Lab patch: six operators, a 6x6 modulation matrix, mode, index, warp, pitch envelope
// and LFO, held as JSON (it is stored, sent to "cb-fmx" and kept in synth oscillators as is) and
// forced into shape by fmxNorm.
#pragma once

#include "core/util/json.hpp"

#include <array>
#include <string>

namespace sv {

inline constexpr int FML_OPS = 6;
// Wave names of the operators, 0..5.
inline constexpr std::array<const char*, 6> FMX_WAVES{"Sine",   "Triangle", "Saw",
                                                      "Square", "Sine²",    "Half-sine"};
// Names of the three modulation types.
inline constexpr std::array<const char*, 3> FMX_MODES{"Phase (DX-style)", "Linear FM", "Through-zero FM"};
// LFO waves, 0..5.
inline constexpr std::array<const char*, 6> FML_LFO_WAVES{"Triangle", "Saw down", "Saw up",
                                                          "Square",   "Sine",     "Sample & hold"};

// An operator with its defaults, the given fields laid over them.
Json FMX_OP(double ratio, double level, const Json& overrides = Json::object());
// Every patch entering the Lab, the synth or a preset passes through here: defaults filled,
// ranges enforced, exactly six operators and a 6x6 matrix.
Json fmxNorm(const Json& x);
// The default patch (operator 2 modulating operator 1).
Json fmlDefault();

// x rounded (halves up) to the given decimals.
double fmlRound(double x, int decimals);

} // namespace sv
