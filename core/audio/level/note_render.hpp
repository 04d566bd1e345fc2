// Rendering one note of a patch for measuring, with the same Synth the program plays live.
#pragma once

#include "core/audio/level/norm_measure.hpp"

namespace sv {

// An offline context of 2 channels at 44100 Hz lasting noteDuration + NORM_TAIL; a bus into the
// output; a synth of the patch at level NORM_SYNTH_LEVEL into that bus; the note on at
// NORM_NOTE_ON with velocity NORM_VELOCITY and off at noteDuration.
RenderResult renderNormNote(const Patch& patch, int note, Rng& rng);

} // namespace sv
