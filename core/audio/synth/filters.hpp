// The voice filter: Filter 1 and the optional Filter 2 (serial or parallel), every filter kind,
// the filter envelope, release and live updates.
#pragma once

#include "core/audio/synth/voice.hpp"

namespace sv {

// Builds the voice's filter for a note at t; `in` and `out` are the ends to wire.
VoiceFilter makeFilter(VoiceBuild& b, int midi);

// Release at t: every stage returns from its sustain to its start frequency.
void filterNoteOff(VoiceFilter& f, const Env& fenv, double t);

// Moves Q, drive, morph, comb tuning and a cutoff offset (relative to the note's start cutoff)
// towards the patch's current filter settings from `now`.
void filterLiveUpdate(VoiceFilter& f, const Patch& p, double now);

} // namespace sv
