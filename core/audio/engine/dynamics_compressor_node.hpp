// Dynamics compressor: soft-knee static curve, attack/release envelope, 6 ms look-ahead,
// automatic make-up gain and a readable gain reduction.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/audio_param.hpp"

#include <atomic>

namespace sv {

// The static curve: identity below the threshold, a knee that bends smoothly into the ratio's
// slope over `knee` dB, then the ratio. Values are linear amplitudes.
class CompressorCurve {
public:
    void prepare(double thresholdDb, double kneeDb, double ratio);
    // Output amplitude for a steady input amplitude x >= 0 (before make-up gain).
    double saturate(double x) const;
    // Gain that brings a full-scale input back towards full scale.
    double makeupGain() const { return makeup_; }

private:
    double kneeCurve(double x, double k) const;
    double slopeAt(double x, double k) const;
    double kAtSlope(double slope) const;
    double thresholdDb_ = -24, kneeDb_ = 30, ratio_ = 12;
    double linThreshold_ = 0, kneeThreshold_ = 0, kneeThresholdDb_ = 0, yKneeThresholdDb_ = 0;
    double k_ = 1, slope_ = 1, makeup_ = 1;
};

struct DynamicsCompressorOptions {
    float threshold = -24, knee = 30, ratio = 12, attack = 0.003f, release = 0.25f;
    ChannelConfig channels{2, ChannelCountMode::ClampedMax, ChannelInterpretation::Speakers};
};

class DynamicsCompressorNode final : public AudioNode {
public:
    static constexpr double LOOKAHEAD = 0.006; // seconds

    explicit DynamicsCompressorNode(Context& ctx, const DynamicsCompressorOptions& o = {});
    const char* typeName() const override { return "DynamicsCompressor"; }
    // Current gain reduction in dB (0 or negative).
    float reduction() const { return reduction_.load(std::memory_order_relaxed); }
    AudioParam threshold, knee, ratio, attack, release;

protected:
    void process(RenderState& rs) override;
    bool hasTail() const override { return pendingFrames_ > 0 || env_ < 0.9999; }

private:
    CompressorCurve curve_;
    float lastT_ = 1, lastK_ = -1, lastR_ = -1;
    int delayFrames_;
    std::unique_ptr<float[]> delay_; // 2 channels x delayLen_
    int delayLen_;
    int delayPos_ = 0;
    int pendingFrames_ = 0;   // audible frames still inside the look-ahead line
    double env_ = 1;          // smoothed linear gain
    std::atomic<float> reduction_{0};
};

} // namespace sv
