// Look-ahead brickwall limiter "cb-lim".
#include "core/audio/processors/brickwall_limiter.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

void Lim::prepare(double sampleRate, const Options&) {
    sr_ = sampleRate;
    // The look-ahead is 5 ms rounded to whole samples and never less than one; at 48 kHz that is
    // 240 samples, and the output is delayed by the same amount.
    L_ = std::max(1, static_cast<int>(std::lround(0.005 * sr_)));
    // Each falling step covers 1 - exp(-4/L) of the gap to the target, so after L samples about
    // exp(-4), under 2 %, of the gap remains; the clamp in process catches what is left.
    attack_ = 1 - std::exp(-4.0 / L_);
    left_.assign(L_ + 1, 0);
    right_.assign(L_ + 1, 0);
    target_.assign(L_ + 1, 1);
    minIdx_.assign(L_ + 1, 0);
    minVal_.assign(L_ + 1, 1);
    reset();
}

void Lim::reset() {
    std::fill(left_.begin(), left_.end(), 0);
    std::fill(right_.begin(), right_.end(), 0);
    std::fill(target_.begin(), target_.end(), 1);
    write_ = 0;
    minHead_ = minCount_ = 0;
    serial_ = 0;
    g_ = 1;
    lowest_ = 1;
    blocks_ = 0;
    reports.clear();
    releaseSec_ = -1;
}

bool Lim::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    const double release = b.params[RELEASE].first();
    // The release coefficient is recomputed only when the parameter changes; releaseSec_ starts at
    // -1 after reset, so the first block always computes it.
    if (release != releaseSec_) {
        releaseSec_ = release;
        releaseCoef_ = std::exp(-1 / (std::max(0.005, release) * sr_));
    }
    const double c = std::pow(10.0, b.params[CEILING].first() / 20);
    const bool on = b.params[ON].first() >= 0.5;
    const int size = L_ + 1;
    const float* xl = in.connected() ? in.channel(0) : nullptr;
    const float* xr = in.connected() ? in.channel(1) : nullptr;
    float* yl = out.data[0];
    float* yr = out.channels > 1 ? out.data[1] : nullptr;

    for (int i = 0; i < n; ++i) {
        // Invalid samples count as silence so they cannot poison the gain or reach the output.
        double l = xl ? xl[i] : 0.0, r = xr ? xr[i] : 0.0;
        if (!std::isfinite(l)) l = 0;
        if (!std::isfinite(r)) r = 0;
        const double peak = std::max(std::abs(l), std::abs(r));
        // The target brings the louder channel of this frame down to the ceiling. With the default
        // -1 dB, c is about 0.891, and a peak of 1.2 gives a target of about 0.743.
        const double target = on && peak > c ? c / peak : 1.0;
        left_[write_] = l;
        right_[write_] = r;
        target_[write_] = target;

        // Sliding minimum over the last L + 1 targets.
        while (minCount_ > 0 && minVal_[(minHead_ + minCount_ - 1) % size] >= target)
            --minCount_;
        // The loop above dropped tail entries whose targets were at or above the new one, since
        // they can never be the minimum again. This keeps the deque's values increasing from head
        // to tail, so its head holds the minimum.
        minIdx_[(minHead_ + minCount_) % size] = serial_;
        minVal_[(minHead_ + minCount_) % size] = target;
        ++minCount_;
        // The head expires once its serial is size or more samples old, which keeps the window at
        // the last L + 1 targets.
        while (minIdx_[minHead_] <= serial_ - size) {
            minHead_ = (minHead_ + 1) % size;
            --minCount_;
        }
        const double m = minVal_[minHead_];
        ++serial_;

        // A falling gain moves toward the window minimum by the attack fraction. A rising gain
        // recovers toward it through the release coefficient.
        if (m < g_)
            g_ += (m - g_) * attack_;
        else
            g_ = m + (g_ - m) * releaseCoef_;
        lowest_ = std::min(lowest_, g_);

        // The slot after write_ holds the frame written L samples ago. Every target from that
        // frame up to now is inside the window, so its peak has been seen for the whole
        // look-ahead. The slot is overwritten on the next pass.
        const int oldest = (write_ + 1) % size;
        double ol = left_[oldest] * g_, orr = right_[oldest] * g_;
        if (on) {
            ol = std::clamp(ol, -c, c);
            orr = std::clamp(orr, -c, c);
        }
        yl[i] = static_cast<float>(ol);
        if (yr) yr[i] = static_cast<float>(orr);
        write_ = oldest;
    }
    for (int ch = 2; ch < out.channels; ++ch)
        std::copy_n(out.data[1], n, out.data[ch]);

    // After REPORT_BLOCKS blocks, the lowest gain since the last report is posted and the tracker
    // starts again at unity.
    if (++blocks_ >= REPORT_BLOCKS) {
        blocks_ = 0;
        reports.post({lowest_});
        lowest_ = 1;
    }
    return true;
}

} // namespace sv
