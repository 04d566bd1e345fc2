// Splitting and merging channels.
#include "core/audio/engine/channel_nodes.hpp"

#include <algorithm>
#include <cstring>

namespace sv {

// Every count argument uses the same clamp to [1, MAX_BUS_CHANNELS], so n = 0 behaves as 1 and any
// n above the bus limit behaves as MAX_BUS_CHANNELS.
ChannelSplitterNode::ChannelSplitterNode(Context& ctx, int n)
    : AudioNode(ctx, 1, std::clamp(n, 1, MAX_BUS_CHANNELS),
                {std::clamp(n, 1, MAX_BUS_CHANNELS), ChannelCountMode::Explicit,
                 ChannelInterpretation::Discrete},
                std::clamp(n, 1, MAX_BUS_CHANNELS)) {
    for (auto& o : outputs_) o.setChannels(1);
}

void ChannelSplitterNode::process(RenderState&) {
    const AudioBus& in = input(0);
    for (int o = 0; o < numberOfOutputs(); ++o) {
        AudioBus& out = output(o);
        out.setChannels(1);
        // Output o carries input channel o alone; when the input is silent, or has fewer than o +
        // 1 channels, the output is flagged silent instead of being zero-filled.
        if (in.silent() || o >= in.channels()) {
            out.setSilent();
            continue;
        }
        std::memcpy(out.channel(0), in.channel(o), sizeof(float) * RENDER_QUANTUM);
        out.setAudible();
    }
}

ChannelMergerNode::ChannelMergerNode(Context& ctx, int n)
    : AudioNode(ctx, std::clamp(n, 1, MAX_BUS_CHANNELS), 1,
                {1, ChannelCountMode::Explicit, ChannelInterpretation::Speakers},
                std::clamp(n, 1, MAX_BUS_CHANNELS)) {}

void ChannelMergerNode::process(RenderState&) {
    AudioBus& out = output(0);
    out.setChannels(numberOfInputs());
    if (inputsSilent()) {
        out.setSilent();
        return;
    }
    // Input i fills output channel i from its first channel only, so the merged bus has exactly
    // one channel per input; a silent input gives a zeroed channel, and the whole output is
    // flagged silent only when every input is.
    for (int i = 0; i < numberOfInputs(); ++i) {
        const AudioBus& in = input(i);
        float* d = out.channel(i);
        if (in.silent())
            std::memset(d, 0, sizeof(float) * RENDER_QUANTUM);
        else
            std::memcpy(d, in.channel(0), sizeof(float) * RENDER_QUANTUM);
    }
    out.setAudible();
}

} // namespace sv
