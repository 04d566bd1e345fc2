// Freezing a parameter where its automation stands: what note-offs and voice steals start from.
#pragma once

#include "core/audio/engine/audio_param.hpp"

#include <optional>

namespace sv {

// Freezes a parameter's automation at t (cancel and hold). The fallback value is for engines
// without cancel-and-hold; this one always has it, so the value is never needed.
inline void holdParam(AudioParam& p, double t, std::optional<float> fallback = std::nullopt) {
    (void)fallback;
    p.cancelAndHoldAtTime(t);
}

} // namespace sv
