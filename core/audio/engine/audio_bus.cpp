// Up/down-mixing of render quanta between channel layouts.
#include "core/audio/engine/audio_bus.hpp"
#include "core/audio/engine/lockfree.hpp"
#include "core/audio/engine/vector_clones.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace sv {

RenderThreadScope::RenderThreadScope() : previous_(renderThreadFlag()) {
    renderThreadFlag() = true;
#if defined(__SSE__) || defined(__x86_64__)
    csr_ = _mm_getcsr();
    _mm_setcsr(csr_ | 0x8040); // flush-to-zero and denormals-are-zero
#endif
}

RenderThreadScope::~RenderThreadScope() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(csr_);
#endif
    renderThreadFlag() = previous_;
}

void AudioBus::allocate(int capacity) {
    capacity_ = std::clamp(capacity, 1, MAX_BUS_CHANNELS);
    data_ = std::make_unique<float[]>(static_cast<size_t>(capacity_) * RENDER_QUANTUM);
    channels_ = std::min(channels_, capacity_);
    silent_ = true;
}

void AudioBus::zero() {
    std::memset(data_.get(), 0, sizeof(float) * channels_ * RENDER_QUANTUM);
    silent_ = false;
}

namespace {

// Cloned for wider vector units; products are never fused into multiply-adds, so every clone
// gives the same values.
SV_VECTOR_CLONES void add(float* d, const float* s) {
    for (int i = 0; i < RENDER_QUANTUM; ++i)
        d[i] += s[i];
}
SV_VECTOR_CLONES void addHalf(float* d, const float* a, const float* b) {
    for (int i = 0; i < RENDER_QUANTUM; ++i)
        d[i] += 0.5f * (a[i] + b[i]);
}

} // namespace

void AudioBus::sumFrom(const AudioBus& src, ChannelInterpretation interp) {
    if (src.silent()) return;
    const int sc = src.channels();
    const int dc = channels_;
    if (sc == dc) {
        for (int c = 0; c < dc; ++c)
            add(channel(c), src.channel(c));
        return;
    }
    if (interp == ChannelInterpretation::Speakers) {
        if (sc == 1 && dc == 2) {
            add(channel(0), src.channel(0));
            add(channel(1), src.channel(0));
            return;
        }
        if (sc == 2 && dc == 1) {
            addHalf(channel(0), src.channel(0), src.channel(1));
            return;
        }
        if (sc == 1 && dc >= 4) {
            // mono goes to the centre of a surround layout
            add(channel(dc >= 6 ? 2 : 0), src.channel(0));
            if (dc < 6) add(channel(1), src.channel(0));
            return;
        }
    }
    // Discrete (and layouts without a speaker rule): channel by channel, extra ones dropped.
    const int n = std::min(sc, dc);
    for (int c = 0; c < n; ++c)
        add(channel(c), src.channel(c));
}

void AudioBus::copyFrom(const AudioBus& src, ChannelInterpretation interp) {
    if (src.silent()) {
        silent_ = true;
        return;
    }
    if (src.channels() == channels_) {
        std::memcpy(data_.get(), src.channel(0), sizeof(float) * channels_ * RENDER_QUANTUM);
        silent_ = false;
        return;
    }
    zero();
    sumFrom(src, interp);
}

} // namespace sv
