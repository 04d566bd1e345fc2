// A source whose output is its a-rate offset.
#pragma once

#include "core/audio/engine/audio_param.hpp"
#include "core/audio/engine/scheduled_source.hpp"

namespace sv {

class ConstantSourceNode final : public ScheduledSourceNode {
public:
    explicit ConstantSourceNode(Context& ctx, float offset = 1);
    const char* typeName() const override { return "ConstantSource"; }
    AudioParam offset;

protected:
    void process(RenderState& rs) override;
};

} // namespace sv
