// Analyser: ring of the newest input, spectra computed on request on the control thread.
#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/fft.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sv {

// Defaults are set first and then passed to the setters, which reject bad values, so an invalid
// option keeps its default. The decibel pair is taken only when min < max.
AnalyserNode::AnalyserNode(Context& ctx, const AnalyserOptions& o)
    : AudioNode(ctx, 1, 1, o.channels), fftSize_(2048), minDb_(-100), maxDb_(-30),
      smoothing_(0.8), ring_(std::make_unique<float[]>(MAX_FFT)) {
    setFftSize(o.fftSize);
    if (o.minDecibels < o.maxDecibels) {
        minDb_ = o.minDecibels;
        maxDb_ = o.maxDecibels;
    }
    setSmoothingTimeConstant(o.smoothingTimeConstant);
    smoothed_.assign(static_cast<size_t>(fftSize_ / 2), 0.0f);
    requestAutoPull();
}

bool AnalyserNode::setFftSize(int n) {
    // n & (n - 1) is zero only for powers of two; for example, 48 & 47 = 32, so 48 is rejected.
    // Resetting smoothed_ and lastSpectrumFrame_ makes the next spectrum start fresh.
    if (n < 32 || n > MAX_FFT || (n & (n - 1)) != 0) return false;
    fftSize_ = n;
    smoothed_.assign(static_cast<size_t>(n / 2), 0.0f);
    lastSpectrumFrame_ = -1;
    return true;
}
bool AnalyserNode::setMinDecibels(double v) {
    if (!(v < maxDb_)) return false;
    minDb_ = v;
    return true;
}
bool AnalyserNode::setMaxDecibels(double v) {
    if (!(v > minDb_)) return false;
    maxDb_ = v;
    return true;
}
bool AnalyserNode::setSmoothingTimeConstant(double v) {
    if (!(v >= 0 && v <= 1)) return false;
    smoothing_ = v;
    return true;
}

void AnalyserNode::process(RenderState&) {
    const AudioBus& in = input(0);
    AudioBus& out = output(0);
    out.setChannels(in.channels());
    int64_t w = written_.load(std::memory_order_relaxed);
    // One quantum is written contiguously from at, which relies on MAX_FFT being a multiple of
    // RENDER_QUANTUM so a block never runs past the ring's end.
    const size_t at = static_cast<size_t>(w % MAX_FFT);
    float* r = ring_.get() + at;
    if (in.silent()) {
        // A silent input still writes zeros, so older samples in that part of the ring do not show
        // up in later reads.
        for (int i = 0; i < RENDER_QUANTUM; ++i) std::atomic_ref<float>(r[i]).store(0, std::memory_order_relaxed);
        out.setSilent();
    } else {
        const int ch = in.channels();
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            float s = 0;
            for (int c = 0; c < ch; ++c) s += in.channel(c)[i];
            // Down-mix to mono: speakers stereo is (L+R)/2.
            std::atomic_ref<float>(r[i]).store(ch == 2 ? s * 0.5f : (ch == 1 ? s : s / ch),
                                               std::memory_order_relaxed);
        }
        out.copyFrom(in, ChannelInterpretation::Discrete);
    }
    // This release store pairs with the acquire loads on the control thread, so a reader that sees
    // the new count also sees the samples.
    written_.store(w + RENDER_QUANTUM, std::memory_order_release);
}

// Copies the n newest frames, oldest first. Frames from before the start come out as 0. For
// example, with w = 256 and n = 2048, the first 1792 values are 0.
void AnalyserNode::latest(float* dst, int n) const {
    const int64_t w = written_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        const int64_t f = w - n + i;
        if (f < 0) {
            dst[i] = 0;
            continue;
        }
        dst[i] = std::atomic_ref<float>(ring_[static_cast<size_t>(f % MAX_FFT)]).load(std::memory_order_relaxed);
    }
}

