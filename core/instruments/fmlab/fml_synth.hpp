// The synth patch that plays an FM Lab patch: one "fmx" oscillator wrapped in a plain filter, amp
// envelope and reverb, as the Lab's own synth and the factory "FMX" patches use it.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"

namespace sv {

inline constexpr double FML_CUTOFF = 18000; // Hz
inline constexpr double FML_REVERB = 0.15;

// The partial description handed to mkPatch.
Json fmlPatchDesc(const Json& fml, double cutoff = FML_CUTOFF, double reverb = FML_REVERB);
Patch fmlPatch(const Json& fml, double cutoff = FML_CUTOFF, double reverb = FML_REVERB);

} // namespace sv
