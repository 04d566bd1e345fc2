// Pre-emptive output safety cap "cb-cap".
#include "core/audio/processors/safety_cap.hpp"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

// Maps a mean square to loudness as -0.691 + 10·log10(v); the 1e-12 keeps silence finite, so v = 0
// gives about -120.7 instead of minus infinity.
double lu(double v) {
    return -0.691 + 10 * std::log10(v + 1e-12);
}

// Succeeds only for an object whose "b" and "a" are three finite numbers each, with a[0] equal to
// 1; out may be partly written on failure, which fromJson tolerates by discarding it.
bool readBiquad(const Json& j, BiquadCoefs& out) {
    if (!j.is_object()) return false;
    auto b = j.find("b"), a = j.find("a");
    if (b == j.end() || a == j.end() || !b->is_array() || !a->is_array() || b->size() != 3 || a->size() != 3)
        return false;
    for (int k = 0; k < 3; ++k) {
        if (!(*b)[k].is_number() || !(*a)[k].is_number()) return false;
        out.b[k] = (*b)[k].get<double>();
        out.a[k] = (*a)[k].get<double>();
        if (!std::isfinite(out.b[k]) || !std::isfinite(out.a[k])) return false;
    }
    return out.a[0] == 1;
}

} // namespace

// Both filters must parse or kw stays empty, and prepare then derives the coefficients from the
// sample rate.
Cap::Options Cap::Options::fromJson(const Json& j) {
    Options o;
    if (!j.is_object()) return o;
    auto kw = j.find("kw");
    if (kw == j.end() || !kw->is_object()) return o;
    KwCoefs k;
    if (kw->contains("shelf") && kw->contains("highpass") && readBiquad((*kw)["shelf"], k.shelf) &&
        readBiquad((*kw)["highpass"], k.highpass))
        o.kw = k;
    return o;
}

// At 48000 Hz: ceil(480 / 16) · 16 = 480 samples; at 44100 Hz: ceil(27.56) · 16 = 448, so the
// delay always spans whole control blocks.
int Cap::lookahead(double sr) {
    return static_cast<int>(std::ceil(0.01 * sr / CONTROL_BLOCK)) * CONTROL_BLOCK;
}

void Cap::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    D_ = std::max(CONTROL_BLOCK, lookahead(sr_));
    slowCoef_ = 1 - std::exp(-1 / (0.4 * sr_));
    // After D samples the gain has covered 1 − e^-4, about 98%, of a downward step, so it has
    // nearly settled before the delayed loud sample reaches the output.
    attack_ = 1 - std::exp(-4.0 / D_);
    release_ = 1 - std::exp(-1 / (1.5 * sr_));
    const KwCoefs k = options.kw ? *options.kw : kwCoefs(sr_);
    for (auto& w : kw_)
        w.setCoefs(k);
    sq_.assign(D_, 0);
    delayL_.assign(D_, 0);
    delayR_.assign(D_, 0);
    // One target per block still inside the delay plus the current one, so the minimum covers
    // every block that has not yet been output.
    targets_.assign(D_ / CONTROL_BLOCK + 1, 1);
    reset();
}

// Only refills buffers sized by prepare, so prepare must run first; gains restart at unity with an
// empty window.
void Cap::reset() {
    for (auto& w : kw_)
        w.clear();
    std::fill(sq_.begin(), sq_.end(), 0);
    std::fill(delayL_.begin(), delayL_.end(), 0.0f);
    std::fill(delayR_.begin(), delayR_.end(), 0.0f);
    std::fill(targets_.begin(), targets_.end(), 1);
    sqPos_ = delayPos_ = targetPos_ = inBlock_ = 0;
    winSum_ = slow_ = loudTime_ = 0;
    blockMin_ = gain_ = lowest_ = 1;
    blocks_ = 0;
    reports.clear();
}

