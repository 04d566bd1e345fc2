// StereoPanner: gains cos/sin of the pan position, per sample when pan moves.
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/engine/vector_clones.hpp"

#include <cmath>
#include <numbers>

namespace sv {

StereoPannerNode::StereoPannerNode(Context& ctx, const StereoPannerOptions& o)
    : AudioNode(ctx, 1, 1, o.channels), pan(*this, "pan", 0, -1, 1) {
    pan.setValue(o.pan);
}

namespace {

inline void panGains(float p, bool stereo, float& gl, float& gr) {
    const float x = stereo ? (p <= 0 ? p + 1 : p) : (p + 1) * 0.5f;
    const float a = x * static_cast<float>(std::numbers::pi / 2);
    gl = std::cos(a);
    gr = std::sin(a);
}

// A pan that holds for the quantum: the same products as the per-sample loop below, cloned for
// wider vector units and never fused into multiply-adds, so every clone gives the same values.
SV_VECTOR_CLONES void panFixed(const float* a, const float* b, bool stereo, bool toLeft, float gl, float gr,
                               float* L, float* R) {
    if (!stereo) {
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            L[i] = a[i] * gl;
            R[i] = a[i] * gr;
        }
    } else if (toLeft) {
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            L[i] = a[i] + b[i] * gl;
            R[i] = b[i] * gr;
        }
    } else {
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            L[i] = a[i] * gl;
            R[i] = b[i] + a[i] * gr;
        }
    }
}

} // namespace

void StereoPannerNode::process(RenderState& rs) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    out.setChannels(2);
    if (in.silent()) {
        out.setSilent();
        return;
    }
    pan.compute(rs);
    float* L = out.channel(0);
    float* R = out.channel(1);
    const bool stereo = in.channels() >= 2;
    const float* a = in.channel(0);
    const float* b = stereo ? in.channel(1) : a;
    float gl = 0, gr = 0;
    if (pan.constant()) {
        panGains(pan.first(), stereo, gl, gr);
        panFixed(a, b, stereo, pan.first() <= 0, gl, gr, L, R);
        out.setAudible();
        return;
    }
    const float* pv = pan.values();
    for (int i = 0; i < RENDER_QUANTUM; ++i) {
        const float p = pv[i];
        panGains(p, stereo, gl, gr);
        if (!stereo) {
            L[i] = a[i] * gl;
            R[i] = a[i] * gr;
        } else if (p <= 0) {
            L[i] = a[i] + b[i] * gl;
            R[i] = b[i] * gr;
        } else {
            L[i] = a[i] * gl;
            R[i] = b[i] + a[i] * gr;
        }
    }
    out.setAudible();
}

} // namespace sv
