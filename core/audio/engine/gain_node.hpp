// Multiplies its input by an a-rate gain.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/audio_param.hpp"

namespace sv {

struct GainOptions {
    float gain = 1;
    ChannelConfig channels{};
};

class GainNode final : public AudioNode {
public:
    explicit GainNode(Context& ctx, const GainOptions& o = {});
    const char* typeName() const override { return "Gain"; }
    AudioParam gain;

protected:
    void process(RenderState& rs) override;
};

} // namespace sv
