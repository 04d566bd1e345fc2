// The console drums: 15-bit shift-register noise, a 4-bit stepped triangle, pulse waves, and
// volume and pitch that move in 60 Hz steps.
#pragma once

#include "core/instruments/drums/drum_graph.hpp"

#include <vector>

namespace sv {

inline constexpr double CHIP_CLOCK = 8000; // register steps per second at playback rate 1
inline constexpr int CHIP_LONG_STEPS = 32767;
inline constexpr int CHIP_SHORT_STEPS = 93 * 40;
inline constexpr int CHIP_MAX_STEPS = 200; // volume steps at most

// The register's output levels (+0.8 or -0.8) for `steps` steps from r = 1.
std::vector<float> chipLfsr(bool shortMode, int steps);
// The volume at steps k = 1, 2, ... (k/60 s after the hit) until it reaches 0 (at most 200).
std::vector<double> chipVolumeSteps(double peak, double decay);
// The 32-step triangle's level at step i.
double chipTriangleStep(int i);
// The duty among 0.125, 0.25, 0.375, 0.5 nearest to d, as an index 0..3.
int chipDutyIndex(double d);

const ChipTables& chipTables(DrumEngine& e);
// The chip model's hit (mode 0 long noise, 1 short noise, 2 triangle, 3 pulse) into `in`.
void chipHit(HitBuilder& b, AudioNode& in, const DrumParams& p, double t, double v);

} // namespace sv
