// A Loop whose time only moves when a test or tool advances it.
#pragma once

#include "core/util/loop.hpp"

#include <map>
#include <utility>
#include <vector>

namespace sv {

class ManualLoop final : public Loop {
public:
    TimerId every(double ms, std::function<void()> fn) override;
    TimerId after(double ms, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void cancel(TimerId id) override;
    double nowMs() const override { return now_; }

    // Moves time forward by ms, firing every timer that falls due, in time order (ties in the
    // order they were set), with nowMs() equal to each timer's due time while it runs.
    void advance(double ms);
    // Runs posted functions (and what they post) without moving time.
    void drain();
    size_t pendingTimers() const { return timers_.size(); }

private:
    struct Timer {
        double due;
        double period; // 0 for one-shot
        std::function<void()> fn;
    };
    TimerId add(double ms, double period, std::function<void()> fn);

    double now_ = 0;
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
    std::vector<std::function<void()>> posted_;
};

} // namespace sv
