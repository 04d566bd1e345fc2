// Display magnitudes of the ladder and comb filters.
#include "core/audio/processors/filter_curve.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sv {

double ladderCurve(Ladder::Mode mode, double cutoff, double resonance, double freq) {
    // Panel resonance 0..18 maps to feedback k of 0..4.1, capped at 4.715 (1.15 of that range).
    const double k = 4.1 * std::clamp(resonance / 18, 0.0, 1.15);
    const double x = freq / cutoff;
    const std::complex<double> p(1, x);
    // Four poles at the cutoff with feedback k. At x = 1 with k = 0, (1+j)^4 is -4, so the LP24
    // gain there is 0.25.
    const double d = std::abs(p * p * p * p + k);
    double n = 1;
    switch (mode) {
    case Ladder::LP12:
        n = std::abs(p * p);
        break;
    case Ladder::HP:
        n = x * x * x * x;
        break;
    case Ladder::BP:
        n = 2 * x * x;
        break;
    default:
        break;
    }
    // The factor 1 + 0.35k lifts the curve as resonance rises.
    return n / d * (1 + 0.35 * k);
}

double combCurve(double cutoff, double resonance, double freq) {
    const double fc = std::clamp(cutoff, 30.0, 8000.0);
    const double g = std::clamp(resonance / 24, 0.0, 0.96);
    // The feedback comb peaks at multiples of fc at 0.6 / (1 - g). At the 0.96 cap that is 15.
    return 0.6 / std::abs(1.0 - g * std::polar(1.0, -2 * std::numbers::pi * freq / fc));
}

} // namespace sv
