// Kaiser-windowed sinc low-pass for decimating by four.
#include "core/audio/processors/decimator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

namespace {

// Passes to 0.4 of the output rate and stops about 90 dB down from 0.5 of it, so what lies above
// the output's Nyquist frequency no longer folds into the band below it.
struct Taps {
    std::array<float, Decimator::TAPS> v{};
    Taps() {
        constexpr double CUTOFF = 0.45 / Decimator::FACTOR; // cycles per oversampled frame
        constexpr double BETA = 9;
        const double centre = (Decimator::TAPS - 1) / 2.0;
        const double norm = std::cyl_bessel_i(0.0, BETA);
        double sum = 0;
        for (int i = 0; i < Decimator::TAPS; ++i) {
            const double t = i - centre;
            const double sinc =
                2 * CUTOFF *
                (t == 0 ? 1
                        : std::sin(2 * std::numbers::pi * CUTOFF * t) / (2 * std::numbers::pi * CUTOFF * t));
            const double r = t / centre;
            const double w = std::cyl_bessel_i(0.0, BETA * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
            v[static_cast<size_t>(i)] = static_cast<float>(sinc * w);
            sum += sinc * w;
        }
        for (float& x : v)
            x = static_cast<float>(x / sum); // unity gain at DC
    }
};

// Built once at start-up, before any render thread runs.
const Taps TAPS_TABLE;

} // namespace

Decimator::Decimator() {
    reset();
}

void Decimator::reset(float v) {
    hist_.fill(v);
    pos_ = 0;
}

float Decimator::output() const {
    // hist_[pos_] is the oldest sample; the taps are symmetric, so their order does not matter.
    float acc = 0;
    for (int i = 0; i < TAPS; ++i)
        acc += TAPS_TABLE.v[static_cast<size_t>(i)] * hist_[static_cast<size_t>((pos_ + i) & (TAPS - 1))];
    return acc;
}

} // namespace sv
