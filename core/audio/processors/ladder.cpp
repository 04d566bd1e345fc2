// Four-pole transistor-ladder filter "cb-ladder".
#include "core/audio/processors/ladder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

Ladder::Options Ladder::Options::fromJson(const Json& j) {
    Options o;
    if (!j.is_object()) return o;
    // A mode comes only from a number in 0..3, truncated toward zero (2.7 gives HP). Anything
    // else, NaN included, keeps LP24.
    if (auto it = j.find("mode"); it != j.end() && it->is_number()) {
        const double m = it->get<double>();
        if (m >= 0 && m <= 3) o.mode = static_cast<Mode>(static_cast<int>(m));
    }
    return o;
}

void Ladder::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    mode_ = options.mode;
    reset();
}

void Ladder::reset() {
    // Clearing haveCoef_ makes the next block compute G afresh instead of comparing against an old
    // cutoff.
    haveCoef_ = false;
    G_ = 0;
    for (auto& s : z_)
        s.fill(0);
}

void Ladder::updateCoef(double cutoff, double detune) {
    if (haveCoef_) {
        if (cutoff == coefCutoff_ && detune == coefDetune_) return;
        // Relative cutoff change plus detune in units of 1730 cents. 1000 to 1000.4 Hz gives
        // 0.0004 and is skipped, while 1000 to 1001 Hz gives 0.001 and recomputes. A NaN change
        // also keeps the old G.
        const double change = std::abs(cutoff - coefCutoff_) / cutoff + std::abs(detune - coefDetune_) / 1730;
        if (!(change > 0.0005)) return;
    }
    // The ladder runs at twice the sample rate, so the cutoff is clamped to between 10 Hz and 45 %
    // of that doubled rate before prewarping. G = g/(1+g) is the trapezoidal one-pole gain.
    const double fc = clampNum(cutoff * std::exp2(detune / 1200), 10.0, 0.45 * 2 * sr_);
    const double g = std::tan(std::numbers::pi * fc / (2 * sr_));
    G_ = g / (1 + g);
    coefCutoff_ = cutoff;
    coefDetune_ = detune;
    haveCoef_ = true;
}

bool Ladder::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    if (!in.connected()) {
        silence(out, n);
        return true;
    }
    const ParamIn& cutoff = b.params[CUTOFF];
    const ParamIn& detune = b.params[DETUNE];
    const ParamIn& res = b.params[RES];
    const double drive = b.params[DRIVE].first();
    const double dg = 1 + 5 * drive;
    // Drive 0 keeps unit input scale. Otherwise the input is divided by 0.9 tanh(dg) + 0.1, where
    // dg runs from 1 up to 6 at drive 1.
    const double inScale = 1 / (drive > 0 ? 0.9 * std::tanh(dg) + 0.1 : 1.0);
    // Constant cutoff and detune need one G for the block. Moving ones fill gFrame_ frame by
    // frame, still through the 0.05 % gate.
    const bool coefConstant = cutoff.constant() && detune.constant();
    if (coefConstant) {
        updateCoef(cutoff.first(), detune.first());
    } else {
        for (int i = 0; i < n; ++i) {
            updateCoef(cutoff[i], detune[i]);
            gFrame_[i] = G_;
        }
    }

    const int chans = std::min(out.channels, 2);
    for (int c = 0; c < chans; ++c) {
        const float* x = in.channel(c);
        float* y = out.data[c];
        auto& z = z_[c];
        for (int i = 0; i < n; ++i) {
            const double G = coefConstant ? G_ : gFrame_[i];
            const double G2 = G * G, G3 = G2 * G, G4 = G2 * G2;
            const double k = 4.1 * res[i];
            const double xin = std::tanh(x[i] * dg) * inScale;
            double sum = 0;
            // Each input frame is run twice with the same value for the doubled rate, and the two
            // outputs are averaged by the 0.5 below.
            for (int s = 0; s < 2; ++s) {
                // S is the part of the last stage's output that comes from the stored states
                // alone. Dividing by 1 + k G^4 solves the feedback loop without a one-sample
                // delay.
                const double S = (1 - G) * (G3 * z[0] + G2 * z[1] + G * z[2] + z[3]);
                const double u = std::tanh((xin - k * S) / (1 + k * G4));
                double a = u;
                double ys[4];
                for (int st = 0; st < 4; ++st) {
                    const double v = (a - z[st]) * G;
                    ys[st] = v + z[st];
                    z[st] = ys[st] + v;
                    a = ys[st];
                }
                switch (mode_) {
                case LP12:
                    sum += ys[1];
                    break;
                case HP:
                    // HP and BP are binomial mixes of the input and stage outputs. LP12 takes
                    // stage two, and LP24 takes stage four.
                    sum += u - 4 * ys[0] + 6 * ys[1] - 4 * ys[2] + ys[3];
                    break;
                case BP:
                    sum += 2 * (ys[1] - 2 * ys[2] + ys[3]);
                    break;
                default:
                    sum += ys[3];
                    break;
                }
            }
            y[i] = static_cast<float>(sum * 0.5 * (1 + 0.22 * k));
        }
    }
    // Output channels past the second copy the second.
    for (int c = 2; c < out.channels; ++c)
        std::copy_n(out.data[1], n, out.data[c]);
    return true;
}

} // namespace sv
