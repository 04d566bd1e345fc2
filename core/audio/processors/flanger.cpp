// Flanger "cb-flanger".
#include "core/audio/processors/flanger.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

void Flanger::prepare(double sampleRate, const Options&) {
    sr_ = sampleRate;
    // The ring is the smallest power of two of at least 1024 covering MAX_DELAY plus four. At 48
    // kHz the need is 2404, giving 4096.
    const int need = static_cast<int>(std::ceil(MAX_DELAY * sr_)) + 4;
    size_ = 1024;
    while (size_ < need)
        size_ *= 2;
    for (auto& r : ring_)
        r.assign(static_cast<size_t>(size_), 0.0f);
    reset();
}

void Flanger::reset() {
    for (auto& r : ring_)
        std::fill(r.begin(), r.end(), 0.0f);
    write_ = 0;
    lfo_ = 0;
}

bool Flanger::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    const double rate = clampNum(b.params[RATE].first(), 0.01, 20);
    const double depth = clampNum(b.params[DEPTH].first(), 0, 1);
    const double base = clampNum(b.params[DELAY].first(), 0.5, 15) / 1000 * sr_; // samples
    const double fb = clampNum(b.params[FEEDBACK].first(), -0.95, 0.95);
    const int mask = size_ - 1;
    const double maxD = MAX_DELAY * sr_;
    const int chans = std::min(out.channels, 2);
    for (int i = 0; i < n; ++i) {
        // Triangle from 0, rising: 0 -> 1 -> -1 -> 0 over one cycle.
        const double tri = lfo_ < 0.25 ? 4 * lfo_ : lfo_ < 0.75 ? 2 - 4 * lfo_ : 4 * lfo_ - 4;
        lfo_ += rate / sr_;
        lfo_ -= std::floor(lfo_);
        // Full depth swings the delay from 0.1 to 1.9 times the base; for example, 3 ms at 48 kHz
        // is 144 samples. The result is kept within one sample and MAX_DELAY.
        const double d = std::clamp(base * (1 + 0.9 * depth * tri), 1.0, maxD);
        const double rp = write_ - d;
        const double fl = std::floor(rp);
        const double frac = rp - fl;
        // The read point can be negative. With a power-of-two size, masking the integer part wraps
        // it into the ring.
        const int i0 = static_cast<int>(fl) & mask;
        const int i1 = (i0 + 1) & mask;
        // Both rings are always fed, even when the output has fewer channels. The read happens
        // before the write at the same frame, so a one-sample delay still reads the previous
        // frame.
        for (int c = 0; c < 2; ++c) {
            float* ring = ring_[c].data();
            const double y = ring[i0] * (1 - frac) + ring[i1] * frac;
            const double x = in.connected() ? in.channel(c)[i] : 0.0;
            // Feedback goes into the ring, so the swept delay recirculates. Negative feedback
            // inverts each pass.
            ring[write_] = static_cast<float>(x + fb * y);
            if (c < chans) out.data[c][i] = static_cast<float>(y);
        }
        write_ = (write_ + 1) & mask;
    }
    return true;
}

} // namespace sv
