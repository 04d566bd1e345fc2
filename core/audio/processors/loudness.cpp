// Loudness after ITU-R BS.1770 / EBU R128, over buffers and streams.
#include "core/audio/processors/loudness.hpp"

#include <algorithm>
#include <numbers>

namespace sv {

// Each stage is designed from its analog corner frequency, gain and Q with a prewarped bilinear
// transform, so every sample rate gets its own coefficients.
KwCoefs kwCoefs(double sr) {
    KwCoefs k;
    {
        const double f0 = 1681.974450955533, G = 3.999843853973347, Q = 0.7071752369554196;
        const double K = std::tan(std::numbers::pi * f0 / sr);
        const double Vh = std::pow(10.0, G / 20);
        const double Vb = std::pow(Vh, 0.4996667741545416);
        const double a0 = 1 + K / Q + K * K;
        k.shelf.b = {(Vh + Vb * K / Q + K * K) / a0, 2 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0};
        k.shelf.a = {1, 2 * (K * K - 1) / a0, (1 - K / Q + K * K) / a0};
    }
    {
        const double f0 = 38.13547087602444, Q = 0.5003270373238773;
        const double K = std::tan(std::numbers::pi * f0 / sr);
        const double a0 = 1 + K / Q + K * K;
        k.highpass.b = {1, -2, 1};
        k.highpass.a = {1, 2 * (K * K - 1) / a0, (1 - K / Q + K * K) / a0};
    }
    return k;
}

// Two passes over the blocks. For mean squares 0.01, 0.01, 0.0001 and 0, the first keeps three
// with mean 0.0067, giving a relative gate of 0.00067. The second keeps both 0.01 blocks, giving
// lufs(0.01) = -20.691.
double gatedLoudness(std::span<const double> blocks) {
    // Gates compared on mean squares: L(v) > -70 exactly when v > 10^((-70 + 0.691) / 10).
    constexpr double ABS_GATE = 1.1724653045822981e-07;
    double sum = 0;
    long long n = 0;
    for (double v : blocks)
        if (v > ABS_GATE) sum += v, ++n;
    if (n == 0) return NEG_INF;
    // The max keeps the relative gate from ever falling below the absolute one.
    const double rel = std::max(ABS_GATE, sum / n * 0.1); // 10 LU under their loudness
    double sum2 = 0;
    long long n2 = 0;
    for (double v : blocks)
        if (v > rel) sum2 += v, ++n2;
    return n2 == 0 ? NEG_INF : lufs(sum2 / n2);
}

namespace {
// At least one frame, so no window length or hop is zero in the divisions and modulos that use
// them.
int framesOf(double seconds, double sr) {
    return std::max(1, static_cast<int>(std::lround(seconds * sr)));
}
} // namespace

namespace {
// Power series with 39 terms. The Kaiser arguments here never exceed 8, where this many terms is
// ample.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}
} // namespace

// Three phases interpolate at 1/4, 1/2 and 3/4 between samples. Since t is fractional, d is never
// an integer and the sinc never divides by zero.
OversampledPeak::OversampledPeak(int channels) : ring_(channels), pos_(channels, 0) {
    constexpr double BETA = 8;
    for (int ph = 0; ph < 3; ++ph) {
        const double t = (ph + 1) / 4.0;
        // Tap j weighs the sample at offset j - HALF + 1 from the left neighbour of the point.
        for (int j = 0; j < 2 * HALF; ++j) {
            const double d = t - (j - HALF + 1);
            const double sinc = std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
            const double r = d / HALF;
            const double w = std::abs(r) < 1 ? besselI0(BETA * std::sqrt(1 - r * r)) / besselI0(BETA) : 0.0;
            kernel_[ph][j] = sinc * w;
        }
    }
    for (auto& r : ring_)
        r.fill(0);
}

// Each sample counts as is and adds three interpolated points. These lie between samples about
// HALF frames back, so the output lags the input, which flush covers with HALF zeros. peak_ is one
// maximum over all channels.
void OversampledPeak::push(int c, double x) {
    auto& r = ring_[c];
    int& p = pos_[c];
    r[p] = x;
    p = (p + 1) % (2 * HALF);
    peak_ = std::max(peak_, std::abs(x));
    // The ring now holds the last 2 HALF samples oldest first from p; interpolate its middle.
    for (const auto& k : kernel_) {
        double y = 0;
        for (int j = 0; j < 2 * HALF; ++j)
            y += k[j] * r[(p + j) % (2 * HALF)];
        peak_ = std::max(peak_, std::abs(y));
    }
}

void OversampledPeak::flush() {
    for (int c = 0; c < static_cast<int>(ring_.size()); ++c)
        for (int i = 0; i < HALF; ++i)
            push(c, 0);
}

// Windows are 400 ms every 50 ms (momentary), 400 ms every 100 ms (gating) and 3 s every 100 ms
// (short-term). The energy ring holds one frame more than the longest window, so the frame leaving
// a window has not yet been overwritten when it is subtracted.
LoudnessScan::LoudnessScan(double sampleRate, int channels, TruePeakMethod method)
    : sr_(sampleRate), channels_(std::max(1, channels)) {
    if (method == TruePeakMethod::Oversampled) oversampled_.emplace(channels_);
    const KwCoefs k = kwCoefs(sr_);
    for (auto& w : kw_)
        w.setCoefs(k);
    mom_ = {framesOf(0.4, sr_), framesOf(0.05, sr_)};
    gate_ = {framesOf(0.4, sr_), framesOf(0.1, sr_)};
    short_ = {framesOf(3.0, sr_), framesOf(0.1, sr_)};
    energy_.assign(short_.len + 1, 0.0);
    hist_.assign(channels_, {});
    count_.assign(channels_, 0);
}

// Called only after at least w.len frames have arrived, so frames_ - k never goes negative.
double LoudnessScan::windowSum(const Window& w) const {
    const int size = static_cast<int>(energy_.size());
    double s = 0;
    for (int k = 1; k <= w.len; ++k)
        s += energy_[static_cast<size_t>((frames_ - k) % size)];
    return s;
}

void LoudnessScan::truePeakFrame(int c, double x) {
    auto& h = hist_[c];
    // The first sample fills the history, so the first interval sees it repeated on the left.
    // Cubic points are added only when the two middle samples differ by more than 0.05 or the left
    // one exceeds 0.5.
    if (count_[c] == 0) h.fill(x);
    h = {h[1], h[2], h[3], x};
    peak_ = std::max(peak_, std::abs(x));
    if (++count_[c] >= 3) {
        if (std::abs(h[2] - h[1]) > 0.05 || std::abs(h[1]) > 0.5)
            for (double t : {0.25, 0.5, 0.75})
                peak_ = std::max(peak_, std::abs(catmullRom(h[0], h[1], h[2], h[3], t)));
    }
}

void LoudnessScan::truePeakFlush(int c) {
    // The last interval sees the final sample repeated beyond the end.
    if (count_[c] < 2) return;
    auto& h = hist_[c];
    h = {h[1], h[2], h[3], h[3]};
    if (std::abs(h[2] - h[1]) > 0.05 || std::abs(h[1]) > 0.5)
        for (double t : {0.25, 0.5, 0.75})
            peak_ = std::max(peak_, std::abs(catmullRom(h[0], h[1], h[2], h[3], t)));
    count_[c] = 0;
}

void LoudnessScan::pushFrame(const float* frame) {
    double e = 0;
    // Only the first two channels, each weighted equally, add to the energy. Every channel counts
    // for non-finite detection and true peak.
    for (int c = 0; c < std::min(channels_, 2); ++c) {
        const double y = kw_[c].tick(frame[c]);
        e += y * y;
    }
    for (int c = 0; c < channels_; ++c) {
        if (!std::isfinite(frame[c])) nonFinite_ = true;
        if (oversampled_)
            oversampled_->push(c, frame[c]);
        else
            truePeakFrame(c, frame[c]);
    }
    const int size = static_cast<int>(energy_.size());
    energy_[static_cast<size_t>(frames_ % size)] = e;
    ++frames_;
    // Each window keeps a running sum and emits its mean square once full and at each hop. At 48
    // kHz the momentary window emits at frames 19200, 21600 and so on.
    auto step = [&](Window& w, auto&& emit) {
        w.sum += e;
        if (frames_ > w.len) w.sum -= energy_[static_cast<size_t>((frames_ - 1 - w.len) % size)];
        // A running sum drifts after loud passages; restart it from the ring now and then.
        if (++w.sinceExact >= w.len) {
            // The max with zero absorbs a small negative value left by rounding.
            w.sum = std::max(0.0, windowSum(w));
            w.sinceExact = 0;
        }
        if (frames_ >= w.len && (frames_ - w.len) % w.hop == 0) emit(std::max(0.0, w.sum) / w.len);
    };
    step(mom_, [&](double v) {
        momMax_ = anyMom_ ? std::max(momMax_, v) : v;
        anyMom_ = true;
    });
    step(gate_, [&](double v) { gating_.push_back(v); });
    step(short_, [&](double v) {
        shortMax_ = anyShort_ ? std::max(shortMax_, v) : v;
        anyShort_ = true;
    });
}

void LoudnessScan::push(const float* const* planar, int frames) {
    // Gathers one frame across the planes so planar and interleaved input share pushFrame.
    scratch_.resize(channels_);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c)
            scratch_[c] = planar[c][i];
        pushFrame(scratch_.data());
    }
}

