// The context's output: every audible path ends here.
#pragma once

#include "core/audio/engine/audio_node.hpp"

namespace sv {

class AudioDestinationNode final : public AudioNode {
public:
    AudioDestinationNode(Context& ctx, int channels)
        : AudioNode(ctx, 1, 1,
                    {channels, ChannelCountMode::Explicit, ChannelInterpretation::Speakers},
                    channels) {}
    const char* typeName() const override { return "AudioDestination"; }
    // The capacity of the output bus is fixed by the channel count given to the constructor.
    int maxChannelCount() const { return output(0).capacity(); }

protected:
    void process(RenderState&) override {
        // The input is up- or down-mixed to the configured channel count by the configured
        // interpretation.
        output(0).setChannels(renderCfg_.channelCount);
        output(0).copyFrom(input(0), renderCfg_.interpretation);
    }
    // This const overload serves maxChannelCount; the using-declaration keeps the base's non-const
    // output visible.
    const AudioBus& output(int i) const { return outputs_[static_cast<size_t>(i)]; }
    using AudioNode::output;
};

} // namespace sv
