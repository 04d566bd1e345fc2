// The AC coupling used wherever a stage can leave an offset (pulse widths, FM feedback, drive).
#pragma once

#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/context.hpp"

#include <memory>

namespace sv {

// A Butterworth high-pass (Q is in dB for this filter type): a 30 Hz fundamental passes whole
// (-0.05 dB), an offset dies away with a 23 ms time constant, and the slow swing of a pulse width
// under a 3 Hz LFO is held 21 dB down.
inline constexpr float DC_BLOCK_HZ = 10;
inline constexpr float DC_BLOCK_Q_DB = -3.0103f;

inline std::shared_ptr<BiquadFilterNode> makeDcBlock(Context& ctx) {
    return ctx.make<BiquadFilterNode>(
        BiquadFilterOptions{.type = BiquadType::Highpass, .frequency = DC_BLOCK_HZ, .Q = DC_BLOCK_Q_DB});
}

} // namespace sv
