// The filters of the unified voice processor, one stereo state each: the biquad (one or two
// sections), the four-pole ladder and the SVF / MS-20 / acid character filters. Coefficients are
// recomputed only on real changes.
#pragma once

#include "core/audio/processors/kernel_io.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace sv {

// Direct-form-I sections with coefficients kept until the cutoff moves by more than 0.2 %, Q
// changes or 16 frames have passed.
struct UBiquad {
    int type = 0;   // lowpass 0, highpass 1, bandpass 2, notch 3
    int stages = 1; // 2 for the 24 dB slope
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double lastFc = -1, lastQ = -1e30;
    int since = 0;
    double z[2][2][4] = {}; // stage, channel: x1 x2 y1 y2
    // 2 * 10^(q / 20) for the lowpass and highpass resonance, for the q it was computed for.
    double qdB2 = 2, qdBFor = std::numeric_limits<double>::quiet_NaN();

    void reset() {
        lastFc = -1;
        lastQ = -1e30;
        qdBFor = std::numeric_limits<double>::quiet_NaN();
        since = 0;
        for (auto& s : z)
            for (auto& c : s)
                for (double& v : c)
                    v = 0;
    }

    void coefficients(double fc, double q, double sr) {
        const double w0 = 2 * std::numbers::pi * std::min(std::max(fc, 1.0), 0.499 * sr) / sr;
        const double cw = std::cos(w0), sw = std::sin(w0);
        double alpha, n0, n1, n2;
        // Only the cutoff moves under an envelope: the power waits for a new q.
        if (type != 2 && type != 3 && !(q == qdBFor)) {
            qdB2 = 2 * std::pow(10.0, q / 20);
            qdBFor = q;
        }
        switch (type) {
        case 1:
            alpha = sw / qdB2;
            n0 = (1 + cw) / 2, n1 = -(1 + cw), n2 = (1 + cw) / 2;
            break;
        case 2:
            alpha = sw / (2 * std::max(0.0001, q));
            n0 = alpha, n1 = 0, n2 = -alpha;
            break;
        case 3:
            alpha = sw / (2 * std::max(0.0001, q));
            n0 = 1, n1 = -2 * cw, n2 = 1;
            break;
        default:
            alpha = sw / qdB2;
            n0 = (1 - cw) / 2, n1 = 1 - cw, n2 = (1 - cw) / 2;
            break;
        }
        const double inv = 1 / (1 + alpha);
        b0 = n0 * inv, b1 = n1 * inv, b2 = n2 * inv;
        a1 = -2 * cw * inv, a2 = (1 - alpha) * inv;
    }

    // Called once per frame before tick().
    void update(double fc, double q, double sr) {
        if (since >= 16 || q != lastQ || std::abs(fc - lastFc) > 0.002 * lastFc) {
            coefficients(fc, q, sr);
            lastFc = fc;
            lastQ = q;
            since = 0;
        }
        ++since;
    }

    double tick(int ch, double x) {
        for (int s = 0; s < stages; ++s) {
            double* w = z[s][ch];
            const double y = b0 * x + b1 * w[0] + b2 * w[1] - a1 * w[2] - a2 * w[3];
            w[1] = w[0], w[0] = x, w[3] = w[2], w[2] = y;
            x = y;
        }
        return x;
    }
};

// tanh through one exponential (the library's tanh goes through expm1, twice the cost); the
// absolute error stays below 1e-15.
inline double utanh(double x) {
    if (x > 20) return 1;
    if (x < -20) return -1;
    if (std::abs(x) < 1e-5) return x;
    return 1 - 2 / (std::exp(2 * x) + 1);
}

// The transistor ladder at twice the rate, its coefficient kept while the cutoff moves by at
// most 0.05 %.
struct ULadder {
    int mode = 0; // lp24 0, lp12 1, hp 2, bp 3
    double G = 0, lastFc = -1;
    double z[2][4] = {};

    void reset() {
        lastFc = -1;
        for (auto& c : z)
            for (double& v : c)
                v = 0;
    }

    void update(double fc, double sr) {
        fc = clampNum(fc, 10.0, 0.45 * 2 * sr);
        if (lastFc > 0 && !(std::abs(fc - lastFc) > 0.0005 * lastFc)) return;
        const double g = std::tan(std::numbers::pi * fc / (2 * sr));
        G = g / (1 + g);
        lastFc = fc;
    }

