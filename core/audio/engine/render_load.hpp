// How busy the live render thread is: the time spent rendering each device buffer against the
// buffer's own duration. The render side records lock-free; the control side takes the figures.
#pragma once

#include <atomic>
#include <cstdint>

namespace sv {

struct LoadFigures {
    double average = 0; // busy time / buffer time over the period, 0..(above 1 when falling behind)
    double peak = 0;    // the worst single buffer
    double late = 0;    // fraction of buffers that underran or took longer than their duration
    int64_t blocks = 0; // buffers measured in the period
};

class RenderLoad {
public:
    // Render thread: one device buffer took busySec to render and lasts bufferSec.
    void record(double busySec, double bufferSec, bool underrun) noexcept;
    // Control thread: the figures since the previous take, and a fresh period.
    LoadFigures take() noexcept;

private:
    std::atomic<uint64_t> busyNs_{0}, bufferNs_{0};
    std::atomic<uint32_t> peakPermyriad_{0}; // peak × 10000
    std::atomic<int64_t> blocks_{0}, late_{0};
};

} // namespace sv
