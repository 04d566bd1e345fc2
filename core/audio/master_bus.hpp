// The master chain every sound ends in: master gain, bus compressor, limiter, the cap's
// insertion point, the output analyser; plus the drum bus and the shared noise buffer.
#pragma once

#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/util/random.hpp"

#include <memory>

namespace sv {

inline constexpr double DEFAULT_MASTER_VOLUME = 0.7;

struct MasterBus {
    std::shared_ptr<GainNode> master;
    std::shared_ptr<DynamicsCompressorNode> comp;
    std::shared_ptr<DynamicsCompressorNode> limiter;
    std::shared_ptr<GainNode> capIn;
    std::shared_ptr<AnalyserNode> analyser;
    std::shared_ptr<GainNode> drumBus; // feeds master until a mixer takes it over
    std::shared_ptr<const AudioBuffer> noiseBuf;
};

// Builds the chain into ctx's destination. The noise buffer is 2 s of uniform values in [-1, 1).
MasterBus buildMasterBus(Context& ctx, double masterVolume, Rng& rng);

// 1024-point saturation curve: tanh(k x) / tanh(k), k = 40 amount + 0.0001; identity below 0.01.
std::vector<float> driveCurve(double amount);

} // namespace sv
