// Oscillator parts of a voice: the kind each oscillator type becomes, its unison copies, FM and
// four-operator FM, processor oscillators, note-off, live updates and cost.
#pragma once

#include "core/audio/synth/voice.hpp"

namespace sv {

// Whether the processor of that name is registered in this process.
bool processorLoaded(std::string_view name);

// The kind oscillator `o` plays as, given the processors that are loaded.
OscKind oscKind(const Osc& o);
const char* oscKindName(OscKind k);

// Builds the part of oscillator slot `index`; its gain is not connected anywhere yet.
OscPart makeOsc(VoiceBuild& b, int index);

// Note-off of the part's own envelopes and gates at t (FM4 operators, processor gates).
void oscNoteOff(OscPart& part, const Osc& o, double start, double t);

// Moves the part towards the oscillator's current settings from `now`. `velE` is the note's
// curved velocity (FM Lab structure messages carry it); `fmxGlide` makes FM Lab nodes travel
// to a new structure instead of jumping.
void oscLiveUpdate(OscPart& part, const Osc& o, double now, double sampleRate, double velE = 0.8,
                   bool fmxGlide = false);

// The cost of a part for the load estimate.
double partCost(const OscPart& part, const Osc& o);

} // namespace sv
