// Holding something back until the auto level has measured a freshly loaded patch, so a patch
// that needs a big cut is never heard at its raw level first.
#pragma once

#include "core/audio/level/auto_level.hpp"
#include "core/util/loop.hpp"

#include <functional>

namespace sv {

inline constexpr double LEVEL_WAIT_MAX_MS = 2500;

class LevelWait {
  public:
    // done runs once: when a measurement that starts after this moment has finished, on the
    // next turn of the loop when auto level is off, or after maxMs whatever happens. Destroying
    // the wait cancels it; done must not destroy it (it may run inside the level's listeners).
    LevelWait(Loop& loop, AutoLevel& level, std::function<void()> done, double maxMs = LEVEL_WAIT_MAX_MS);
    ~LevelWait();
    LevelWait(const LevelWait&) = delete;
    LevelWait& operator=(const LevelWait&) = delete;
    bool finished() const { return done_ == nullptr; }

  private:
    void check();
    void finish();

    Loop& loop_;
    AutoLevel& level_;
    std::function<void()> done_;
    int runsBefore_;
    uint64_t listener_ = 0;
    Loop::TimerId timeout_ = 0;
};

} // namespace sv
