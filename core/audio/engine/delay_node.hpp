// Fractional, modulated delay line; inside a cycle it delays by at least one quantum.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/audio_param.hpp"

#include <memory>

namespace sv {

struct DelayOptions {
    double maxDelayTime = 1; // seconds, in (0, 180)
    float delayTime = 0;
    ChannelConfig channels{};
};

class DelayNode final : public AudioNode {
public:
    DelayNode(Context& ctx, const DelayOptions& o = {});
    const char* typeName() const override { return "Delay"; }
    double maxDelayTime() const { return maxDelay_; }
    AudioParam delayTime;

protected:
    void process(RenderState& rs) override;
    const AudioBus* reenter(int output, RenderState& rs) override;
    bool isDelay() const override { return true; }
    bool hasTail() const override { return quietFrames_ < length_; }
    bool breaksCycle() const override { return inCycle_; }
    void renderEarly(RenderState& rs) override;
    void consumeLate(RenderState& rs) override;

private:
    void write(const AudioBus& in);
    void read(RenderState& rs, double minFrames);

    double maxDelay_;
    int length_;                     // ring length in frames
    std::unique_ptr<float[]> ring_;  // 2 channels x length_
    int writePos_ = 0;               // where the next quantum's first frame goes
    int channels_ = 1;
    int64_t quietFrames_ = 0;        // frames since the last audible input (the ring is zeros after length_)
    bool inCycle_ = false;
};

} // namespace sv
