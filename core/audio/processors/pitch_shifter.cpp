// Pitch shifter "cb-shift".
#include "core/audio/processors/pitch_shifter.hpp"

#include <cmath>
#include <numbers>

namespace sv {

// Shifts pitch by reading a circular buffer through two taps half a window apart. Each tap's delay
// changes at a rate set by the shift, and each is faded by a sin² window, so the two weights
// always sum to 1. prepare stores the rate and calls reset, which clears the rings, the phase and
// the anti-alias filters. process redesigns the low-pass whenever an upward shift changes and
// filters the input before it is stored.
void Shift::prepare(double sampleRate, const Options&) {
    sr_ = sampleRate;
    reset();
}

void Shift::reset() {
    for (auto& r : ring_)
        r.fill(0.0f);
    write_ = 0;
    phase_ = 0;
    for (auto& f : antiAlias_)
        f.clear();
    antiAliasFor_ = 0;
}

bool Shift::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    const double semis = clampNum(b.params[SHIFT].first(), -24, 24);
    // Each sample, a tap's delay shrinks by WINDOW·step = ratio - 1 samples, so it reads at the
    // shifted speed. At +12 semitones, step is 1/2400.
    const double step = (std::exp2(semis / 12) - 1) / WINDOW;
    constexpr int MASK = SIZE - 1;
    const int chans = std::min(out.channels, 2);
    const bool up = semis > 0.01;
    if (up && semis != antiAliasFor_) {
        if (antiAliasFor_ == 0)
            for (auto& f : antiAlias_)
                f.clear();
        // The cutoff is 90% of Nyquist divided by the pitch ratio: +12 at 48 kHz gives 10.8 kHz.
        // Filter state is cleared only when the filters come back into use.
        for (auto& f : antiAlias_)
            f.design(0.9 * (sr_ / 2) / std::exp2(semis / 12), sr_);
    }
    antiAliasFor_ = up ? semis : 0;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float x = in.connected() ? in.channel(c)[i] : 0.0f;
            ring_[c][write_] = up ? static_cast<float>(antiAlias_[c].tick(x)) : x;
        }
        double acc[2] = {0, 0};
        for (int t = 0; t < 2; ++t) {
            double ph = phase_ + 0.5 * t;
            if (ph >= 1) ph -= 1;
            // At most WINDOW + 4 samples back, so a tap never reaches data not yet written.
            const double rp = write_ - ((1 - ph) * WINDOW + 4);
            const double fl = std::floor(rp);
            const double frac = rp - fl;
            const int i0 = static_cast<int>(fl) & MASK;
            const int i1 = (i0 + 1) & MASK;
            const double s = std::sin(std::numbers::pi * ph);
            const double w = s * s;
            for (int c = 0; c < chans; ++c)
                acc[c] += w * (ring_[c][i0] * (1 - frac) + ring_[c][i1] * frac);
        }
        for (int c = 0; c < chans; ++c)
            out.data[c][i] = static_cast<float>(acc[c]);
        write_ = (write_ + 1) & MASK;
        phase_ += step;
        phase_ -= std::floor(phase_);
    }
    return true;
}

} // namespace sv
