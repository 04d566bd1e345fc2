// Plays an AudioBuffer: start offset and duration, loop points, k-rate playbackRate and detune.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/audio_param.hpp"
#include "core/audio/engine/scheduled_source.hpp"

#include <memory>

namespace sv {

struct AudioBufferSourceOptions {
    std::shared_ptr<const AudioBuffer> buffer{};
    bool loop = false;
    double loopStart = 0;
    double loopEnd = 0;
    float playbackRate = 1;
    float detune = 0;
};

class AudioBufferSourceNode final : public ScheduledSourceNode {
public:
    explicit AudioBufferSourceNode(Context& ctx, const AudioBufferSourceOptions& o = {});
    ~AudioBufferSourceNode() override;
    const char* typeName() const override { return "AudioBufferSource"; }

    // A buffer can be set once (W3C); answers false for a second one.
    bool setBuffer(std::shared_ptr<const AudioBuffer> b);
    const std::shared_ptr<const AudioBuffer>& buffer() const { return buffer_; }
    void setLoop(bool on);
    void setLoopStart(double s);
    void setLoopEnd(double s);
    bool loop() const { return loop_; }
    // offset and duration are in buffer seconds; duration < 0 means to the end.
    bool start(double when = 0, double offset = 0, double duration = -1);

    AudioParam playbackRate;
    AudioParam detune;

protected:
    void process(RenderState& rs) override;
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;

private:
    struct BufferHolder : Garbage {
        std::shared_ptr<const AudioBuffer> buffer{};
    };
    enum { OP_BUFFER = 1, OP_LOOP, OP_LOOP_START, OP_LOOP_END, OP_OFFSET };
    std::shared_ptr<const AudioBuffer> buffer_; // control
    bool loop_ = false;
    // render side
    BufferHolder* holder_ = nullptr;
    bool rLoop_ = false;
    double rLoopStart_ = 0, rLoopEnd_ = 0;
    double offset_ = 0, duration_ = -1;
    bool playing_ = false;
    double pos_ = 0;     // in buffer frames
    double played_ = 0;  // buffer seconds played (for duration)
};

} // namespace sv
