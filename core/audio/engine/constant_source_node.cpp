// ConstantSource: the offset parameter as a signal.
#include "core/audio/engine/constant_source_node.hpp"

#include <algorithm>
#include <cfloat>

namespace sv {

ConstantSourceNode::ConstantSourceNode(Context& ctx, float off)
    : ScheduledSourceNode(ctx, 0, 1, {2, ChannelCountMode::Max, ChannelInterpretation::Speakers}, 1),
      offset(*this, "offset", 1, -FLT_MAX, FLT_MAX) {
    offset.setValue(off);
}

void ConstantSourceNode::process(RenderState& rs) {
    AudioBus& out = output(0);
    out.setChannels(1);
    int b = 0, e = 0;
    // activeRange gives the half-open span [b, e) of this quantum in which the source plays;
    // frames before b and from e onward are written as zero.
    if (!activeRange(rs, b, e)) {
        out.setSilent();
        return;
    }
    offset.compute(rs);
    float* d = out.channel(0);
    std::fill(d, d + b, 0.0f);
    // A constant offset fills the span with its single value, so the per-frame array is not read.
    if (offset.constant())
        std::fill(d + b, d + e, offset.first());
    else
        std::copy(offset.values() + b, offset.values() + e, d + b);
    std::fill(d + e, d + RENDER_QUANTUM, 0.0f);
    out.setAudible();
}

} // namespace sv
