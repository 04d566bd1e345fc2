// The channel EQ's response curve and its flatness, for the mixer's EQ tab and for sending.
#pragma once

#include "core/util/json.hpp"

#include <vector>

namespace sv {

inline constexpr int SQ_EQ_POINTS = 160;
// The frequency of point i of n, log-spaced from 20 Hz to 20 kHz.
double sqEqFrequency(int i, int n = SQ_EQ_POINTS);
// The summed magnitude in dB of the EQ's filters at each point: high-pass at the low cut only above
// 20.5 Hz, low shelf, peaking, high shelf, low-pass at the high cut only below 19900 Hz.
std::vector<double> sqEqResponse(const Json& eq, int n = SQ_EQ_POINTS, double rate = 44100);
// Low cut at most 20.5 Hz, high cut at least 19900 Hz and the three gains 0.
bool sqEqFlat(const Json& eq);

} // namespace sv
