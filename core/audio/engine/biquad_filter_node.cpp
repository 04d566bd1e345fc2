// Biquad: coefficients per quantum when the parameters hold still, per sample when they move.
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/vector_clones.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sv {

BiquadCoefficients biquadCoefficients(BiquadType type, double sampleRate, double frequency,
                                      double Qv, double gainDb) {
    const double nyq = sampleRate / 2;
    const double f0 = std::clamp(frequency, 0.0, nyq);
    const double w0 = 2 * std::numbers::pi * f0 / sampleRate;
    const double A = std::pow(10.0, gainDb / 40);
    const double c = std::cos(w0);
    const double s = std::sin(w0);
    const double aQ = s / (2 * Qv);
    const double aQdB = s / (2 * std::pow(10.0, Qv / 20));
    const double aS = s / 2 * std::sqrt((A + 1 / A) * (1 / 1.0 - 1) + 2);
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case BiquadType::Lowpass:
        b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2;
        a0 = 1 + aQdB; a1 = -2 * c; a2 = 1 - aQdB;
        break;
    case BiquadType::Highpass:
        b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2;
        a0 = 1 + aQdB; a1 = -2 * c; a2 = 1 - aQdB;
        break;
    case BiquadType::Bandpass:
        b0 = aQ; b1 = 0; b2 = -aQ;
        a0 = 1 + aQ; a1 = -2 * c; a2 = 1 - aQ;
        break;
    case BiquadType::Notch:
        b0 = 1; b1 = -2 * c; b2 = 1;
        a0 = 1 + aQ; a1 = -2 * c; a2 = 1 - aQ;
        break;
    case BiquadType::Allpass:
        b0 = 1 - aQ; b1 = -2 * c; b2 = 1 + aQ;
        a0 = 1 + aQ; a1 = -2 * c; a2 = 1 - aQ;
        break;
    case BiquadType::Peaking:
        b0 = 1 + aQ * A; b1 = -2 * c; b2 = 1 - aQ * A;
        a0 = 1 + aQ / A; a1 = -2 * c; a2 = 1 - aQ / A;
        break;
    case BiquadType::Lowshelf: {
        const double r = 2 * aS * std::sqrt(A);
        b0 = A * ((A + 1) - (A - 1) * c + r);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - r);
        a0 = (A + 1) + (A - 1) * c + r;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - r;
        break;
    }
    case BiquadType::Highshelf: {
        const double r = 2 * aS * std::sqrt(A);
        b0 = A * ((A + 1) + (A - 1) * c + r);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - r);
        a0 = (A + 1) - (A - 1) * c + r;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - r;
        break;
    }
    }
    BiquadCoefficients k;
    // Degenerate settings (Q of 0 for the Q-based types) would divide by zero: pass through.
    if (!std::isfinite(a0) || a0 == 0 || !std::isfinite(b0 / a0) || !std::isfinite(a1 / a0) ||
        !std::isfinite(a2 / a0)) {
        if (type == BiquadType::Bandpass) k.b0 = 0;
        return k;
    }
    k.b0 = b0 / a0;
    k.b1 = b1 / a0;
    k.b2 = b2 / a0;
    k.a1 = a1 / a0;
    k.a2 = a2 / a0;
    return k;
}

namespace {

// The coefficient kernels below are cloned for wider vector units; products are never fused
// into multiply-adds, so every clone computes the same values as the plain build.

// sin and cos of x in [0, pi] to about 1e-9 (Taylor series around pi/2), for coefficients
// that change every sample.
inline void sinCos0Pi(double x, double& s, double& c) {
    const double y = x - std::numbers::pi / 2; // |y| <= pi/2
    const double y2 = y * y;
    // cos(y) and sin(y) to degree 16/17
    const double cy = 1 + y2 * (-1.0 / 2 + y2 * (1.0 / 24 + y2 * (-1.0 / 720 + y2 * (1.0 / 40320 + y2 * (-1.0 / 3628800 + y2 * (1.0 / 479001600 + y2 * (-1.0 / 87178291200.0 + y2 * (1.0 / 20922789888000.0))))))));
    const double sy = y * (1 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880 + y2 * (-1.0 / 39916800 + y2 * (1.0 / 6227020800.0 + y2 * (-1.0 / 1307674368000.0 + y2 * (1.0 / 355687428096000.0)))))))));
    s = cy;  // sin(y + pi/2)
    c = -sy; // cos(y + pi/2)
}

