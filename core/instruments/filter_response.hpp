// The filter panel's response curve: magnitudes in dB over log-spaced frequencies (display only).
#pragma once

#include "core/audio/patch/patch.hpp"

#include <vector>

namespace sv {

inline constexpr double CURVE_TOP_DB = 24, CURVE_BOTTOM_DB = -42;
inline constexpr double CURVE_LOW_HZ = 20, CURVE_HIGH_HZ = 20000;

// N = max(64, floor(width / 2)) points.
int curvePoints(int width);
// The frequency of point i of n, log-spaced from 20 Hz to 20 kHz.
double curveFrequency(int i, int n);

// Magnitude in dB (not clamped) of Filter 1 at each of n points. Without the custom engine the
// ladder is drawn as the 24 dB biquad it falls back to.
std::vector<double> filterResponseDb(const Filter& f, int n, bool engineReady);

} // namespace sv
