// The step clock every sequencer and player uses: a 25 ms page timer schedules steps on the
// audio clock up to 130 ms ahead; the first step sounds 80 ms after start; swing delays odd
// steps without accumulating.
#pragma once

#include "core/util/loop.hpp"

#include <functional>
#include <vector>

namespace sv {

struct ClockOptions {
    std::function<double()> stepDur;                          // seconds, asked anew per step
    std::function<void(int step, double t, double d)> onStep; // schedules the step's sounds at t
    std::function<void()> onStart;
    std::function<void()> onStop;
};

class Clock;

// CLOCKS: every clock registers here when made and stays; hooks run on every stop.
class ClockSet {
public:
    void add(Clock* c) { clocks_.push_back(c); }
    void remove(Clock* c) { std::erase(clocks_, c); }
    const std::vector<Clock*>& all() const { return clocks_; }
    void stopAll();
    // Runs when any clock stops (the neural singer silences its voices here).
    std::vector<std::function<void()>> onAnyStop;

private:
    std::vector<Clock*> clocks_;
};

class Clock {
public:
    static constexpr double TICK_MS = 25;
    static constexpr double LOOK_AHEAD = 0.13;  // seconds
    static constexpr double FIRST_STEP = 0.08;  // seconds after start

    // audioNow makes sure audio runs and answers the audio clock's current time.
    Clock(Loop& loop, std::function<double()> audioNow, ClockOptions o, ClockSet* set = nullptr);
    ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    void start();
    void stop();
    void toggle() { running_ ? stop() : start(); }
    bool running() const { return running_; }
    void tick();
    double swing = 0; // fraction of a step that odd steps are late (0 = straight)
    int step() const { return step_; }

private:
    Loop& loop_;
    std::function<double()> now_;
    ClockOptions o_;
    ClockSet* set_;
    bool running_ = false;
    int step_ = 0;
    double next_ = 0; // audio time of the next step on the straight grid
    Loop::TimerId timer_ = 0;
};

} // namespace sv