// Lowpass or highpass coefficients for every sample's frequency with Q fixed (only w0 moves),
// in plain loops over arrays that the compiler vectorises (wider where the CPU allows).
SV_VECTOR_CLONES void sweptLowHigh(bool low, const double* fr, double rate, double qdBInv, double* b0,
                                   double* b1, double* a1, double* a2) {
    const double nyq = rate / 2;
    const double w = 2 * std::numbers::pi / rate;
    alignas(32) double sn[RENDER_QUANTUM], cs[RENDER_QUANTUM];
    for (int i = 0; i < RENDER_QUANTUM; ++i)
        sinCos0Pi(w * std::min(std::max(fr[i], 0.0), nyq), sn[i], cs[i]);
    // Multiplying by +-1 is exact: 1 + sc * cos is 1 - cos (lowpass) or 1 + cos (highpass).
    const double sc = low ? -1.0 : 1.0;
    const double sb1 = low ? 1.0 : -1.0;
    for (int i = 0; i < RENDER_QUANTUM; ++i) {
        const double alpha = sn[i] * 0.5 * qdBInv;
        const double a0inv = 1 / (1 + alpha);
        const double bb = 1 + sc * cs[i];
        b0[i] = 0.5 * bb * a0inv;
        b1[i] = sb1 * bb * a0inv;
        a1[i] = -2 * cs[i] * a0inv;
        a2[i] = (1 - alpha) * a0inv;
    }
}

// One channel through the filter for a quantum; z1, z2 are the transposed-direct-form-II state
// in and out. Coefficients are per sample (Moving) or the first entries.
//
// The same filter (the state holds exactly these terms) runs as
//   y[k] = ff[k] - A2[k] y[k-2] - A1[k] y[k-1],
//   ff[k] = b0[k]x[k] + b1[k-1]x[k-1] + b2[k-2]x[k-2], A1[k] = a1[k-1], A2[k] = a2[k-2],
// with the incoming state folded into ff[0] and ff[1]. Samples go in pairs, the second
// expanded so that both depend only on the two before the pair: the sample-to-sample
// dependency costs one multiply and two adds per pair, and everything else vectorises.
template <bool Moving>
[[gnu::always_inline]] inline void runBiquad(const float* x, float* y, double& z1, double& z2,
                                             const double* b0, const double* b1, const double* b2,
                                             const double* a1, const double* a2) {
    auto at = [](const double* p, int i) { return Moving ? p[i] : p[0]; };
    constexpr int N = RENDER_QUANTUM;
    alignas(32) double ff[N], yd[N];
    alignas(32) double G[N / 2], P[N / 2], R[N / 2];
    ff[0] = at(b0, 0) * double(x[0]) + z1;
    ff[1] = at(b0, 1) * double(x[1]) + at(b1, 0) * double(x[0]) + z2;
    for (int k = 2; k < N; ++k)
        ff[k] = at(b0, k) * double(x[k]) + at(b1, k - 1) * double(x[k - 1]) +
                at(b2, k - 2) * double(x[k - 2]);
    // The first pair has nothing before it (A1[0] = A2[0] = A2[1] = 0).
    yd[0] = ff[0];
    yd[1] = ff[1] - at(a1, 0) * ff[0];
    for (int p = 1; p < N / 2; ++p) {
        const int k = 2 * p;
        G[p] = ff[k + 1] - at(a1, k) * ff[k];
        P[p] = at(a1, k) * at(a2, k - 2);
        R[p] = at(a1, k) * at(a1, k - 1) - at(a2, k - 1);
    }
    double u = yd[0], v = yd[1]; // y[k-2], y[k-1]
    for (int p = 1; p < N / 2; ++p) {
        const int k = 2 * p;
        const double y0 = (ff[k] - at(a2, k - 2) * u) - at(a1, k - 1) * v;
        const double y1 = (G[p] + P[p] * u) + R[p] * v;
        yd[k] = y0;
        yd[k + 1] = y1;
        u = y0;
        v = y1;
    }
    constexpr int L = N - 1;
    const double s2prev = at(b2, L - 1) * double(x[L - 1]) - at(a2, L - 1) * yd[L - 1];
    z1 = at(b1, L) * double(x[L]) - at(a1, L) * yd[L] + s2prev;
    z2 = at(b2, L) * double(x[L]) - at(a2, L) * yd[L];
    for (int i = 0; i < N; ++i) y[i] = static_cast<float>(yd[i]);
}

// The two forms above as cloned kernels: only the recursion is serial, the rest vectorises.
SV_VECTOR_CLONES void runMoving(const float* x, float* y, double& z1, double& z2, const double* b0,
                                const double* b1, const double* b2, const double* a1, const double* a2) {
    runBiquad<true>(x, y, z1, z2, b0, b1, b2, a1, a2);
}