void AnalyserNode::getFloatTimeDomainData(std::span<float> out) const {
    std::vector<float> buf(static_cast<size_t>(fftSize_));
    latest(buf.data(), fftSize_);
    const size_t n = std::min(out.size(), buf.size());
    std::copy(buf.begin(), buf.begin() + static_cast<long>(n), out.begin());
}

void AnalyserNode::getByteTimeDomainData(std::span<uint8_t> out) const {
    std::vector<float> buf(static_cast<size_t>(fftSize_));
    latest(buf.data(), fftSize_);
    const size_t n = std::min(out.size(), buf.size());
    for (size_t i = 0; i < n; ++i) {
        // Maps -1..1 to 0..255. For example, 0 gives 128, -1 gives 0, and 1 gives 256, which is
        // clamped to 255.
        const double v = std::floor(128 * (1 + static_cast<double>(buf[i])));
        out[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
}

void AnalyserNode::computeSpectrum() {
    // Smoothing advances once per rendered block of audio, as repeated calls within one
    // quantum see the same data.
    const int64_t w = written_.load(std::memory_order_acquire);
    // With no new audio since the last call, the cached db_ is returned, so smoothing does not
    // advance twice.
    if (w == lastSpectrumFrame_ && !db_.empty()) return;
    lastSpectrumFrame_ = w;
    const int N = fftSize_;
    // The transform, the buffers and the Blackman window are rebuilt only when the FFT size
    // changes.
    if (!fft_ || fft_->size() != N) {
        fft_ = std::make_unique<RealFft>(N);
        frame_ = alignedFloats(static_cast<size_t>(N));
        spectrum_ = alignedFloats(static_cast<size_t>(N) + 2);
        window_.resize(static_cast<size_t>(N));
        for (int i = 0; i < N; ++i) {
            const double x = static_cast<double>(i) / N;
            window_[static_cast<size_t>(i)] = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * x) +
                                              0.08 * std::cos(4 * std::numbers::pi * x);
        }
    }
    float* in = frame_.get();
    const float* spec = spectrum_.get();
    latest(in, N);
    for (int i = 0; i < N; ++i) in[i] = static_cast<float>(in[i] * window_[static_cast<size_t>(i)]);
    // The output is read as interleaved real and imaginary pairs. Only the first N/2 bins are
    // used.
    fft_->forward(in, spectrum_.get());
    const size_t bins = static_cast<size_t>(N / 2);
    if (smoothed_.size() != bins) smoothed_.assign(bins, 0.0f);
    db_.resize(bins);
    for (size_t k = 0; k < bins; ++k) {
        const double re = spec[2 * k], im = spec[2 * k + 1];
        const double mag = std::sqrt(re * re + im * im) / N;
        // Exponential smoothing across calls. For example, with smoothing 0.8, a previous value of
        // 0.5 and a new magnitude of 0, the result is 0.4.
        double s = smoothing_ * smoothed_[k] + (1 - smoothing_) * mag;
        if (!std::isfinite(s)) s = 0;
        smoothed_[k] = static_cast<float>(s);
        db_[k] = static_cast<float>(s > 0 ? 20 * std::log10(s) : -INFINITY);
    }
}

void AnalyserNode::getFloatFrequencyData(std::span<float> out) {
    computeSpectrum();
    const size_t n = std::min(out.size(), db_.size());
    std::copy(db_.begin(), db_.begin() + static_cast<long>(n), out.begin());
}

void AnalyserNode::getByteFrequencyData(std::span<uint8_t> out) {
    computeSpectrum();
    const size_t n = std::min(out.size(), db_.size());
    const double range = maxDb_ - minDb_;
    for (size_t i = 0; i < n; ++i) {
        // Scales minDb..maxDb to 0..255. For example, with -100..-30, -65 dB gives floor(255 / 70
        // × 35) = 127. -INFINITY produces a non-finite v, which becomes 0.
        const double v = std::floor(255 / range * (db_[i] - minDb_));
        out[i] = static_cast<uint8_t>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 255.0));
    }
}

} // namespace sv
