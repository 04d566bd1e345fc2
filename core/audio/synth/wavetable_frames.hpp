// The frames of a wavetable as periodic waves, for oscillators built from two standard
// oscillators crossfading between neighbouring frames.
#pragma once

#include "core/audio/engine/periodic_wave.hpp"

#include <functional>
#include <memory>
#include <string>

namespace sv {

inline constexpr int WT_FRAMES = 16;

// The wave of frame `frame` (0..15) of table `name` at a sample rate. Tables this program does not
// know give "Basic shapes": sine, triangle, saw and square morphed over the 16 frames.
std::shared_ptr<const PeriodicWave> wavetableFrame(const std::string& name, int frame, double sampleRate);

// The wavetable library, once it exists, answers its own tables here (nullptr: not one of its).
using WavetableSource =
    std::function<std::shared_ptr<const PeriodicWave>(const std::string& name, int frame, double sampleRate)>;
void setWavetableSource(WavetableSource fn);

} // namespace sv
