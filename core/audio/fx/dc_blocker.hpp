// The high-pass that takes away the offset asymmetric shaping (drive, tube) and lopsided
// waveforms (narrow pulses, FM at ratio 1) leave: far below hearing, so it never thins a bass.
#pragma once

#include "core/audio/engine/biquad_filter_node.hpp"

namespace sv {

inline constexpr float DC_BLOCK_HZ = 10;
inline constexpr float DC_BLOCK_Q_DB = -3.01f; // Butterworth: no ringing on a step

inline BiquadFilterOptions dcBlockerOptions() {
    return {BiquadType::Highpass, DC_BLOCK_HZ, 0, DC_BLOCK_Q_DB};
}

} // namespace sv
