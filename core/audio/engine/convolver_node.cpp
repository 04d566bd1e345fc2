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
constexpr int B = RENDER_QUANTUM; // head partitions: one quantum
constexpr int N = 2 * B;
constexpr int BINS = B + 1;
constexpr int HEAD_PARTS = 16;        // the head covers the first L frames
constexpr int L = B * HEAD_PARTS;     // tail partitions
constexpr int N2 = 2 * L;
constexpr int BINS2 = L + 1;

// acc += x * h over n complex bins held as split real/imaginary arrays.
inline void mac(float* ar, float* ai, const float* xr, const float* xi, const float* hr,
                const float* hi, int n) {
    for (int j = 0; j < n; ++j) {
        ar[j] += xr[j] * hr[j] - xi[j] * hi[j];
        ai[j] += xr[j] * hi[j] + xi[j] * hr[j];
    }
}

// Splits an FFTW spectrum into real and imaginary arrays.
inline void split(const float* s, float* re, float* im, int bins) {
    for (int j = 0; j < bins; ++j) {
        re[j] = s[2 * j];
        im[j] = s[2 * j + 1];
    }
}
} // namespace

// Everything the render side needs for one impulse response, built on the control thread.
// The head (first L frames of the response) is convolved in quantum-sized partitions; the
// tail in L-sized ones, whose older terms are summed a slice per quantum ahead of time so
// no quantum carries the whole tail.
struct ConvolverNode::Kernel : Garbage {
    int irChannels = 1;
    int headParts = 0;
    int tailParts = 0;
    std::vector<AlignedFloats> hre, himg;    // per IR channel: headParts x BINS
    std::vector<AlignedFloats> tre, tim;     // per IR channel: tailParts x BINS2
    AlignedFloats xre[2], xim[2];            // head delay line per input line
    AlignedFloats prev[2];                   // previous input quantum per line
    AlignedFloats txre[2], txim[2];          // tail delay line per input line
    AlignedFloats tin[2];                    // last two tail blocks of input per line (N2)
    AlignedFloats tacc[2][2];                // per output channel: re, im of the next tail block
    AlignedFloats tout[2];                   // per output channel: tail output being played (L)
    AlignedFloats accRe, accIm, time, spec;  // scratch (head)
    AlignedFloats time2, spec2;              // scratch (tail)
    int pos = 0;                             // head slot of the newest block
    int tpos = 0;                            // tail slot of the newest block
    int q = 0;                               // quantum within the current tail block
    int tailQuanta = 0;                      // quanta left until the output is silent
    RealFft fft{N};
    std::unique_ptr<RealFft> fft2;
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
    k->headParts = static_cast<int>(std::min<int64_t>((len + B - 1) / B, HEAD_PARTS));
    k->tailParts = len > L ? static_cast<int>((len - L + L - 1) / L) : 0;
    const size_t hsz = static_cast<size_t>(k->headParts) * BINS;
    const size_t tsz = static_cast<size_t>(k->tailParts) * BINS2;
    if (k->tailParts > 0) k->fft2 = std::make_unique<RealFft>(N2);
    auto t = alignedFloats(N2);
    auto s = alignedFloats(N2 + 2);
    // The inverse transforms are unnormalised: their 1/N is folded into the response.
    auto transform = [&](const float* d, int64_t start, int64_t n, int size, RealFft& fft,
                         float* re, float* im, int bins) {
        std::memset(t.get(), 0, sizeof(float) * static_cast<size_t>(size));
        for (int64_t i = 0; i < n; ++i) t[i] = static_cast<float>(d[start + i] * scale / size);
        fft.forward(t.get(), s.get());
        split(s.get(), re, im, bins);
    };
    for (int c = 0; c < k->irChannels; ++c) {
        const float* d = b->channel(c);
        k->hre.push_back(alignedFloats(hsz));
        k->himg.push_back(alignedFloats(hsz));
        for (int p = 0; p < k->headParts; ++p) {
            const int64_t start = static_cast<int64_t>(p) * B;
            transform(d, start, std::min<int64_t>(B, b->length() - start), N, k->fft,
                      k->hre.back().get() + static_cast<size_t>(p) * BINS,
                      k->himg.back().get() + static_cast<size_t>(p) * BINS, BINS);
        }
        k->tre.push_back(alignedFloats(tsz));
        k->tim.push_back(alignedFloats(tsz));
        for (int p = 0; p < k->tailParts; ++p) {
            const int64_t start = L + static_cast<int64_t>(p) * L;
            transform(d, start, std::min<int64_t>(L, b->length() - start), N2, *k->fft2,
                      k->tre.back().get() + static_cast<size_t>(p) * BINS2,
                      k->tim.back().get() + static_cast<size_t>(p) * BINS2, BINS2);
        }
    }
    for (int c = 0; c < 2; ++c) {
        k->xre[c] = alignedFloats(hsz);
        k->xim[c] = alignedFloats(hsz);
        k->prev[c] = alignedFloats(B);
        k->txre[c] = alignedFloats(tsz);
        k->txim[c] = alignedFloats(tsz);
        k->tin[c] = alignedFloats(N2);
        k->tacc[c][0] = alignedFloats(BINS2);
        k->tacc[c][1] = alignedFloats(BINS2);
        k->tout[c] = alignedFloats(L);
    }
    k->accRe = alignedFloats(BINS);
    k->accIm = alignedFloats(BINS);
    k->time = alignedFloats(N);
    k->spec = alignedFloats(N + 2);
    k->time2 = alignedFloats(N2);
    k->spec2 = alignedFloats(N2 + 2);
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
    k->tailQuanta = silentIn ? k->tailQuanta - 1 : k->headParts + (k->tailParts + 2) * HEAD_PARTS;
    const int lines = (inCh >= 2) ? 2 : 1;
    // Head: the newest quantum of each line into its delay line.
    const int P = k->headParts;
    k->pos = (k->pos + 1) % P;
    const size_t slot = static_cast<size_t>(k->pos) * BINS;
    for (int c = 0; c < lines; ++c) {
        const float* cur = silentIn ? nullptr : in.channel(c);
        float* t = k->time.get();
        float* prev = k->prev[c].get();
        std::memcpy(t, prev, sizeof(float) * B);
        if (cur)
            std::memcpy(t + B, cur, sizeof(float) * B);
        else
            std::memset(t + B, 0, sizeof(float) * B);
        std::memcpy(prev, t + B, sizeof(float) * B);
        k->fft.forward(t, k->spec.get());
        split(k->spec.get(), k->xre[c].get() + slot, k->xim[c].get() + slot, BINS);
        if (k->tailParts > 0) std::memcpy(k->tin[c].get() + L + k->q * B, t + B, sizeof(float) * B);
    }
    for (int oc = 0; oc < outCh; ++oc) {
        const int line = lines == 2 ? oc : 0;
        const int ir = k->irChannels == 2 ? oc : 0;
        float* ar = k->accRe.get();
        float* ai = k->accIm.get();
        std::memset(ar, 0, sizeof(float) * BINS);
        std::memset(ai, 0, sizeof(float) * BINS);
        for (int p = 0; p < P; ++p) {
            int xs = k->pos - p;
            if (xs < 0) xs += P;
            mac(ar, ai, k->xre[line].get() + static_cast<size_t>(xs) * BINS,
                k->xim[line].get() + static_cast<size_t>(xs) * BINS,
                k->hre[static_cast<size_t>(ir)].get() + static_cast<size_t>(p) * BINS,
                k->himg[static_cast<size_t>(ir)].get() + static_cast<size_t>(p) * BINS, BINS);
        }
        float* s = k->spec.get();
        for (int j = 0; j < BINS; ++j) {
            s[2 * j] = ar[j];
            s[2 * j + 1] = ai[j];
        }
        k->fft.inverse(s, k->time.get());
        float* y = out.channel(oc);
        std::memcpy(y, k->time.get() + B, sizeof(float) * B);
        if (k->tailParts > 0) {
            const float* tail = k->tout[oc].get() + k->q * B;
            for (int i = 0; i < B; ++i) y[i] += tail[i];
        }
    }
    if (k->tailParts > 0) {
        const int T = k->tailParts;
        // This quantum's slice of the older tail terms (partitions 1..T-1) of the next block.
        const int per = (T - 1 + HEAD_PARTS - 1) / HEAD_PARTS;
        const int j0 = 1 + k->q * per;
        const int j1 = std::min(T, j0 + per);
        for (int oc = 0; oc < outCh; ++oc) {
            const int line = lines == 2 ? oc : 0;
            const int ir = k->irChannels == 2 ? oc : 0;
            for (int j = j0; j < j1; ++j) {
                // The next block will sit at slot tpos + 1; partition j pairs with j blocks before.
                int xs = k->tpos + 1 - j;
                while (xs < 0) xs += T;
                xs %= T;
                mac(k->tacc[oc][0].get(), k->tacc[oc][1].get(),
                    k->txre[line].get() + static_cast<size_t>(xs) * BINS2,
                    k->txim[line].get() + static_cast<size_t>(xs) * BINS2,
                    k->tre[static_cast<size_t>(ir)].get() + static_cast<size_t>(j) * BINS2,
                    k->tim[static_cast<size_t>(ir)].get() + static_cast<size_t>(j) * BINS2, BINS2);
            }
        }
        if (++k->q == HEAD_PARTS) {
            // A tail block is complete: transform it, add its own term, and play the result
            // over the next L frames.
            k->q = 0;
            k->tpos = (k->tpos + 1) % T;
            const size_t ts = static_cast<size_t>(k->tpos) * BINS2;
            for (int c = 0; c < lines; ++c) {
                k->fft2->forward(k->tin[c].get(), k->spec2.get());
                split(k->spec2.get(), k->txre[c].get() + ts, k->txim[c].get() + ts, BINS2);
                std::memmove(k->tin[c].get(), k->tin[c].get() + L, sizeof(float) * L);
            }
            for (int oc = 0; oc < outCh; ++oc) {
                const int line = lines == 2 ? oc : 0;
                const int ir = k->irChannels == 2 ? oc : 0;
                float* ar = k->tacc[oc][0].get();
                float* ai = k->tacc[oc][1].get();
                mac(ar, ai, k->txre[line].get() + ts, k->txim[line].get() + ts,
                    k->tre[static_cast<size_t>(ir)].get(), k->tim[static_cast<size_t>(ir)].get(), BINS2);
                float* s = k->spec2.get();
                for (int j = 0; j < BINS2; ++j) {
                    s[2 * j] = ar[j];
                    s[2 * j + 1] = ai[j];
                }
                k->fft2->inverse(s, k->time2.get());
                std::memcpy(k->tout[oc].get(), k->time2.get() + L, sizeof(float) * L);
                std::memset(ar, 0, sizeof(float) * BINS2);
                std::memset(ai, 0, sizeof(float) * BINS2);
            }
        }
    }
    out.setAudible();
}

} // namespace sv