SV_VECTOR_CLONES void runStill(const float* x, float* y, double& z1, double& z2,
                               const BiquadCoefficients& k) {
    runBiquad<false>(x, y, z1, z2, &k.b0, &k.b1, &k.b2, &k.a1, &k.a2);
}

} // namespace

BiquadFilterNode::BiquadFilterNode(Context& ctx, const BiquadFilterOptions& o)
    : AudioNode(ctx, 1, 1, o.channels),
      frequency(*this, "frequency", 350, 0, static_cast<float>(ctx.sampleRate() / 2)),
      detune(*this, "detune", 0, -153600, 153600),
      Q(*this, "Q", 1, -3.4028235e38f, 3.4028235e38f),
      gain(*this, "gain", 0, -3.4028235e38f, 1541), type_(o.type), renderType_(o.type) {
    frequency.setValue(o.frequency);
    detune.setValue(o.detune);
    Q.setValue(o.Q);
    gain.setValue(o.gain);
}

void BiquadFilterNode::setType(BiquadType t) {
    type_ = t;
    sendCommand(OP_TYPE, static_cast<int>(t));
}

Garbage* BiquadFilterNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_TYPE) {
        renderType_ = static_cast<BiquadType>(static_cast<int>(a));
        lastF_ = -1;
        return ptr;
    }
    return AudioNode::applyCommand(op, a, b, ptr);
}

void BiquadFilterNode::getFrequencyResponse(std::span<const float> hz, std::span<float> mag,
                                            std::span<float> phase) const {
    const double rate = ctx_ ? ctx_->sampleRate() : 48000;
    double f = frequency.value();
    const double dt = detune.value();
    if (dt != 0) f *= std::exp2(dt / 1200);
    const BiquadCoefficients k = biquadCoefficients(type_, rate, f, Q.value(), gain.value());
    const size_t n = std::min({hz.size(), mag.size(), phase.size()});
    for (size_t i = 0; i < n; ++i) {
        const double x = hz[i];
        if (!(x >= 0 && x <= rate / 2)) {
            mag[i] = std::nanf("");
            phase[i] = std::nanf("");
            continue;
        }
        const double w = 2 * std::numbers::pi * x / rate;
        const std::complex<double> z1 = std::polar(1.0, -w);
        const std::complex<double> z2 = z1 * z1;
        const std::complex<double> h = (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2);
        mag[i] = static_cast<float>(std::abs(h));
        phase[i] = static_cast<float>(std::arg(h));
    }
}

