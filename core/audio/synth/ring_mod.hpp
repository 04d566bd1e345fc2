// Ring modulation and AM between two oscillators of a voice.
#pragma once

#include "core/audio/synth/voice.hpp"

namespace sv {

// Whether the patch's ring record does anything: a mode, two different oscillators, both on.
bool ringActive(const Patch& p);

// The wet and dry gains of a mode ("ring" or "am") at an amount.
struct RingLevels {
    double wet = 0, dry = 1;
};
RingLevels ringLevels(const std::string& mode, double mix);

// Rewires the voice's parts (already connected to the mixer) when the ring record is active: the
// carrier reaches the mixer dry and through R, whose gain the modulator drives; the modulator
// leaves the mixer unless it is kept.
void wireRing(VoiceBuild& b, SynthVoice& v);

// Moves wet and dry to the patch's amount (0.02 s).
void ringLiveUpdate(SynthVoice& v, const Patch& p, double now);

} // namespace sv
