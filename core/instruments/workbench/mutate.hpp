// Mutate: random nudges of every slider a patch shows, within each slider's own range.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/instruments/workbench/schema.hpp"
#include "core/util/random.hpp"

#include <string>
#include <vector>

namespace sv {

inline constexpr double MUTATE_MIN = 0.02, MUTATE_MAX = 0.6, MUTATE_DEFAULT = 0.15;

// The patch with every slider moved by up to `amount` of its range (log sliders in position),
// mod amounts by up to half of it, and, unless `keepTypes`, with probability 2 x amount one
// switched-on oscillator given a new wave. Sliders stepping in whole units are left alone unless
// they set unison, spread, voice count or bend range, so tuning, cutoff and delay tone stay put.
Patch mutate(const Patch& p, const std::vector<SliderDesc>& sliders, double amount, bool keepTypes, Rng& rng);

// The name after a mutation: any trailing " · mut{n}" replaced by " · mut" and round(100 x amount).
std::string mutateName(const std::string& name, double amount);

} // namespace sv
