// Analyser: passes audio through and keeps the newest samples for time and frequency data
// (Blackman window, smoothing over calls, dB and byte scaling).
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/fft.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sv {

struct AnalyserOptions {
    int fftSize = 2048;
    double minDecibels = -100;
    double maxDecibels = -30;
    double smoothingTimeConstant = 0.8;
    ChannelConfig channels{2, ChannelCountMode::Max, ChannelInterpretation::Speakers};
};

class AnalyserNode final : public AudioNode {
public:
    static constexpr int MAX_FFT = 32768;

    explicit AnalyserNode(Context& ctx, const AnalyserOptions& o = {});
    const char* typeName() const override { return "Analyser"; }

    // Each answers false (no change) for values outside the W3C ranges.
    bool setFftSize(int n); // a power of two in [32, 32768]
    bool setMinDecibels(double v);
    bool setMaxDecibels(double v);
    bool setSmoothingTimeConstant(double v); // [0, 1]
    int fftSize() const { return fftSize_; }
    int frequencyBinCount() const { return fftSize_ / 2; }
    double minDecibels() const { return minDb_; }
    double maxDecibels() const { return maxDb_; }
    double smoothingTimeConstant() const { return smoothing_; }

    // Control thread. Arrays shorter than the data get the first elements only.
    void getFloatTimeDomainData(std::span<float> out) const;
    void getByteTimeDomainData(std::span<uint8_t> out) const;
    void getFloatFrequencyData(std::span<float> out);
    void getByteFrequencyData(std::span<uint8_t> out);

protected:
    void process(RenderState& rs) override;

private:
    void latest(float* dst, int n) const;
    void computeSpectrum();

    int fftSize_;
    double minDb_, maxDb_, smoothing_;
    std::unique_ptr<float[]> ring_;       // mono down-mix, MAX_FFT frames, written by render
    std::atomic<int64_t> written_{0};     // frames written so far
    std::vector<float> smoothed_;         // control side, per bin
    std::vector<float> db_;               // control side, last spectrum in dB
    int64_t lastSpectrumFrame_ = -1;
    // Control side, made once per FFT size: the transform, its buffers and the window.
    std::unique_ptr<RealFft> fft_;
    AlignedFloats frame_, spectrum_;
    std::vector<double> window_;
};

} // namespace sv
