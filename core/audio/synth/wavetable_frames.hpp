// The frames of a wavetable as periodic waves, for oscillators built from two standard
// oscillators crossfading between neighbouring frames.
#pragma once

#include "core/audio/engine/periodic_wave.hpp"
#include "core/audio/wavetable/wt_tables.hpp"

#include <memory>
#include <string>

namespace sv {

// wtWave: the periodic wave of frame `frame` (0..15, x = frame / 15) of table `name` at a sample
// rate, with the wave's own normalisation. Cached by name, frame and rate; thread-safe.
std::shared_ptr<const PeriodicWave> wavetableFrame(const std::string& name, int frame, double sampleRate);

// Forgets the cached waves of `name` (after the table changed).
void flushWavetableFrames(const std::string& name);

} // namespace sv
