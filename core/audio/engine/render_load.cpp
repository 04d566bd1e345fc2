// Render load: plain atomics, so the render thread never waits for a reader.
#include "core/audio/engine/render_load.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

void RenderLoad::record(double busySec, double bufferSec, bool underrun) noexcept {
    if (!(bufferSec > 0) || !(busySec >= 0)) return;
    busyNs_.fetch_add(static_cast<uint64_t>(busySec * 1e9), std::memory_order_relaxed);
    bufferNs_.fetch_add(static_cast<uint64_t>(bufferSec * 1e9), std::memory_order_relaxed);
    const auto ratio = static_cast<uint32_t>(std::min(busySec / bufferSec, 100.0) * 10000);
    uint32_t seen = peakPermyriad_.load(std::memory_order_relaxed);
    while (ratio > seen && !peakPermyriad_.compare_exchange_weak(seen, ratio, std::memory_order_relaxed)) {
    }
    if (underrun || busySec > bufferSec) late_.fetch_add(1, std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

LoadFigures RenderLoad::take() noexcept {
    // The counters are swapped one by one: a buffer recorded in between lands half in each
    // period, which a meter cannot see.
    const double busy = static_cast<double>(busyNs_.exchange(0, std::memory_order_relaxed));
    const double buffer = static_cast<double>(bufferNs_.exchange(0, std::memory_order_relaxed));
    LoadFigures f;
    f.peak = peakPermyriad_.exchange(0, std::memory_order_relaxed) / 10000.0;
    f.blocks = blocks_.exchange(0, std::memory_order_relaxed);
    const int64_t late = late_.exchange(0, std::memory_order_relaxed);
    if (buffer > 0) f.average = busy / buffer;
    if (f.blocks > 0) f.late = static_cast<double>(late) / static_cast<double>(f.blocks);
    f.peak = std::max(f.peak, f.average);
    return f;
}

} // namespace sv
