// Equal-power stereo panner with the W3C laws for mono and stereo inputs.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/audio_param.hpp"

namespace sv {

struct StereoPannerOptions {
    float pan = 0;
    ChannelConfig channels{2, ChannelCountMode::ClampedMax, ChannelInterpretation::Speakers};
};

class StereoPannerNode final : public AudioNode {
public:
    explicit StereoPannerNode(Context& ctx, const StereoPannerOptions& o = {});
    const char* typeName() const override { return "StereoPanner"; }
    AudioParam pan;
    // Answers false for counts above 2 or the "max" mode, which the panner refuses.
    bool setChannelCount(int n) { return n <= 2 && AudioNode::setChannelCount(n); }
    bool setChannelCountMode(ChannelCountMode m) {
        return m != ChannelCountMode::Max && AudioNode::setChannelCountMode(m);
    }

protected:
    void process(RenderState& rs) override;
};

} // namespace sv
