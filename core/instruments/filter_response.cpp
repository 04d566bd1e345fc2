// Response curves from the filters' own formulas: W3C biquads, the ladder and comb models, and
// three summed band-passes for the formant filter.
#include "core/instruments/filter_response.hpp"

#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/processors/filter_curve.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sv {

namespace {
using cplx = std::complex<double>;
// The curve is drawn at a fixed rate, not at the rate of any running context, so it looks the same
// everywhere.
constexpr double DISPLAY_RATE = 48000;

// Formant frequencies (Hz) of A, E, I, O, U.
constexpr double VOWEL_FORMANTS[5][3] = {
    {800, 1150, 2900}, {400, 1600, 2700}, {270, 2300, 3000}, {450, 800, 2830}, {325, 700, 2530}};

// The biquad transfer function is evaluated at z⁻¹ = e^(−j2πf/rate); for f = 12 kHz at 48 kHz, z⁻¹
// = −j.
cplx biquadAt(BiquadType t, double cutoff, double q, double f) {
    const auto c = biquadCoefficients(t, DISPLAY_RATE, cutoff, q, 0);
    const cplx z1 = std::polar(1.0, -2 * std::numbers::pi * f / DISPLAY_RATE);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

double biquadMag(BiquadType t, double cutoff, double res, int slope, double f) {
    // A 24 dB slope is drawn as two equal biquads in series at 0.7 × the resonance, so its
    // magnitude is the square of one stage.
    if (slope == 24) return std::pow(std::abs(biquadAt(t, cutoff, 0.7 * res, f)), 2);
    return std::abs(biquadAt(t, cutoff, res, f));
}

// Unknown type names draw as a lowpass.
BiquadType biquadType(const std::string& type) {
    if (type == "highpass") return BiquadType::Highpass;
    if (type == "bandpass") return BiquadType::Bandpass;
    if (type == "notch") return BiquadType::Notch;
    return BiquadType::Lowpass;
}

Ladder::Mode ladderMode(const std::string& m) {
    if (m == "lp12") return Ladder::LP12;
    if (m == "hp") return Ladder::HP;
    if (m == "bp") return Ladder::BP;
    return Ladder::LP24;
}

double formantMag(const Filter& flt, double f) {
    const double s = clamp(flt.vowel, 0, 1) * 4;
    const int i = std::min(3, static_cast<int>(std::floor(s)));
    const double frac = s - i;
    static constexpr double GAINS[3] = {1, 0.7, 0.35};
    cplx sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double fk = VOWEL_FORMANTS[i][k] * (1 - frac) + VOWEL_FORMANTS[i + 1][k] * frac;
        // Formants move with the cutoff: at 1000 they are the table's values, at 2000 an octave
        // higher, always kept within 20 Hz..19 kHz.
        const double hz = clamp(fk * flt.cutoff / 1000, 20, 19000);
        // The bands are summed as complex values, so where they overlap their phases can reinforce
        // or cancel, as in the summed filter.
        sum += 2.5 * GAINS[k] * biquadAt(BiquadType::Bandpass, hz, 4 + 0.8 * flt.res, f);
    }
    return std::abs(sum);
}

double magnitude(const Filter& flt, double f, bool engineReady) {
    const std::string& t = flt.type;
    if (t == "ladder") {
        // Without the engine the ladder plays as a 24 dB lowpass biquad, so that is what is drawn.
        if (!engineReady) return biquadMag(BiquadType::Lowpass, flt.cutoff, flt.res, 24, f);
        return ladderCurve(ladderMode(flt.lmode), flt.cutoff, flt.res, f);
    }
    if (t == "acid") return ladderCurve(Ladder::LP24, flt.cutoff, flt.res, f);
    if (t == "svf") {
        // The morph is split into thirds: below 0.33 lowpass, below 0.67 bandpass, above that
        // highpass.
        const BiquadType bt = flt.morph < 0.33 ? BiquadType::Lowpass
                              : flt.morph < 0.67 ? BiquadType::Bandpass
                                                 : BiquadType::Highpass;
        return biquadMag(bt, flt.cutoff, flt.res, 12, f);
    }
    if (t == "ms20") return biquadMag(BiquadType::Lowpass, flt.cutoff, 1.4 * flt.res, 12, f);
    if (t == "formant") return formantMag(flt, f);
    if (t == "comb") return combCurve(flt.cutoff, flt.res, f);
    return biquadMag(biquadType(t), flt.cutoff, flt.res, flt.slope, f);
}
} // namespace

// Example: width 300 gives 150 points, and any width under 128 gives the minimum of 64.
int curvePoints(int width) { return std::max(64, width / 2); }

double curveFrequency(int i, int n) {
    // Point i lies at 20 × 1000^(i/(n−1)) Hz, so the middle of three points is about 632 Hz. A
    // single point sits at 20 Hz.
    return CURVE_LOW_HZ * std::pow(CURVE_HIGH_HZ / CURVE_LOW_HZ, n > 1 ? static_cast<double>(i) / (n - 1) : 0);
}

std::vector<double> filterResponseDb(const Filter& f, int n, bool engineReady) {
    // A negative count gives an empty curve.
    std::vector<double> out(static_cast<size_t>(std::max(0, n)));
    for (int i = 0; i < n; ++i) {
        const double m = magnitude(f, curveFrequency(i, n), engineReady);
        // Zero, tiny or non-finite magnitudes map to 20 dB below the bottom of the scale, so the
        // curve leaves the view there instead of hitting −∞.
        out[static_cast<size_t>(i)] = std::isfinite(m) && m > 1e-9 ? 20 * std::log10(m) : CURVE_BOTTOM_DB - 20;
    }
    return out;
}

} // namespace sv
