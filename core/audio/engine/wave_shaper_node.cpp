// WaveShaper: curve lookup with windowed-sinc up/down sampling around it.
#include "core/audio/engine/wave_shaper_node.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sv {

namespace {

// The up- and down-sampling stages share these 32 taps.
constexpr int TAPS = 32;

// Lowpass at a quarter of the doubled rate (the original Nyquist), Blackman-windowed.
const float* firTaps() {
    static const auto taps = [] {
        std::array<float, TAPS> t{};
        double sum = 0;
        for (int i = 0; i < TAPS; ++i) {
            // m runs from -15.5 to 15.5 in steps of one. Halving it puts the sinc cutoff at half
            // the band of the doubled rate.
            const double m = i - (TAPS - 1) / 2.0;
            const double x = 0.5 * m;
            const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / (TAPS - 1)) +
                             0.08 * std::cos(4 * std::numbers::pi * i / (TAPS - 1));
            t[static_cast<size_t>(i)] = static_cast<float>(sinc * w);
            sum += sinc * w;
        }
        // Normalizing to a sum of 1 gives unity DC gain: a constant passes through downsample
        // unchanged. In upsample, the ×2 restores the level that zero-stuffing halves.
        for (auto& v : t) v = static_cast<float>(v / sum);
        return t;
    }();
    return taps.data();
}

} // namespace

// x in [-1, 1] maps linearly to position (n-1)(x+1)/2, interpolated between neighbours, and values
// beyond either end clamp. Example: with n = 3 and x = 0.5, v = 1.5, so the result is halfway
// between c[1] and c[2]. A NaN fails v > 0 and gives c[0].
float shapeSample(const float* c, size_t n, float x) {
    const float v = (static_cast<float>(n) - 1) * 0.5f * (x + 1);
    if (!(v > 0)) return c[0];
    if (v >= static_cast<float>(n - 1)) return c[n - 1];
    const size_t k = static_cast<size_t>(v);
    const float f = v - static_cast<float>(k);
    return (1 - f) * c[k] + f * c[k + 1];
}

WaveShaperNode::WaveShaperNode(Context& ctx, const WaveShaperOptions& o)
    : AudioNode(ctx, 1, 1, o.channels), oversample_(o.oversample), rOversample_(o.oversample),
      scratchA_(RENDER_QUANTUM * 4), scratchB_(RENDER_QUANTUM * 4) {
    // Curves shorter than two points are ignored, and the node passes its input through.
    if (o.curve.size() >= 2) {
        curve_ = new CurveHolder;
        curve_->curve = o.curve;
    }
}

WaveShaperNode::~WaveShaperNode() { delete curve_; }

bool WaveShaperNode::setCurve(std::vector<float> curve) {
    // A one-point curve is refused. An empty curve sends a null holder, which returns the node to
    // pass-through.
    if (curve.size() == 1) return false;
    CurveHolder* h = nullptr;
    if (!curve.empty()) {
        h = new CurveHolder;
        h->curve = std::move(curve);
    }
    // The holder travels with the command. The render side swaps it in and returns the old one as
    // garbage, so it never frees memory itself.
    sendCommand(OP_CURVE, h ? 1 : 0, 0, h);
    return true;
}

void WaveShaperNode::setOversample(OverSampleType t) {
    // The control copy changes now. rOversample_, which process reads, changes only when the
    // command is applied.
    oversample_ = t;
    sendCommand(OP_OVERSAMPLE, static_cast<int>(t));
}

Garbage* WaveShaperNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_CURVE) {
        Garbage* old = curve_;
        curve_ = static_cast<CurveHolder*>(ptr);
        return old;
    }
    if (op == OP_OVERSAMPLE) {
        rOversample_ = static_cast<OverSampleType>(static_cast<int>(a));
        return ptr;
    }
    return AudioNode::applyCommand(op, a, b, ptr);
}

void WaveShaperNode::upsample(const float* in, int n, float* out, float* hist) {
    // Zero-stuffing then the lowpass (gain 2 restores the level).
    const float* h = firTaps();
    for (int i = 0; i < n; ++i) {
        for (int ph = 0; ph < 2; ++ph) {
            // hist[0] is the newest sample. Each channel and stage keeps its history across
            // quanta, so the filter runs on without a seam at quantum boundaries.
            std::memmove(hist + 1, hist, sizeof(float) * (TAPS - 1));
            // Each input sample is followed by a zero: zero-stuffing to twice the rate.
            hist[0] = ph == 0 ? in[i] * 2 : 0.0f;
            float acc = 0;
            for (int t = 0; t < TAPS; ++t) acc += h[t] * hist[t];
            out[2 * i + ph] = acc;
        }
    }
}

void WaveShaperNode::downsample(const float* in, int n, float* out, float* hist) {
    const float* h = firTaps();
    for (int i = 0; i < n; ++i) {
        // Both samples of a pair are shifted in and one output is computed, which filters and
        // decimates by 2 in one step.
        for (int ph = 0; ph < 2; ++ph) {
            std::memmove(hist + 1, hist, sizeof(float) * (TAPS - 1));
            hist[0] = in[2 * i + ph];
        }
        float acc = 0;
        for (int t = 0; t < TAPS; ++t) acc += h[t] * hist[t];
        out[i] = acc;
    }
}

void WaveShaperNode::process(RenderState&) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    // Only the first two input channels are shaped. The output takes the same count.
    const int ch = std::min(in.channels(), 2);
    out.setChannels(ch);
    if (in.silent()) {
        out.setSilent();
        return;
    }
    if (!curve_) {
        out.copyFrom(in, renderCfg_.interpretation);
        return;
    }
    const float* c = curve_->curve.data();
    const size_t n = curve_->curve.size();
    for (int k = 0; k < ch; ++k) {
        const float* x = in.channel(k);
        float* y = out.channel(k);
        if (rOversample_ == OverSampleType::None) {
            for (int i = 0; i < RENDER_QUANTUM; ++i) y[i] = shapeSample(c, n, x[i]);
            continue;
        }
        float* a = scratchA_.data();
        float* b = scratchB_.data();
        // 2x runs one stage each way. 4x adds a second stage, and the swaps keep a pointing at the
        // current data. 4 × RENDER_QUANTUM scratch fits the 4x stream.
        upsample(x, RENDER_QUANTUM, a, stages_[0].histUp[k]);
        int len = RENDER_QUANTUM * 2;
        if (rOversample_ == OverSampleType::X4) {
            upsample(a, len, b, stages_[1].histUp[k]);
            len *= 2;
            std::swap(a, b);
        }
        for (int i = 0; i < len; ++i) a[i] = shapeSample(c, n, a[i]);
        if (rOversample_ == OverSampleType::X4) {
            downsample(a, len / 2, b, stages_[1].histDown[k]);
            len /= 2;
            std::swap(a, b);
        }
        // The final stage-0 downsample writes straight into the output channel at the original
        // rate.
        downsample(a, len / 2, y, stages_[0].histDown[k]);
    }
    out.setAudible();
}

} // namespace sv
