// Constructors of the rack effect cores, one per type; makeRackEffect picks among them.
#pragma once

#include "core/audio/fx/effect.hpp"

namespace sv::fxcore {

using Make = std::unique_ptr<RackEffect> (*)(Context&, Rng&, const FxServices&);

std::unique_ptr<RackEffect> distortion(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> phaser(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> flanger(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> eq(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> compressor(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> squash(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> shimmer(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> granular(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> tremolo(Context&, Rng&, const FxServices&);
std::unique_ptr<RackEffect> vocoder(Context&, Rng&, const FxServices&);

// A parameter of a normalised entry by key, clamped to its range (0 for an unknown key).
double param(const Json& entry, std::string_view key);
// A choice of a normalised entry as text ("soft") or number (6).
std::string choiceText(const Json& entry, std::string_view key);
double choiceNumber(const Json& entry, std::string_view key, double fallback);

} // namespace sv::fxcore
