// The melody generator: a two-bar rhythmic motif, chord tones on strong beats, small steps, and
// a last note on the key root.
#pragma once

#include "core/compose/helper/hp_state.hpp"
#include "core/util/random.hpp"

#include <vector>

namespace sv {

struct MelodyRange {
    int low = 60, high = 79;
};
// low 52-69, mid 60-79, high 67-86; anything else is mid.
MelodyRange melodyRange(const std::string& rng);
// The contour's height at x in [0, 1], from -1 to 1.
double melodyContour(const std::string& con, double x);

// A melody over the progression (the tonic alone while it is empty) in the state's scale, with
// its density `den`, contour `con` and range `rng`. The last note lasts to the loop's end.
std::vector<StepNote> genMelody(const HpState& s, Rng& rng);

} // namespace sv
