// Channel EQ curve.
#include "core/compose/sequencer/seq_eq.hpp"

#include "core/audio/fx/fx_types.hpp"

#include <cmath>
#include <complex>
#include <numbers>

namespace sv {

namespace {

// A biquad's coefficients. db evaluates H(z) at z = e^{jw}, with the magnitude floored at 1e-12 so
// that a zero of the response reads −240 dB instead of log of 0.
struct Bq {
    double b0, b1, b2, a0, a1, a2;
    double db(double f, double rate) const {
        const double w = 2 * std::numbers::pi * f / rate;
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
        const auto h = (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
        return 20 * std::log10(std::max(1e-12, std::abs(h)));
    }
};

// A = 10^(gain/40). Low-pass, high-pass and peak use q for their bandwidth, while the shelves use
// a fixed alpha. Any type other than lp, hp, peak or low yields the high shelf.
Bq make(const char* type, double f0, double q, double gain, double rate) {
    const double A = std::pow(10, gain / 40), w0 = 2 * std::numbers::pi * f0 / rate;
    const double c = std::cos(w0), s = std::sin(w0);
    const std::string t = type;
    if (t == "lp" || t == "hp") {
        const double al = s / (2 * q);
        if (t == "lp") return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al};
        return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al};
    }
    if (t == "peak") {
        const double al = s / (2 * q);
        return {1 + al * A, -2 * c, 1 - al * A, 1 + al / A, -2 * c, 1 - al / A};
    }
    const double al = s / 2 * std::sqrt(2.0), k = 2 * std::sqrt(A) * al;
    if (t == "low")
        return {A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c),
                A * ((A + 1) - (A - 1) * c - k), (A + 1) + (A - 1) * c + k,
                -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - k};
    return {A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c),
            A * ((A + 1) + (A - 1) * c - k), (A + 1) - (A - 1) * c + k,
            2 * ((A - 1) - (A + 1) * c),     (A + 1) - (A - 1) * c - k};
}

// Reads an EQ parameter from the normalised entry, or 0 when the "eq" type or the parameter cannot
// be found.
double val(const Json& e, const char* k) {
    const FxType* t = fxType("eq");
    const FxParam* p = t ? fxParam(*t, k) : nullptr;
    return p ? fxValue(fxNorm(e), *p) : 0;
}

} // namespace

// Point 0 is 20 Hz and point n−1 is 20 kHz, so n = 3 gives 20, about 632 and 20000 Hz. n ≤ 1 gives
// 20 Hz.
double sqEqFrequency(int i, int n) {
    return 20 * std::pow(1000.0, n > 1 ? double(i) / (n - 1) : 0);
}

std::vector<double> sqEqResponse(const Json& e0, int n, double rate) {
    // The type is forced to "eq" on a copy, so any entry is normalised and read as an EQ.
    Json e = e0;
    e["t"] = "eq";
    std::vector<Bq> fs;
    const double hp = val(e, "hp"), lp = val(e, "lp");
    if (hp > 20.5) fs.push_back(make("hp", hp, 0.707, 0, rate));
    fs.push_back(make("low", val(e, "lowf"), 1, val(e, "low"), rate));
    fs.push_back(make("peak", val(e, "midf"), val(e, "midq"), val(e, "mid"), rate));
    fs.push_back(make("high", val(e, "highf"), 1, val(e, "high"), rate));
    // The cuts count only away from their extremes. A low cut at 20.5 Hz or below, or a high cut
    // at 19900 Hz or above, adds no filter, which matches sqEqFlat.
    if (lp < 19900) fs.push_back(make("lp", lp, 0.707, 0, rate));
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        double db = 0;
        for (const Bq& b : fs)
            db += b.db(sqEqFrequency(i, n), rate);
        out.push_back(db);
    }
    return out;
}

// The gains are compared exactly with 0, so a gain of 0.001 dB already makes the EQ not flat.
bool sqEqFlat(const Json& e0) {
    Json e = e0;
    e["t"] = "eq";
    return val(e, "hp") <= 20.5 && val(e, "lp") >= 19900 && val(e, "low") == 0 && val(e, "mid") == 0 &&
           val(e, "high") == 0;
}

} // namespace sv
