// Loudness and true-peak meter "cb-loud".
#include "core/audio/processors/loudness_meter.hpp"

#include <algorithm>

namespace sv {

void Loud::prepare(double sampleRate, const Options&) {
    sr_ = sampleRate;
    // A step is 100 ms, so at 48 kHz that is 4800 frames, or 37.5 blocks of 128.
    hop_ = std::max(1, static_cast<int>(std::lround(0.1 * sr_)));
    gating_.assign(MAX_GATING, 0);
    reset();
}

// Clears the measurements but keeps hist_, so a RESET command leaves the peak interpolator's
// history intact. Only reset clears it and drops a pending report.
void Loud::clearHistory() {
    acc_ = 0;
    frames_ = 0;
    ring_.fill(0);
    ringCount_ = ringPos_ = 0;
    gatingCount_ = gatingPos_ = 0;
    blockPeak_ = maxPeak_ = 0;
    sinceClear_ = 0;
}

void Loud::reset() {
    clearHistory();
    for (auto& h : hist_)
        h.fill(0);
    reports.clear();
}

void Loud::command(int op) {
    if (op == RESET) clearHistory();
}

void Loud::endStep() {
    // frames_ is at least hop_ here, so the division is defined.
    ring_[ringPos_] = acc_ / frames_;
    ringPos_ = (ringPos_ + 1) % 30;
    ringCount_ = std::min(30, ringCount_ + 1);
    acc_ = 0;
    frames_ = 0;

    Report r;
    // Momentary loudness is the mean of the newest 4 steps (400 ms) and feeds the gating history.
    // Once that history is full, the oldest block is overwritten.
    if (ringCount_ >= 4) {
        double sum = 0;
        for (int k = 1; k <= 4; ++k)
            sum += ring_[(ringPos_ - k + 30) % 30];
        const double mean4 = sum / 4;
        r.m = lufs(mean4);
        gating_[gatingPos_] = mean4;
        gatingPos_ = (gatingPos_ + 1) % MAX_GATING;
        gatingCount_ = std::min(MAX_GATING, gatingCount_ + 1);
    }
    // Short-term loudness needs all 30 steps, or 3 s.
    if (ringCount_ >= 30) {
        double sum = 0;
        for (double v : ring_)
            sum += v;
        r.s = lufs(sum / 30);
    }
    // The ring's order does not matter to the gate.
    r.i = gatedLoudness(std::span<const double>(gating_.data(), gatingCount_));
    r.tp = peakDb(maxPeak_);
    r.pk = peakDb(blockPeak_);
    blockPeak_ = 0;
    reports.post(r);
}

bool Loud::process(const Block& b) {
    // Input 0 is squared here without filtering. Input 1 feeds only the peak.
    const AudioIn kw = b.inputs.size() > 0 ? b.inputs[0] : AudioIn{};
    const AudioIn raw = b.inputs.size() > 1 ? b.inputs[1] : AudioIn{};
    const int kwChans = std::min(kw.channels, 2);
    const int rawChans = std::min(raw.channels, 2);
    for (int i = 0; i < b.frames; ++i) {
        double e = 0;
        for (int c = 0; c < kwChans; ++c) {
            const double y = kw.data[c][i];
            e += y * y;
        }
        // A non-finite energy is dropped, but its frame still counts toward the step.
        if (std::isfinite(e)) acc_ += e;
        // The history runs on across a reset, but only samples heard since count for the peak.
        ++sinceClear_;
        for (int c = 0; c < rawChans; ++c) {
            auto& h = hist_[c];
            const double x = raw.data[c][i];
            if (!std::isfinite(x)) continue;
            h = {h[1], h[2], h[3], x};
            // The peak takes h[2], one sample behind the newest. It needs 2 samples since the last
            // clear, and the cubic points need 3.
            double p = sinceClear_ >= 2 ? std::abs(h[2]) : 0.0;
            if (sinceClear_ >= 3)
                for (double t : {0.25, 0.5, 0.75})
                    p = std::max(p, std::abs(catmullRom(h[0], h[1], h[2], h[3], t)));
            blockPeak_ = std::max(blockPeak_, p);
            maxPeak_ = std::max(maxPeak_, p);
        }
        if (++frames_ >= hop_) endStep();
    }
    return true;
}

} // namespace sv
