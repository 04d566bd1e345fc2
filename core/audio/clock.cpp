// Step clock with look-ahead scheduling.
#include "core/audio/clock.hpp"

namespace sv {

// stop() returns at once for a clock that is not running, so this is harmless for idle clocks.
void ClockSet::stopAll() {
    for (Clock* c : clocks_) c->stop();
}

Clock::Clock(Loop& loop, std::function<double()> audioNow, ClockOptions o, ClockSet* set)
    : loop_(loop), now_(std::move(audioNow)), o_(std::move(o)), set_(set) {
    if (set_) set_->add(this);
}

Clock::~Clock() {
    if (timer_) loop_.cancel(timer_);
    if (set_) set_->remove(this);
}

void Clock::start() {
    // now_ is called before the running check, so even a repeated start makes that call.
    const double t = now_();
    if (running_) return;
    running_ = true;
    step_ = 0;
    next_ = t + FIRST_STEP;
    if (o_.onStart) o_.onStart();
    timer_ = loop_.every(TICK_MS, [this] { tick(); });
    tick();
}

void Clock::tick() {
    if (!running_) return;
    const double limit = now_() + LOOK_AHEAD;
    // Schedules every step whose grid time falls before now + LOOK_AHEAD. For example, starting at
    // 0 with d = 0.125, step 0 lands at 0.08, then next_ = 0.205 is past 0.13, so the loop stops.
    while (running_ && next_ < limit) {
        const double d = o_.stepDur ? o_.stepDur() : 0.125;
        if (!(d > 0)) break; // a broken tempo must not spin forever
        // Swing moves only this step's time t, never next_, so delays do not build up. For
        // example, with swing 0.5 and d 0.125, step 1 at 0.205 sounds at 0.2675.
        const double t = next_ + ((step_ % 2) ? swing * d : 0);
        if (o_.onStep) o_.onStep(step_, t, d);
        next_ += d;
        ++step_;
    }
}

void Clock::stop() {
    if (!running_) return;
    running_ = false;
    loop_.cancel(timer_);
    timer_ = 0;
    // The set's hooks run before this clock's own onStop.
    if (set_)
        for (auto& f : set_->onAnyStop)
            if (f) f();
    if (o_.onStop) o_.onStop();
}

} // namespace sv
