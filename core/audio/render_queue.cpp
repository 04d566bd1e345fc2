// Render queue and offline renders polled from the loop.
#include "core/audio/render_queue.hpp"

#include <chrono>
#include <future>

namespace sv {

void RenderQueue::enqueue(Job job) {
    waiting_.push_back(std::move(job));
    // A job starts at once if fewer than MAX_RUNNING are running; otherwise it waits behind older
    // jobs.
    pump();
}

void RenderQueue::pump() {
    while (running_ < MAX_RUNNING && !waiting_.empty()) {
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        // The flag belongs to this one job's done callback, so a second call returns early and
        // running_ is lowered only once per job.
        auto finished = std::make_shared<bool>(false);
        job([this, finished] {
            if (*finished) return; // done() counts once
            *finished = true;
            --running_;
            // Pumping again hands the freed slot to the oldest waiting job.
            pump();
        });
    }
}

void RenderQueue::render(std::shared_ptr<OfflineContext> ctx,
                         std::function<void(Result<AudioBuffer>)> done) {
    enqueue([this, ctx, done](std::function<void()> finish) {
        // The future sits in a shared_ptr so that the repeating timer's lambda can hold it.
        auto fut = std::make_shared<std::future<AudioBuffer>>();
        try {
            *fut = ctx->startRendering();
        } catch (const std::exception& e) {
            if (done) done(fail(std::string("render failed: ") + e.what()));
            // A render that fails to start still frees its slot, so waiting renders can run.
            finish();
            return;
        }
        // The id is held in a shared_ptr because it is only known after every() returns, and the
        // lambda must read it to cancel itself.
        auto timer = std::make_shared<Loop::TimerId>(0);
        *timer = loop_.every(5, [this, ctx, fut, timer, done, finish] {
            // Polls every 5 ms without blocking the loop until the worker's result is ready.
            if (fut->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
            // The timer is cancelled before get(), so the result is taken and reported only once.
            loop_.cancel(*timer);
            Result<AudioBuffer> r = fail("render failed");
            try {
                r = fut->get();
            } catch (const std::exception& e) {
                r = fail(std::string("render failed: ") + e.what());
            }
            ctx->pump();
            if (done) done(std::move(r));
            finish();
            // Keeps the graph until then, so late readers (analysers) still find it.
            loop_.after(RELEASE_AFTER_MS, [ctx] {});
        });
    });
}

} // namespace sv
