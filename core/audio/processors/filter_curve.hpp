// Display magnitudes of the ladder and comb filters for the filter panel's response curve
// (linear gain at a frequency; the panel converts to dB). Acid is drawn as the LP24 ladder.
#pragma once

#include "core/audio/processors/ladder.hpp"

namespace sv {

// resonance is the panel's value (0.1-24), not the processor's 0-1.2.
double ladderCurve(Ladder::Mode mode, double cutoff, double resonance, double freq);
double combCurve(double cutoff, double resonance, double freq);

} // namespace sv
