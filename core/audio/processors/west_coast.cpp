// West-coast voice "cb-wc".
#include "core/audio/processors/west_coast.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {
namespace {

} // namespace

WcOsc::Options WcOsc::Options::fromJson(const Json& j) {
    Options o;
    // Decay is held to at least 20 ms and release to at least 30 ms; mode is 1 when the value is
    // at least 0.5, and vel is clamped to 0..1.
    o.decay = std::max(0.02, jsonNum(j, "decay", 0.6));
    o.mode = jsonNum(j, "mode", 0) >= 0.5 ? 1 : 0;
    o.vel = std::clamp(jsonNum(j, "vel", 0.8), 0.0, 1.0);
    o.relT = std::max(0.03, jsonNum(j, "relT", 0.3));
    return o;
}

void WcOsc::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    o_ = options;
    // A velocity of 0.8 gives a peak of 0.87; velocity 0 still gives 0.35.
    peak_ = 0.35 + 0.65 * o_.vel;
    // Second-order Butterworth lowpass coefficients, used at the doubled rate, so the corner is
    // 0.21 * 2 * sr_; at 48000 Hz that is 20160 Hz.
    const double w = std::tan(0.21 * std::numbers::pi), q = std::sqrt(0.5);
    const double den = 1 + w / q + w * w;
    b0_ = w * w / den;
    b1_ = 2 * b0_;
    b2_ = b0_;
    a1_ = 2 * (w * w - 1) / den;
    a2_ = (1 - w / q + w * w) / den;
    reset();
}

void WcOsc::reset() {
    e_ = 0;
    open_ = attacking_ = fired_ = released_ = false;
    age_ = 0;
    modPh_ = carPh_ = 0;
    l1_ = l2_ = z1_ = z2_ = 0;
    prevS_ = prevOut_ = 0;
}

bool WcOsc::process(const Block& b) {
    const int n = b.frames;
    const double gate = b.params[GATE].first();
    // The gate is read only at the block's first frame, so openings and closings take effect per
    // block.
    if (!open_ && gate > 0.5) {
        open_ = attacking_ = fired_ = true;
        released_ = false;
    } else if (open_ && gate <= 0.5) {
        open_ = false;
        released_ = true;
    }
    // Dividing by 6.9 (about ln 1000) makes the envelope fall by 60 dB over the decay time; after
    // release, the shorter of decay and relT is used.
    const double tau = (released_ ? std::min(o_.decay, o_.relT) : o_.decay) / 6.9;
    const double kd = std::exp(-1 / (tau * sr_));
    // The attack is a one-pole rise with a 3 ms time constant. It aims at 1.02 * peak_ so that it
    // reaches peak_ in finite time.
    const double ka = 1 - std::exp(-1 / (0.003 * sr_));
    const double ratio = clampNum(b.params[RATIO].first(), 0.0625, 16);
    const double sr2 = 2 * sr_;
    const AudioOut& out = b.outputs[0];
    float* left = out.channels > 0 ? out.data[0] : nullptr;
    for (int i = 0; i < n; ++i) {
        // In mode 0, the attack ends at the peak and the level decays even while the gate is open;
        // in mode 1, it holds near peak_ until release.
        if (attacking_) {
            e_ += ka * (1.02 * peak_ - e_);
            if (e_ >= peak_) {
                e_ = peak_;
                if (o_.mode == 0) attacking_ = false;
            }
            if (o_.mode == 1 && released_) attacking_ = false;
        } else if (o_.mode == 1 && open_) {
            e_ += ka * (peak_ - e_);
        } else {
            e_ *= kd;
        }
        const double f =
            std::min(0.45 * sr_, clampNum(b.params[FREQUENCY][i], 1, 12000) *
                                     std::exp2(clampNum(b.params[DETUNE][i], -24000, 24000) / 1200));
        const double bright = clampNum(b.params[BRIGHT][i], 0, 1);
        const double fold = clampNum(b.params[FOLD][i], 0, 1);
        const double sym = clampNum(b.params[SYM][i], 0, 1);
        // The low-pass gate opens with the square of the envelope: e = 0.5 with bright 1 gives 40
        // + 0.25 * 14400 = 3640 Hz.
        const double fc = 40 + e_ * e_ * (400 + 14000 * bright);
        const double a = 1 - std::exp(-2 * std::numbers::pi * std::min(fc, 0.45 * sr_) / sr2);
        double fk = 1 + 7 * fold * (0.4 + 0.6 * std::min(1.0, 1.4 * e_));
        double ix = clampNum(b.params[INDEX][i], 0, 12);
        const double top = f * (1 + (ix + 1) * ratio) * fk;
        // If the estimated highest partial lies above 0.8 * sr_, the FM index and the fold gain's
        // excess over 1 shrink by the same factor; a top of 1.6 * sr_ halves both.
        if (top > 0.8 * sr_) {
            const double r = 0.8 * sr_ / top;
            ix *= r;
            fk = 1 + (fk - 1) * r;
        }
        double y2 = 0;
        // Two sub-steps at twice the rate; only the second sub-step's filter output is kept as y2.
        for (int s = 0; s < 2; ++s) {
            modPh_ += f * ratio / sr2;
            modPh_ -= std::floor(modPh_);
            const double m = std::sin(2 * std::numbers::pi * modPh_);
            carPh_ += (f + ix * f * ratio * m) / sr2;
            carPh_ -= std::floor(carPh_); // also wraps a negative step: through-zero FM
            const double c =
                std::sin(2 * std::numbers::pi * carPh_) * (1 - sym) + (1 - 4 * std::abs(carPh_ - 0.5)) * sym;
            const double y = fold > 0.001 ? std::sin(c * std::numbers::pi / 2 * fk) : c;
            l1_ += a * (y - l1_);
            l2_ += a * (l1_ - l2_);
            y2 = b0_ * l2_ + z1_;
            z1_ = b1_ * l2_ - a1_ * y2 + z2_;
            z2_ = b2_ * l2_ - a2_ * y2;
        }
        const double sOut = y2 * e_ * 1.6;
        // A one-pole DC blocker (pole at 0.995) after the envelope gain.
        const double o = sOut - prevS_ + 0.995 * prevOut_;
        prevS_ = sOut;
        prevOut_ = o;
        if (left) left[i] = static_cast<float>(o);
    }
    // Mono voice: the first channel is copied to every other channel.
    for (int c = 1; c < out.channels; ++c)
        std::copy_n(left, n, out.data[c]);
    age_ += n / sr_;
    // The voice ends only when it has sounded, more than 20 ms have passed, the attack is over and
    // the envelope is below 2e-5; in mode 1, the gate must also have been released.
    if (fired_ && age_ > 0.02 && !attacking_ && e_ < 0.00002 && (o_.mode == 0 || released_)) return false;
    return true;
}

} // namespace sv
