// ChannelSplitter (one mono output per input channel) and ChannelMerger (mono inputs to one
// multichannel output).
#pragma once

#include "core/audio/engine/audio_node.hpp"

namespace sv {

class ChannelSplitterNode final : public AudioNode {
public:
    ChannelSplitterNode(Context& ctx, int numberOfOutputs = 6);
    const char* typeName() const override { return "ChannelSplitter"; }

protected:
    void process(RenderState& rs) override;
};

class ChannelMergerNode final : public AudioNode {
public:
    ChannelMergerNode(Context& ctx, int numberOfInputs = 6);
    const char* typeName() const override { return "ChannelMerger"; }

protected:
    void process(RenderState& rs) override;
};

} // namespace sv
