// Gain: the cheapest node, with fast paths for silence and constant gains.
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/vector_clones.hpp"

#include <cfloat>
#include <cstring>

namespace sv {

namespace {

// Cloned for wider vector units (single products, so every clone gives the same values).
SV_VECTOR_CLONES void scale(float* d, const float* s, float g) {
    for (int i = 0; i < RENDER_QUANTUM; ++i)
        d[i] = s[i] * g;
}
SV_VECTOR_CLONES void scaleBy(float* d, const float* s, const float* g) {
    for (int i = 0; i < RENDER_QUANTUM; ++i)
        d[i] = s[i] * g[i];
}

} // namespace

GainNode::GainNode(Context& ctx, const GainOptions& o)
    : AudioNode(ctx, 1, 1, o.channels), gain(*this, "gain", 1, -FLT_MAX, FLT_MAX) {
    gain.setValue(o.gain);
}

void GainNode::process(RenderState& rs) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    out.setChannels(in.channels());
    if (in.silent()) {
        out.setSilent();
        return;
    }
    gain.compute(rs);
    const int ch = out.channels();
    if (gain.constant()) {
        const float g = gain.first();
        if (g == 0) {
            out.setSilent();
            return;
        }
        for (int c = 0; c < ch; ++c)
            scale(out.channel(c), in.channel(c), g);
    } else {
        const float* g = gain.values();
        for (int c = 0; c < ch; ++c)
            scaleBy(out.channel(c), in.channel(c), g);
    }
    out.setAudible();
}

} // namespace sv
