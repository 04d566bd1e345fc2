// Character filter "cb-vcf".
#include "core/audio/processors/vcf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

// Any "model" string other than "ms20" or "acid", a missing or non-string "model", or a non-object
// document all give SVF.
Vcf::Options Vcf::Options::fromJson(const Json& j) {
    Options o;
    if (!j.is_object()) return o;
    if (auto it = j.find("model"); it != j.end() && it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        o.model = s == "ms20" ? MS20 : s == "acid" ? ACID : SVF;
    }
    return o;
}

void Vcf::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    model_ = options.model;
    reset();
}

// Clears the end and silence tracking, drops the cached coefficient so the next constant block
// computes it afresh, and zeroes both channels' filter states.
void Vcf::reset() {
    ended_ = heard_ = false;
    silentFrames_ = unconnectedFrames_ = 0;
    haveG_ = false;
    g_ = gLast_ = 0;
    for (auto& s : z_)
        s.fill(0);
}

// The filter runs at twice the sample rate, so the prewarp divides by 2 * sr_. The cutoff is
// clamped to 10 Hz up to 0.45 of that doubled rate. For example, with sr_ 48000, cutoff 1000 and
// detune 1200, fc is 2000 and the result is tan(pi * 2000 / 96000), about 0.0655; the acid model
// first multiplies fc by 0.5774.
double Vcf::coef(double cutoff, double detune) const {
    const double ks = model_ == ACID ? 0.5774 : 1.0;
    const double fc = clampNum(cutoff * std::exp2(detune / 1200) * ks, 10.0, 0.45 * 2 * sr_);
    return std::tan(std::numbers::pi * fc / (2 * sr_));
}

double Vcf::tick(State& z, double x, double g, double r, double morph, double drive, double dg,
                 double fthDg) {
    // Dividing by fth(dg) keeps an input of 1 at 1 whatever the drive, so the drive changes the
    // curve rather than the level of a full-scale input.
    const double xin = drive > 0 ? fth(x * dg) / fthDg : x;
    double sum = 0;
    switch (model_) {
    case SVF: {
        const double R = r;
        // den solves the zero-delay loop. The morph crossfades linearly: 0 gives lowpass, 0.5
        // gives band (2R * bp), 1 gives highpass; 0.25 is half each of lowpass and band.
        const double den = 1 / (1 + 2 * R * g + g * g);
        for (int s = 0; s < 2; ++s) {
            const double hp = (xin - (2 * R + g) * z[0] - z[1]) * den;
            const double w1 = g * hp;
            const double bp = w1 + z[0];
            // Only the first integrator's stored state passes through fth; the 0.25 and 4 scale
            // that input and output.
            z[0] = 4 * fth((bp + w1) * 0.25);
            const double w2 = g * bp;
            const double lp = w2 + z[1];
            z[1] = lp + w2;
            const double bn = 2 * R * bp;
            sum += morph < 0.5 ? lp * (1 - 2 * morph) + bn * 2 * morph
                               : bn * (2 - 2 * morph) + hp * (2 * morph - 1);
        }
        break;
    }
    case MS20: {
        const double G = g / (1 + g);
        const double K = 1.65 * r;
        // alpha resolves the instantaneous feedback through the second and third stages. K is 1.65
        // * res, so at res 0 alpha is 1 and no feedback is applied.
        const double alpha = 1 / (1 - K * G + K * G * G);
        for (int s = 0; s < 2; ++s) {
            const double v = (xin - z[0]) * G;
            const double y1 = v + z[0];
            z[0] = y1 + v;
            const double S = z[1] * (K - K * G) / (1 + g) - z[2] / (1 + g);
            const double u = fth(alpha * (y1 + S) * (1 + 2 * drive));
            const double w2 = (u - z[1]) * G;
            const double y2 = w2 + z[1];
            z[1] = y2 + w2;
            const double w3 = (K * y2 - z[2]) * G;
            const double l3 = w3 + z[2];
            z[2] = l3 + w3;
            // The second stage's own output: scaling by K and back would silence the filter
            // at zero resonance.
            sum += y2;
        }
        break;
    }
    case ACID: {
        const double G = g / (1 + g);
        const double k = 6.6 * r;
        const double G3 = G * G * G;
        for (int s = 0; s < 2; ++s) {
            const double S = (1 - G) * (G * G * z[0] + G * z[1] + z[2]);
            // The division by 1 + k * G^3 solves the zero-delay loop around the three stages. k is
            // 6.6 * res, so res 1 gives k = 6.6, and the output is scaled by 1 + 0.12k = 1.792.
            double a = fth(1.2 * (xin - k * S) / (1 + k * G3));
            for (int st = 0; st < 3; ++st) {
                const double v = (a - z[st]) * G;
                const double y = v + z[st];
                z[st] = y + v;
                a = y;
            }
            sum += a * (1 + 0.12 * k);
        }
        break;
    }
    }
    // Each model adds the outputs of its two sub-steps, so halving gives their average.
    return sum * 0.5;
}

