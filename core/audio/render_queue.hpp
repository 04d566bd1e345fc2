// Offline renders run at most two at a time; the rest wait first-in, first-out and start as
// running ones finish, successfully or not.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/util/loop.hpp"
#include "core/util/result.hpp"

#include <deque>
#include <functional>
#include <memory>

namespace sv {

class RenderQueue {
public:
    static constexpr int MAX_RUNNING = 2;
    static constexpr double RELEASE_AFTER_MS = 3000; // a finished render's graph is freed then

    // A job starts its work and calls done() once (from the loop's thread) when it ends.
    using Job = std::function<void(std::function<void()> done)>;

    explicit RenderQueue(Loop& loop) : loop_(loop) {}
    void enqueue(Job job);
    int running() const { return running_; }
    size_t waiting() const { return waiting_.size(); }

    // Renders ctx on a worker through the queue and answers on the loop's thread. The graph
    // is released RELEASE_AFTER_MS after the render ends.
    void render(std::shared_ptr<OfflineContext> ctx, std::function<void(Result<AudioBuffer>)> done);

private:
    void pump();
    Loop& loop_;
    std::deque<Job> waiting_;
    int running_ = 0;
};

} // namespace sv