    // xin: the driven input; k = 4.1 x resonance.
    double tick(int ch, double xin, double k) {
        double* s = z[ch];
        const double G2 = G * G, G3 = G2 * G, G4 = G2 * G2;
        const double den = 1 / (1 + k * G4);
        double sum = 0;
        for (int step = 0; step < 2; ++step) {
            const double S = (1 - G) * (G3 * s[0] + G2 * s[1] + G * s[2] + s[3]);
            const double u = utanh((xin - k * S) * den);
            double a = u, ys[4];
            for (int st = 0; st < 4; ++st) {
                const double v = (a - s[st]) * G;
                ys[st] = v + s[st];
                s[st] = ys[st] + v;
                a = ys[st];
            }
            switch (mode) {
            case 1:
                sum += ys[1];
                break;
            case 2:
                sum += u - 4 * ys[0] + 6 * ys[1] - 4 * ys[2] + ys[3];
                break;
            case 3:
                sum += 2 * (ys[1] - 2 * ys[2] + ys[3]);
                break;
            default:
                sum += ys[3];
                break;
            }
        }
        return sum * 0.5 * (1 + 0.22 * k);
    }
};

// SVF with low/band/high morph, MS-20 and acid, at twice the rate. The saturators use the same
// rational tanh as the per-voice filter processor, so both engines bend the signal alike.
struct UCharacter {
    int model = 0; // svf 0, ms20 1, acid 2
    double g = 0, lastFc = -1;
    double lastRes = -1, damping = 1; // svf: 1 / 40^res, kept while res holds
    double z[2][4] = {};

    void reset() {
        lastFc = -1;
        lastRes = -1;
        for (auto& c : z)
            for (double& v : c)
                v = 0;
    }

    void update(double fc, double res, double sr) {
        fc = clampNum(fc * (model == 2 ? 0.5774 : 1.0), 10.0, 0.45 * 2 * sr);
        if (lastFc < 0 || std::abs(fc - lastFc) > 0.0005 * lastFc) {
            g = std::tan(std::numbers::pi * fc / (2 * sr));
            lastFc = fc;
        }
        if (model == 0 && res != lastRes) {
            damping = 1 / std::pow(40.0, res);
            lastRes = res;
        }
    }

    double tick(int ch, double xin, double res, double morph, double drive) {
        double* s = z[ch];
        double sum = 0;
        switch (model) {
        case 0: {
            const double R = damping;
            const double den = 1 / (1 + 2 * R * g + g * g);
            for (int step = 0; step < 2; ++step) {
                const double hp = (xin - (2 * R + g) * s[0] - s[1]) * den;
                const double w1 = g * hp;
                const double bp = w1 + s[0];
                s[0] = 4 * fth((bp + w1) * 0.25);
                const double w2 = g * bp;
                const double lp = w2 + s[1];
                s[1] = lp + w2;
                const double bn = 2 * R * bp;
                sum += morph < 0.5 ? lp * (1 - 2 * morph) + bn * 2 * morph
                                   : bn * (2 - 2 * morph) + hp * (2 * morph - 1);
            }
            break;
        }
        case 1: {
            const double G = g / (1 + g);
            const double K = 1.65 * res;
            const double alpha = 1 / (1 - K * G + K * G * G);
            for (int step = 0; step < 2; ++step) {
                const double v = (xin - s[0]) * G;
                const double y1 = v + s[0];
                s[0] = y1 + v;
                const double S = s[1] * (K - K * G) / (1 + g) - s[2] / (1 + g);
                const double u = fth(alpha * (y1 + S) * (1 + 2 * drive));
                const double w2 = (u - s[1]) * G;
                const double y2 = w2 + s[1];
                s[1] = y2 + w2;
                const double w3 = (K * y2 - s[2]) * G;
                const double l3 = w3 + s[2];
                s[2] = l3 + w3;
                // The second stage's own output, so the filter still passes sound at zero
                // resonance.
                sum += y2;
            }
            break;
        }
        default: {
            const double G = g / (1 + g);
            const double k = 6.6 * res;
            const double G3 = G * G * G;
            for (int step = 0; step < 2; ++step) {
                const double S = (1 - G) * (G * G * s[0] + G * s[1] + s[2]);
                double a = fth(1.2 * (xin - k * S) / (1 + k * G3));
                for (int st = 0; st < 3; ++st) {
                    const double v = (a - s[st]) * G;
                    const double y = v + s[st];
                    s[st] = y + v;
                    a = y;
                }
                sum += a * (1 + 0.12 * k);
            }
            break;
        }
        }
        return sum * 0.5;
    }
};

} // namespace sv
