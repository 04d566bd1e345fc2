// Waveshaper: maps samples through a curve, optionally at 2x or 4x the rate to curb aliasing.
#pragma once

#include "core/audio/engine/audio_node.hpp"

#include <memory>
#include <vector>

namespace sv {

enum class OverSampleType { None, X2, X4 };

struct WaveShaperOptions {
    std::vector<float> curve; // empty: no curve (input passes through)
    OverSampleType oversample = OverSampleType::None;
    ChannelConfig channels{};
};

// W3C curve lookup: x in [-1, 1] spread over the curve, linear between points.
float shapeSample(const float* curve, size_t n, float x);

class WaveShaperNode final : public AudioNode {
public:
    explicit WaveShaperNode(Context& ctx, const WaveShaperOptions& o = {});
    ~WaveShaperNode() override;
    const char* typeName() const override { return "WaveShaper"; }
    // Answers false for a curve of one point.
    bool setCurve(std::vector<float> curve);
    void setOversample(OverSampleType t);
    OverSampleType oversample() const { return oversample_; }

protected:
    void process(RenderState& rs) override;
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;

private:
    struct CurveHolder : Garbage {
        std::vector<float> curve;
    };
    // A half-band style FIR stage for one doubling: up or down, with its own history.
    struct Stage {
        float histUp[2][64] = {};
        float histDown[2][64] = {};
    };
    enum { OP_CURVE = 1, OP_OVERSAMPLE };
    void upsample(const float* in, int n, float* out, float* hist);
    void downsample(const float* in, int n, float* out, float* hist);

    OverSampleType oversample_;
    CurveHolder* curve_ = nullptr; // render side
    OverSampleType rOversample_;
    Stage stages_[2];
    std::vector<float> scratchA_, scratchB_;
};

} // namespace sv
