// Offline rendering: quanta into a preallocated buffer, on a worker or the caller's thread.
#include "core/audio/engine/offline_context.hpp"

#include <algorithm>
#include <cstring>

namespace sv {

OfflineContext::OfflineContext(int channels, int64_t frames, double sampleRate)
    : Context(sampleRate, channels), length_(std::max<int64_t>(frames, 0)),
      out_(std::clamp(channels, 1, MAX_BUS_CHANNELS), std::max<int64_t>(frames, 0), sampleRate),
      block_(static_cast<size_t>(std::clamp(channels, 1, MAX_BUS_CHANNELS)) * RENDER_QUANTUM) {}

OfflineContext::~OfflineContext() = default;

void OfflineContext::renderRange(int64_t until) {
    until = std::min(until, length_);
    const int ch = out_.numberOfChannels();
    float* ptrs[MAX_BUS_CHANNELS];
    for (int c = 0; c < ch; ++c) ptrs[c] = block_.data() + static_cast<size_t>(c) * RENDER_QUANTUM;
    RenderThreadScope scope;
    while (currentFrame() < until) {
        const int64_t f = currentFrame();
        renderQuantum(ptrs, ch);
        const int64_t n = std::min<int64_t>(RENDER_QUANTUM, length_ - f);
        for (int c = 0; c < ch; ++c)
            std::memcpy(out_.channel(c) + f, ptrs[c], sizeof(float) * static_cast<size_t>(n));
    }
}

void OfflineContext::renderUntil(int64_t frame) {
    pump();
    beginRender();
    renderRange(frame);
    endRender();
    pump();
}

std::future<AudioBuffer> OfflineContext::startRendering() {
    // Unheld nodes are marked first so finished voices drop out of the graph while rendering.
    pump();
    // Active before the worker starts so the caller's edits from now on are queued. Only the
    // control thread leaves this state again (at its next post or pump once the worker is
    // done), so edits never reach the graph from two threads or out of order.
    beginRender();
    return std::async(std::launch::async, [this] {
        try {
            renderRange(length_);
            AudioBuffer result = out_;
            markRenderFinished();
            return result;
        } catch (...) {
            markRenderFinished();
            throw;
        }
    });
}

AudioBuffer OfflineContext::render() {
    auto f = startRendering();
    AudioBuffer b = f.get();
    pump();
    return b;
}

} // namespace sv