void LoudnessScan::pushInterleaved(const float* data, int frames) {
    for (int i = 0; i < frames; ++i)
        pushFrame(data + static_cast<size_t>(i) * channels_);
}

// finish is meant for after the last push. The oversampled peak replaces the Catmull-Rom one, and
// any non-finite sample turns all four results into NaN.
LoudnessReport LoudnessScan::finish() {
    for (int c = 0; c < channels_; ++c)
        truePeakFlush(c);
    if (oversampled_) {
        oversampled_->flush();
        peak_ = oversampled_->peak();
    }
    LoudnessReport r;
    if (nonFinite_) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    r.momentaryMax = anyMom_ ? lufs(momMax_) : NEG_INF;
    r.shortTermMax = anyShort_ ? lufs(shortMax_) : NEG_INF;
    r.integrated = gatedLoudness(gating_);
    r.truePeak = peakDb(peak_);
    return r;
}

namespace {
LoudnessReport scan(std::span<const std::span<const float>> channels, double sampleRate) {
    const int chans = static_cast<int>(channels.size());
    // An empty channel list returns the default report. Otherwise only as many frames as the
    // shortest channel are read.
    if (chans == 0) return {};
    size_t frames = channels[0].size();
    for (auto& c : channels)
        frames = std::min(frames, c.size());
    LoudnessScan s(sampleRate, chans);
    std::vector<const float*> ptrs(chans);
    constexpr size_t PIECE = 8192;
    // Pieces of 8192 frames keep each push's frame count well inside int.
    for (size_t at = 0; at < frames; at += PIECE) {
        for (int c = 0; c < chans; ++c)
            ptrs[c] = channels[c].data() + at;
        s.push(ptrs.data(), static_cast<int>(std::min(PIECE, frames - at)));
    }
    return s.finish();
}

std::vector<std::span<const float>> spans(const std::vector<std::vector<float>>& channels) {
    return {channels.begin(), channels.end()};
}
} // namespace

LoudnessResult measureLoudness(std::span<const std::span<const float>> channels, double sampleRate) {
    const LoudnessReport r = scan(channels, sampleRate);
    return {r.integrated, r.truePeak};
}

LoudnessResult measureLoudness(const std::vector<std::vector<float>>& channels, double sampleRate) {
    // Each channel vector is viewed as a span and measured by the span overload.
    const auto s = spans(channels);
    return measureLoudness(std::span(s), sampleRate);
}

double lufsMomMax(std::span<const std::span<const float>> channels, double sampleRate) {
    return scan(channels, sampleRate).momentaryMax;
}

double lufsMomMax(const std::vector<std::vector<float>>& channels, double sampleRate) {
    const auto s = spans(channels);
    return lufsMomMax(std::span(s), sampleRate);
}

} // namespace sv
