// Waiting for a fresh auto-level measurement.
#include "core/audio/level/level_wait.hpp"

namespace sv {

LevelWait::LevelWait(Loop& loop, AutoLevel& level, std::function<void()> done, double maxMs)
    : loop_(loop), level_(level), done_(std::move(done)), runsBefore_(level.runs()) {
    listener_ = level_.listen([this] { check(); });
    // Off: nothing will be measured, so nothing is worth waiting for.
    timeout_ = loop_.after(level_.cfg().on ? maxMs : 0, [this] {
        timeout_ = 0;
        finish();
    });
}

LevelWait::~LevelWait() {
    if (listener_) level_.unlisten(listener_);
    if (timeout_) loop_.cancel(timeout_);
}

void LevelWait::check() {
    if (!level_.cfg().on || (level_.runs() > runsBefore_ && !level_.busy())) finish();
}

void LevelWait::finish() {
    if (!done_) return;
    if (timeout_) loop_.cancel(timeout_), timeout_ = 0;
    auto done = std::move(done_);
    done_ = nullptr;
    done();
}

} // namespace sv