bool Vcf::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    // Once ended, every block is silent and answers false until reset().
    if (ended_) {
        silence(out, n);
        return false;
    }
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    if (!in.connected()) {
        silence(out, n);
        unconnectedFrames_ += n;
        // A quarter second without input ends the processor; at 48000 Hz that is 12000 frames.
        if (unconnectedFrames_ >= 0.25 * sr_) ended_ = true;
        return !ended_;
    }
    unconnectedFrames_ = 0;

    bool sound = false;
    const float* first = in.data[0];
    // Only every fourth sample of the first channel is checked, so sound lying only on other
    // samples or channels counts as silence here.
    for (int i = 0; i < n; i += 4)
        if (first[i] != 0.0f) {
            sound = true;
            break;
        }
    if (sound) {
        heard_ = true;
        silentFrames_ = 0;
    } else if (!heard_) {
        silence(out, n);
        return true;
    } else {
        silentFrames_ += n;
        // After sound, three seconds of silence ends the processor.
        if (silentFrames_ >= 3 * sr_) {
            silence(out, n);
            ended_ = true;
            return false;
        }
    }

    // Coefficients for the block: once when cutoff and detune are constant, else exact at every
    // fourth frame (and the last) and linear in between, continuing from the previous block.
    const ParamIn& cutoff = b.params[CUTOFF];
    const ParamIn& detune = b.params[DETUNE];
    const bool gConstant = cutoff.constant() && detune.constant();
    if (gConstant) {
        if (!haveG_ || cutoff.first() != gCutoff_ || detune.first() != gDetune_) {
            gCutoff_ = cutoff.first();
            gDetune_ = detune.first();
            g_ = coef(gCutoff_, gDetune_);
            haveG_ = true;
        }
        gLast_ = g_;
    } else {
        // The ramp starts from the previous block's g if that block was constant, else from the
        // exact value at frame 0.
        double prevG = haveG_ ? gLast_ : coef(cutoff[0], detune[0]);
        int prevI = -1;
        for (int i = 0; i < n; ++i) {
            // Exact values fall on frames 3, 7, 11 and so on, and on the last frame. For n = 6,
            // frames 0 to 3 ramp from prevG to g3 in quarters, and frames 4 and 5 ramp from g3 to
            // g5 in halves.
            if (i % 4 != 3 && i != n - 1) continue;
            const double gi = coef(cutoff[i], detune[i]);
            for (int k = prevI + 1; k <= i; ++k)
                gFrame_[k] = prevG + (gi - prevG) * (k - prevI) / (i - prevI);
            prevG = gi;
            prevI = i;
        }
        gLast_ = prevG;
        haveG_ = false; // a later constant block recomputes its own value
    }

    const ParamIn& res = b.params[RES];
    const ParamIn& morph = b.params[MORPH];
    const double drive = b.params[DRIVE].first();
    const double dg = 1 + 4 * drive;
    const double fthDg = fth(dg);
    // The svf damps with 1 / 40^res; the other models take res as it is.
    auto resonance = [this](double v) { return model_ == SVF ? 1 / std::pow(40.0, v) : v; };
    // For the svf, res 1 becomes R = 1/40 = 0.025; this value is used when res is constant over
    // the block.
    const double r0 = resonance(res.first());
    const bool mono = in.channels == 1;
    const int chans = std::min(out.channels, 2);
    // A mono input runs only channel 0's filter, and the loop below copies that output to the
    // other outputs.
    for (int c = 0; c < (mono ? 1 : chans); ++c) {
        const float* x = in.channel(c);
        float* y = out.data[c];
        State& z = z_[c];
        for (int i = 0; i < n; ++i) {
            const double g = gConstant ? g_ : gFrame_[i];
            const double r = res.constant() ? r0 : resonance(res[i]);
            y[i] = static_cast<float>(tick(z, x[i], g, r, morph[i], drive, dg, fthDg));
        }
    }
    if (mono)
        for (int c = 1; c < out.channels; ++c)
            std::copy_n(out.data[0], n, out.data[c]);
    return true;
}

} // namespace sv
