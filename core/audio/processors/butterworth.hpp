// Butterworth low-pass as a cascade of biquads: an anti-alias filter before a stage that reads
// its input faster than it was written.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sv {

template <int SECTIONS> class ButterworthLowpass {
  public:
    // Order 2 x SECTIONS at cutoff fc (Hz); the state is kept, so a moving cutoff glides.
    void design(double fc, double sampleRate) {
        const double w = 2 * std::numbers::pi * std::min(fc, 0.49 * sampleRate) / sampleRate;
        const double cw = std::cos(w), sw = std::sin(w);
        for (int k = 0; k < SECTIONS; ++k) {
            const double q = 1 / (2 * std::cos((2 * k + 1) * std::numbers::pi / (4 * SECTIONS)));
            const double alpha = sw / (2 * q);
            const double a0 = 1 + alpha;
            Section& s = sec_[static_cast<size_t>(k)];
            s.b0 = (1 - cw) / 2 / a0;
            s.b1 = (1 - cw) / a0;
            s.b2 = s.b0;
            s.a1 = -2 * cw / a0;
            s.a2 = (1 - alpha) / a0;
        }
    }
    void clear() {
        for (Section& s : sec_)
            s.z1 = s.z2 = 0;
    }
    double tick(double x) {
        for (Section& s : sec_) {
            const double y = s.b0 * x + s.z1;
            s.z1 = s.b1 * x - s.a1 * y + s.z2;
            s.z2 = s.b2 * x - s.a2 * y;
            x = y;
        }
        return x;
    }

  private:
    struct Section {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };
    std::array<Section, SECTIONS> sec_{};
};

} // namespace sv
