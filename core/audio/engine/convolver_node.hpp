// Convolution reverb: uniformly partitioned FFT convolution in blocks of one quantum, with the
// W3C normalisation of the impulse response.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/audio_node.hpp"
#include "core/util/result.hpp"

#include <memory>

namespace sv {

// The W3C scale that makes an impulse response about as loud as the dry signal.
double convolverNormalizationScale(const AudioBuffer& impulse);

struct ConvolverOptions {
    std::shared_ptr<const AudioBuffer> buffer{};
    bool disableNormalization = false;
    ChannelConfig channels{2, ChannelCountMode::ClampedMax, ChannelInterpretation::Speakers};
};

class ConvolverNode final : public AudioNode {
public:
    explicit ConvolverNode(Context& ctx, const ConvolverOptions& o = {});
    ~ConvolverNode() override;
    const char* typeName() const override { return "Convolver"; }
    // Fails for a buffer at another sample rate or with other than 1, 2 or 4 channels.
    Result<bool> setBuffer(std::shared_ptr<const AudioBuffer> b);
    void setNormalize(bool on) { normalize_ = on; }
    bool normalize() const { return normalize_; }

protected:
    void process(RenderState& rs) override;
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;
    bool hasTail() const override;

private:
    struct Kernel;
    enum { OP_KERNEL = 1 };
    bool normalize_ = true;
    Kernel* kernel_ = nullptr; // render side
};

} // namespace sv
