// Phaser "cb-phaser".
#include "core/audio/processors/phaser.hpp"

#include "core/audio/engine/biquad_filter_node.hpp"

#include <cmath>
#include <numbers>

namespace sv {

// Runs up to eight all-pass stages per channel whose frequencies follow a sine LFO, feeding each
// channel's last stage output back into its first stage on the next sample. prepare stores the
// rate and calls reset, which zeroes the LFO phase, the filter states and the feedback memory.
// process reads each parameter once per block from its first value and rebuilds the coefficients,
// shared by both channels, every COEF_EVERY frames.
void Phaser::prepare(double sampleRate, const Options&) {
    sr_ = sampleRate;
    reset();
}

void Phaser::reset() {
    lfo_ = 0;
    for (auto& z : z1_)
        z.fill(0);
    for (auto& z : z2_)
        z.fill(0);
    last_.fill(0);
}

bool Phaser::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    const int stages = static_cast<int>(clampNum(std::lround(b.params[STAGES].first()), 1, MAX_STAGES));
    const double rate = clampNum(b.params[RATE].first(), 0.01, 20);
    const double depth = clampNum(b.params[DEPTH].first(), 0, 1);
    const double center = clampNum(b.params[CENTER].first(), 20, 12000);
    const double fb = clampNum(b.params[FEEDBACK].first(), -0.95, 0.95);
    const double nyquist = sr_ / 2;
    const int chans = std::min(out.channels, 2);
    for (int i = 0; i < n; ++i) {
        if (i % COEF_EVERY == 0) {
            const double sweep = std::sin(2 * std::numbers::pi * lfo_) * center * 0.85 * depth;
            for (int s = 0; s < stages; ++s) {
                // Stages are spaced 25% apart. At center 900, stage 2 sits at 1350 Hz before the
                // sweep, and each frequency is kept between 1 Hz and Nyquist.
                const double f = clampNum(center * (1 + 0.25 * s) + sweep, 1, nyquist);
                const BiquadCoefficients k = biquadCoefficients(BiquadType::Allpass, sr_, f, Q, 0);
                b0_[s] = k.b0, b1_[s] = k.b1, a1_[s] = k.a1, a2_[s] = k.a2;
            }
        }
        lfo_ += rate / sr_;
        lfo_ -= std::floor(lfo_);
        for (int c = 0; c < chans; ++c) {
            // Feedback takes the previous sample's output, so the loop has one sample of delay.
            // With no input connected, only the feedback rings.
            double x = (in.connected() ? in.channel(c)[i] : 0.0) + fb * last_[c];
            for (int s = 0; s < stages; ++s) { // transposed direct form II, b2 = 1
                const double y = b0_[s] * x + z1_[c][s];
                z1_[c][s] = b1_[s] * x - a1_[s] * y + z2_[c][s];
                z2_[c][s] = x - a2_[s] * y;
                x = y;
            }
            last_[c] = x;
            out.data[c][i] = static_cast<float>(x);
        }
    }
    return true;
}

} // namespace sv
