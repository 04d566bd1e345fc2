// Convolver: frequency-domain delay line multiply-accumulate per quantum (overlap-save).
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/fft.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sv {

double convolverNormalizationScale(const AudioBuffer& b) {
    constexpr double GAIN_CALIBRATION = 0.00125;
    constexpr double GAIN_CALIBRATION_SAMPLE_RATE = 44100;
    constexpr double MIN_POWER = 0.000125;
    const int ch = b.numberOfChannels();
    const int64_t len = b.length();
    double power = 0;
    for (int c = 0; c < ch; ++c) {
        double p = 0;
        const float* d = b.channel(c);
        for (int64_t i = 0; i < len; ++i) p += static_cast<double>(d[i]) * d[i];
        power += p;
    }
    power = ch > 0 && len > 0 ? std::sqrt(power / (static_cast<double>(ch) * len)) : 0;
    if (!std::isfinite(power) || power < MIN_POWER) power = MIN_POWER;
    double scale = 1 / power;
    scale *= GAIN_CALIBRATION;
    if (b.sampleRate() > 0) scale *= GAIN_CALIBRATION_SAMPLE_RATE / b.sampleRate();
    if (ch == 4) scale *= 0.5;
    return scale;
}

namespace {
constexpr int B = RENDER_QUANTUM;
constexpr int N = 2 * B;
constexpr int BINS = B + 1;
} // namespace

// Everything the render side needs for one impulse response, built on the control thread.
struct ConvolverNode::Kernel : Garbage {
    int irChannels = 1;
    int parts = 0;
    std::vector<AlignedFloats> hre, himg;    // per IR channel: parts x BINS
    AlignedFloats xre[2], xim[2];            // per input channel: FDL, parts x BINS
    AlignedFloats prev[2];                   // previous input block per channel
    AlignedFloats accRe, accIm, time, spec;  // scratch
    int pos = 0;                             // FDL slot of the newest block
    int tailQuanta = 0;                      // quanta left until the tail is silent
    RealFft fft{N};
};

ConvolverNode::ConvolverNode(Context& ctx, const ConvolverOptions& o)
    : AudioNode(ctx, 1, 1, o.channels), normalize_(!o.disableNormalization) {
    if (o.buffer) (void)setBuffer(o.buffer);
}

ConvolverNode::~ConvolverNode() { delete kernel_; }

Result<bool> ConvolverNode::setBuffer(std::shared_ptr<const AudioBuffer> b) {
    if (!b) {
        sendCommand(OP_KERNEL, 0, 0, nullptr);
        return true;
    }
    const int ch = b->numberOfChannels();
    if (ch != 1 && ch != 2 && ch != 4) return fail("an impulse response has 1, 2 or 4 channels");
    if (ctx_ && std::abs(b->sampleRate() - ctx_->sampleRate()) > 1e-6)
        return fail("the impulse response's sample rate differs from the context's");
    auto* k = new Kernel;
    // Four channels (true stereo) are used as their first two here.
    k->irChannels = std::min(ch, 2);
    const double scale = normalize_ ? convolverNormalizationScale(*b) : 1.0;
    const int64_t len = std::max<int64_t>(b->length(), 1);
    k->parts = static_cast<int>((len + B - 1) / B);
    const size_t sz = static_cast<size_t>(k->parts) * BINS;
    auto t = alignedFloats(N);
    auto s = alignedFloats(N + 2);
    for (int c = 0; c < k->irChannels; ++c) {
        k->hre.push_back(alignedFloats(sz));
        k->himg.push_back(alignedFloats(sz));
        const float* d = b->channel(c);
        for (int p = 0; p < k->parts; ++p) {
            std::memset(t.get(), 0, sizeof(float) * N);
            const int64_t start = static_cast<int64_t>(p) * B;
            const int64_t n = std::min<int64_t>(B, b->length() - start);
            for (int64_t i = 0; i < n; ++i) t[i] = static_cast<float>(d[start + i] * scale);
            k->fft.forward(t.get(), s.get());
            for (int j = 0; j < BINS; ++j) {
                // The inverse transform is unnormalised: fold its 1/N in here.
                k->hre[static_cast<size_t>(c)][static_cast<size_t>(p) * BINS + j] = s[2 * j] / N;
                k->himg[static_cast<size_t>(c)][static_cast<size_t>(p) * BINS + j] = s[2 * j + 1] / N;
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        k->xre[c] = alignedFloats(sz);
        k->xim[c] = alignedFloats(sz);
        k->prev[c] = alignedFloats(B);
    }
    k->accRe = alignedFloats(BINS);
    k->accIm = alignedFloats(BINS);
    k->time = alignedFloats(N);
    k->spec = alignedFloats(N + 2);
    sendCommand(OP_KERNEL, 0, 0, k);
    return true;
}

Garbage* ConvolverNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_KERNEL) {
        Garbage* old = kernel_;
        kernel_ = static_cast<Kernel*>(ptr);
        return old;
    }
    return AudioNode::applyCommand(op, a, b, ptr);
}

bool ConvolverNode::hasTail() const { return kernel_ && kernel_->tailQuanta > 0; }

void ConvolverNode::process(RenderState&) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    Kernel* k = kernel_;
    if (!k) {
        out.setChannels(in.channels());
        out.setSilent();
        return;
    }
    const bool silentIn = in.silent();
    const int inCh = std::min(in.channels(), 2);
    const int outCh = (k->irChannels >= 2 || inCh >= 2) ? 2 : 1;
    out.setChannels(outCh);
    if (silentIn && k->tailQuanta == 0) {
        out.setSilent();
        return;
    }
    k->tailQuanta = silentIn ? k->tailQuanta - 1 : k->parts + 1;
    const int P = k->parts;
    k->pos = (k->pos + 1) % P;
    const size_t slot = static_cast<size_t>(k->pos) * BINS;
    // Transform the newest block of each input channel into the delay line.
    const int lines = (inCh >= 2) ? 2 : 1;
    for (int c = 0; c < lines; ++c) {
        float* xr = k->xre[c].get() + slot;
        float* xi = k->xim[c].get() + slot;
        float* prev = k->prev[c].get();
        const float* cur = silentIn ? nullptr : in.channel(c);
        float* t = k->time.get();
        std::memcpy(t, prev, sizeof(float) * B);
        if (cur)
            std::memcpy(t + B, cur, sizeof(float) * B);
        else
            std::memset(t + B, 0, sizeof(float) * B);
        std::memcpy(prev, t + B, sizeof(float) * B);
        k->fft.forward(t, k->spec.get());
        const float* s = k->spec.get();
        for (int j = 0; j < BINS; ++j) {
            xr[j] = s[2 * j];
            xi[j] = s[2 * j + 1];
        }
    }
    for (int oc = 0; oc < outCh; ++oc) {
        const int line = lines == 2 ? oc : 0;
        const int ir = k->irChannels == 2 ? oc : 0;
        float* ar = k->accRe.get();
        float* ai = k->accIm.get();
        std::memset(ar, 0, sizeof(float) * BINS);
        std::memset(ai, 0, sizeof(float) * BINS);
        const float* XR = k->xre[line].get();
        const float* XI = k->xim[line].get();
        const float* HR = k->hre[static_cast<size_t>(ir)].get();
        const float* HI = k->himg[static_cast<size_t>(ir)].get();
        for (int p = 0; p < P; ++p) {
            int xs = k->pos - p;
            if (xs < 0) xs += P;
            const float* xr = XR + static_cast<size_t>(xs) * BINS;
            const float* xi = XI + static_cast<size_t>(xs) * BINS;
            const float* hr = HR + static_cast<size_t>(p) * BINS;
            const float* hi = HI + static_cast<size_t>(p) * BINS;
            for (int j = 0; j < BINS; ++j) {
                ar[j] += xr[j] * hr[j] - xi[j] * hi[j];
                ai[j] += xr[j] * hi[j] + xi[j] * hr[j];
            }
        }
        float* s = k->spec.get();
        for (int j = 0; j < BINS; ++j) {
            s[2 * j] = ar[j];
            s[2 * j + 1] = ai[j];
        }
        k->fft.inverse(s, k->time.get());
        std::memcpy(out.channel(oc), k->time.get() + B, sizeof(float) * B);
    }
    out.setAudible();
}

} // namespace sv