bool Cap::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    // With no input node every sample reads as 0 and the cap outputs silence.
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    const double ceiling = b.params[CEILING].first();
    const bool on = b.params[ON].first() >= 0.5;
    const bool mono = in.channels == 1;
    const float* xl = in.connected() ? in.channel(0) : nullptr;
    const float* xr = in.connected() ? in.channel(1) : nullptr;
    float* yl = out.data[0];
    float* yr = out.channels > 1 ? out.data[1] : nullptr;
    const double blockSec = double(CONTROL_BLOCK) / sr_;

    for (int i = 0; i < n; ++i) {
        // Invalid samples are silence: they must neither pass nor poison the filters.
        float l = xl ? xl[i] : 0.0f, r = xr ? xr[i] : 0.0f;
        if (!std::isfinite(l)) l = 0;
        if (!std::isfinite(r)) r = 0;
        const double kl = kw_[0].tick(l);
        // Mono reuses the left result, so e counts the signal twice, as if it were in both
        // channels.
        const double kr = mono ? kl : kw_[1].tick(r);
        const double e = kl * kl + kr * kr;
        // The clamp stops rounding from driving the running sum below zero.
        winSum_ = std::max(0.0, winSum_ + e - sq_[sqPos_]);
        sq_[sqPos_] = e;
        if (++sqPos_ == D_) {
            // Restart the running sum from the window once per pass so rounding cannot build up
            // after a very loud passage.
            sqPos_ = 0;
            double s = 0;
            for (double v : sq_)
                s += v;
            winSum_ = s;
        }
        slow_ += (e - slow_) * slowCoef_;

        if (++inBlock_ == CONTROL_BLOCK) {
            inBlock_ = 0;
            double target = 1;
            if (on) {
                const double l10 = lu(winSum_ / D_);
                // loudTime_ grows by one block's seconds while over ceiling + 2 and shrinks twice
                // as fast otherwise, capped at 0.3 s.
                if (l10 > ceiling + 2)
                    loudTime_ = std::min(0.3, loudTime_ + blockSec);
                else
                    loudTime_ = std::max(0.0, loudTime_ - 2 * blockSec);
                // The allowance falls linearly from ceiling + 8 to ceiling as loudTime_ goes from
                // 0 to 0.15 s. With ceiling -12 and loudTime_ 0.075, it is -12 + 8·0.5 = -8.
                const double allowance = ceiling + 8 * std::max(0.0, 1 - loudTime_ / 0.15);
                // d takes the largest cut that any limit requires. With l10 = -4 and allowance -8,
                // d = -4 and target = 10^(-0.2) ≈ 0.63.
                const double d = std::min({0.0, ceiling - lu(slow_), allowance - l10});
                target = std::pow(10.0, d / 20);
            }
            targets_[targetPos_] = target;
            targetPos_ = (targetPos_ + 1) % static_cast<int>(targets_.size());
            // The minimum over the ring lets a block's cut take effect before its delayed audio is
            // output.
            blockMin_ = *std::min_element(targets_.begin(), targets_.end());
        }
        // The gain falls with the fast attack coefficient and rises with the 1.5 s release
        // coefficient.
        gain_ += (blockMin_ - gain_) * (blockMin_ < gain_ ? attack_ : release_);
        lowest_ = std::min(lowest_, gain_);

        // The slot is read before it is overwritten, so the output is the input from exactly D
        // samples earlier.
        const float dl = delayL_[delayPos_], dr = delayR_[delayPos_];
        delayL_[delayPos_] = l;
        delayR_[delayPos_] = mono ? l : r;
        delayPos_ = (delayPos_ + 1) % D_;
        yl[i] = static_cast<float>(dl * gain_);
        if (yr) yr[i] = static_cast<float>(dr * gain_);
    }
    // Channels beyond the second copy channel 1.
    for (int c = 2; c < out.channels; ++c)
        std::copy_n(out.data[1], n, out.data[c]);

    // Counts process calls: every 35th call posts the lowest gain since the last report, then
    // restarts tracking from 1.
    if (++blocks_ >= REPORT_BLOCKS) {
        blocks_ = 0;
        reports.post({lowest_});
        lowest_ = 1;
    }
    return true;
}

} // namespace sv