void BiquadFilterNode::process(RenderState& rs) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    if (in.silent() && !ringing_) {
        out.setChannels(in.channels());
        out.setSilent();
        return;
    }
    frequency.compute(rs);
    detune.compute(rs);
    Q.compute(rs);
    gain.compute(rs);
    const int ch = std::min(in.channels(), 2);
    out.setChannels(ch);
    bool still = frequency.constant() && detune.constant() && Q.constant() && gain.constant();
    // A frequency that moves less than the recompute threshold over the whole quantum keeps
    // the coefficients in use (the per-sample loop would not change them either).
    bool hold = false;
    if (!still && detune.constant() && Q.constant() && gain.constant() && lastF_ > 0 &&
        Q.first() == lastQ_ && gain.first() == lastG_) {
        const float* fv = frequency.values();
        const double m = detune.first() != 0 ? std::exp2(detune.first() / 1200.0) : 1.0;
        const double tol = 5e-5 * lastF_;
        auto near = [&](float f) { return std::abs(f * m - lastF_) <= tol; };
        // The ends decide it in a sweep; the scan runs only when they are within reach.
        if (near(fv[0]) && near(fv[RENDER_QUANTUM - 1])) {
            float lo = fv[0], hi = fv[0];
            for (int i = 1; i < RENDER_QUANTUM; ++i) {
                lo = std::min(lo, fv[i]);
                hi = std::max(hi, fv[i]);
            }
            hold = near(lo) && near(hi);
        }
        still = hold;
    }
    const float* src[2];
    const bool silentIn = in.silent();
    static const float zeros[RENDER_QUANTUM] = {};
    for (int c = 0; c < ch; ++c) src[c] = silentIn ? zeros : in.channel(c);
    const bool fast = !still && Q.constant() && gain.constant() &&
                      (renderType_ == BiquadType::Lowpass || renderType_ == BiquadType::Highpass);
    if (still) {
        double f = frequency.first();
        if (detune.first() != 0) f *= std::exp2(detune.first() / 1200.0);
        if (!hold && (f != lastF_ || Q.first() != lastQ_ || gain.first() != lastG_)) {
            last_ = biquadCoefficients(renderType_, rs.rate, f, Q.first(), gain.first());
            lastF_ = f;
            lastQ_ = Q.first();
            lastG_ = gain.first();
        }
        const BiquadCoefficients& k = last_;
        for (int c = 0; c < ch; ++c)
            runStill(src[c], out.channel(c), z1_[c], z2_[c], k);
    } else if (fast) {
        // Lowpass/highpass whose frequency moves: exact coefficients for every sample.
        const float* fv = frequency.values();
        const float* dv = detune.values();
        alignas(32) double cb0[RENDER_QUANTUM], cb1[RENDER_QUANTUM], ca1[RENDER_QUANTUM],
            ca2[RENDER_QUANTUM];
        alignas(32) double fr[RENDER_QUANTUM];
        if (detune.constant()) {
            const double m = dv[0] != 0 ? std::exp2(dv[0] / 1200.0) : 1.0;
            for (int i = 0; i < RENDER_QUANTUM; ++i) fr[i] = fv[frequency.constant() ? 0 : i] * m;
        } else {
            for (int i = 0; i < RENDER_QUANTUM; ++i)
                fr[i] = fv[frequency.constant() ? 0 : i] * std::exp2(dv[i] / 1200.0);
        }
        if (Q.first() != sweptQ_) {
            sweptQ_ = Q.first();
            sweptQdBInv_ = 1 / std::pow(10.0, sweptQ_ / 20);
        }
        sweptLowHigh(renderType_ == BiquadType::Lowpass, fr, rs.rate, sweptQdBInv_, cb0, cb1, ca1, ca2);
        // b2 equals b0 for these types.
        for (int c = 0; c < ch; ++c)
            runMoving(src[c], out.channel(c), z1_[c], z2_[c], cb0, cb1, cb0, ca1, ca2);
        const int l = RENDER_QUANTUM - 1;
        last_ = BiquadCoefficients{cb0[l], cb1[l], cb0[l], ca1[l], ca2[l]};
        lastF_ = fr[l];
        lastQ_ = Q.first();
        lastG_ = gain.first();
    } else {
        const float* fv = frequency.values();
        const float* dv = detune.values();
        const float* qv = Q.values();
        const float* gv = gain.values();
        double z1[2] = {z1_[0], z1_[1]}, z2[2] = {z2_[0], z2_[1]};
        // Kept in locals so the loop holds them in registers.
        BiquadCoefficients k = last_;
        double lf = lastF_, lq = lastQ_, lg = lastG_;
        float* y0 = out.channel(0);
        float* y1 = ch > 1 ? out.channel(1) : nullptr;
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            double f = frequency.constant() ? fv[0] : fv[i];
            if (!detune.constant() || dv[0] != 0) {
                const float d = detune.constant() ? dv[0] : dv[i];
                if (d != 0) f *= std::exp2(d / 1200.0);
            }
            const double q = Q.constant() ? qv[0] : qv[i];
            const double g = gain.constant() ? gv[0] : gv[i];
            // A frequency within 5e-5 of the last (0.09 cents) keeps its coefficients.
            if (std::abs(f - lf) > 5e-5 * lf || q != lq || g != lg) {
                k = biquadCoefficients(renderType_, rs.rate, f, q, g);
                lf = f;
                lq = q;
                lg = g;
            }
            {
                const double xi = src[0][i];
                const double yi = k.b0 * xi + z1[0];
                z1[0] = k.b1 * xi - k.a1 * yi + z2[0];
                z2[0] = k.b2 * xi - k.a2 * yi;
                y0[i] = static_cast<float>(yi);
            }
            if (y1) {
                const double xi = src[1][i];
                const double yi = k.b0 * xi + z1[1];
                z1[1] = k.b1 * xi - k.a1 * yi + z2[1];
                z2[1] = k.b2 * xi - k.a2 * yi;
                y1[i] = static_cast<float>(yi);
            }
        }
        for (int c = 0; c < 2; ++c) {
            z1_[c] = z1[c];
            z2_[c] = z2[c];
        }
        last_ = k;
        lastF_ = lf;
        lastQ_ = lq;
        lastG_ = lg;
    }
    out.setAudible();
    if (silentIn) {
        float peak = 0;
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < RENDER_QUANTUM; ++i) peak = std::max(peak, std::abs(out.channel(c)[i]));
        // The tail ends once it falls below -140 dB.
        const bool quiet = peak < 1e-7f && std::abs(z1_[0]) < 1e-7 && std::abs(z1_[1]) < 1e-7;
        if (quiet) {
            ringing_ = false;
            z1_[0] = z1_[1] = z2_[0] = z2_[1] = 0;
            out.setSilent();
        }
    } else {
        ringing_ = true;
    }
}

} // namespace sv
