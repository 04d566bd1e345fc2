// A context that renders a fixed number of frames as fast as it can into an AudioBuffer.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/context.hpp"

#include <future>

namespace sv {

class OfflineContext final : public Context {
public:
    OfflineContext(int channels, int64_t frames, double sampleRate);
    ~OfflineContext() override;

    int64_t length() const { return length_; }
    // Renders the rest on a worker thread. Edits made meanwhile are queued and land at a
    // quantum boundary; those the worker no longer sees land, in order, on this thread once
    // it is done.
    std::future<AudioBuffer> startRendering();
    // Renders the rest on a worker and waits; delivers ended events afterwards.
    AudioBuffer render();
    // Renders on the calling thread until at least `frame` frames exist (whole quanta), so a
    // test can edit the graph between quanta.
    void renderUntil(int64_t frame);
    // What has been rendered so far (full length, zeros after the render position).
    const AudioBuffer& result() const { return out_; }

private:
    void renderRange(int64_t until);
    int64_t length_;
    AudioBuffer out_;
    std::vector<float> block_; // channels x 128 scratch
};

} // namespace sv
