// Engine load figures in the estimate's units: what one note of a patch costs, and the line the
// Synthesis tab shows under its oscillators.
#pragma once

#include "core/audio/engine/render_load.hpp"
#include "core/audio/patch/patch.hpp"

#include <optional>
#include <string>

namespace sv {

// Load units the engine is assumed to carry when no measurement exists.
inline constexpr double DSP_BUDGET = 420;

// The estimated cost of one note of a patch, in load units.
double dspPatchCost(const Patch& p);

// Held voices across the live synths and their summed cost (voices and racks), in load units.
struct LoadEstimate {
    double units = 0;
    int voices = 0;
};

class Synth;

// Adds a live synth at audio time now: each voice whose end has not passed counts and adds its
// cost; the rack adds its cost while voices sound and 0.3 of it while idle.
void addSynthLoad(LoadEstimate& est, const Synth& synth, double now);

// "{voices} voices · measured {p}%" or "… · ≈{p}% (estimate)", then " · this patch ≈ {units}
// units per note". A measurement wins over the estimate.
std::string engineLoadLine(const LoadEstimate& est, const std::optional<LoadFigures>& measured, double patchCost);

} // namespace sv
