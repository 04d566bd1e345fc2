// Tuned feedback comb filter "cb-comb".
#include "core/audio/processors/comb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

namespace {

// The loop holds the delay line and the damping low-pass, which adds its own phase delay at the
// tuned frequency (about damp / (1 - damp) samples low down); the line is shortened by as much so
// the loop rings at the tuned pitch whatever the damping.
double loopDelay(double sampleRate, double freq, double damp) {
    const double w = 2 * std::numbers::pi * freq / sampleRate;
    const double lag = std::atan2(damp * std::sin(w), 1 - damp * std::cos(w)) / w;
    return std::max(1.0, sampleRate / freq - lag);
}

} // namespace

void Comb::prepare(double sampleRate, const Options&) {
    sr_ = sampleRate;
    // 8192 samples cover 20 Hz only up to about 160 kHz; high-rate exports need more.
    const int need = static_cast<int>(std::ceil(sr_ / MIN_FREQ)) + 2;
    size_ = 8192;
    while (size_ < need)
        size_ *= 2;
    for (auto& r : ring_)
        r.assign(size_, 0.0f);
    reset();
}

void Comb::reset() {
    for (auto& r : ring_)
        std::fill(r.begin(), r.end(), 0.0f);
    write_ = 0;
    lp_.fill(0);
}

bool Comb::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    const ParamIn& cutoff = b.params[CUTOFF];
    const ParamIn& detune = b.params[DETUNE];
    const ParamIn& res = b.params[RES];
    const double damp = 0.15 + 0.7 * b.params[DRIVE].first();
    const bool constDelay = cutoff.constant() && detune.constant();
    for (int i = 0; i < (constDelay ? 1 : n); ++i) {
        const double f = clampNum(cutoff[i] * std::exp2(detune[i] / 1200), MIN_FREQ, sr_ / 3);
        delay_[i] = loopDelay(sr_, f, damp);
    }
    const int mask = size_ - 1;
    const int start = write_;
    int w = start;
    const int chans = std::min(out.channels, 2);
    for (int c = 0; c < chans; ++c) {
        const float* x = in.connected() ? in.channel(c) : nullptr;
        float* y = out.data[c];
        float* ring = ring_[c].data();
        double lp = lp_[c];
        w = start;
        for (int i = 0; i < n; ++i) {
            const double d = delay_[constDelay ? 0 : i];
            double rp = w - d;
            if (rp < 0) rp += size_;
            const int i0 = static_cast<int>(rp);
            const double frac = rp - i0;
            const double v = ring[i0 & mask] * (1 - frac) + ring[(i0 + 1) & mask] * frac;
            lp += (v - lp) * (1 - damp);
            const double fb = std::min(0.975, 0.84 * res[i]);
            const double s = (x ? x[i] : 0.0) + fb * lp;
            ring[w] = static_cast<float>(s);
            y[i] = static_cast<float>(0.6 * s);
            w = (w + 1) & mask;
        }
        lp_[c] = lp;
    }
    write_ = w;
    for (int c = 2; c < out.channels; ++c)
        std::copy_n(out.data[1], n, out.data[c]);
    return true;
}

} // namespace sv
