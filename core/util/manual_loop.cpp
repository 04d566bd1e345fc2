// A Loop whose time only moves when a test or tool advances it.
#include "core/util/manual_loop.hpp"

#include <algorithm>

namespace sv {

Loop::TimerId ManualLoop::add(double ms, double period, std::function<void()> fn) {
    TimerId id = nextId_++;
    timers_[id] = Timer{now_ + std::max(0.0, ms), period, std::move(fn)};
    return id;
}

Loop::TimerId ManualLoop::every(double ms, std::function<void()> fn) {
    return add(ms, std::max(ms, 1e-3), std::move(fn));
}

Loop::TimerId ManualLoop::after(double ms, std::function<void()> fn) { return add(ms, 0, std::move(fn)); }

void ManualLoop::post(std::function<void()> fn) { posted_.push_back(std::move(fn)); }

void ManualLoop::cancel(TimerId id) { timers_.erase(id); }

void ManualLoop::drain() {
    while (!posted_.empty()) {
        auto batch = std::move(posted_);
        posted_.clear();
        for (auto& fn : batch) fn();
    }
}

void ManualLoop::advance(double ms) {
    const double end = now_ + ms;
    drain();
    for (;;) {
        // Earliest due timer; ids grow, so the first of equal times is the one set first.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
        if (next == timers_.end()) break;
        now_ = next->second.due;
        auto fn = next->second.fn; // the timer may cancel itself while running
        if (next->second.period > 0)
            next->second.due += next->second.period;
        else
            timers_.erase(next);
        fn();
        drain();
    }
    now_ = end;
}

} // namespace sv
