// Patch-change hygiene: a new patch never inherits the old patch's tails or boost. The synths
// that follow the loaded patch are flushed, get fresh effect memory 25 ms later, then fade in.
#pragma once

#include "core/audio/level/auto_level.hpp"
#include "core/audio/synth/synth.hpp"
#include "core/util/loop.hpp"

#include <functional>
#include <vector>

namespace sv {

inline constexpr double FX_RESET_AFTER_MS = 25;

// The synth's flush gate closes within FLUSH_TIME and every voice is killed.
void synthFlush(Synth& s);
// Fresh effect memory: new delay lines, reverb pre-delay and convolver, the rack rebuilt empty.
void synthFxReset(Synth& s);
// The flush gate is 0 at now + delay, then rises linearly to 1 over FADE_TIME.
void synthFadeIn(Synth& s, double delay = FADE_DELAY);

// What one tool does around a patch load; any step may be left empty.
struct PatchChangeSteps {
    std::function<void()> flush;     // before the new patch: silence the following synths
    std::function<void()> dropBoost; // before the new patch: no stale loudness boost
    std::function<void()> fadeIn;    // FX_RESET_AFTER_MS later: fresh effect memory, then fade in
    std::function<void()> remeasure; // after the new patch: auto level measures it
};

// The steps for the synths that follow one tool's patch. synths() is asked at each step, so a
// synth rebuilt in between is the one reset; level may be null.
PatchChangeSteps synthChangeSteps(std::function<std::vector<Synth*>()> synths, AutoLevel* level);

// The one keeper of the wait between a flush and the fade-in, shared by every tool that loads
// whole patches. A load during the wait restarts it, so each burst of loads fades in once.
class PatchChanger {
  public:
    explicit PatchChanger(Loop& loop, PatchChangeSteps steps = {}) : loop_(loop), steps_(std::move(steps)) {}
    // A pending fade-in runs at once: no synth is left behind a shut gate.
    ~PatchChanger();
    PatchChanger(const PatchChanger&) = delete;
    PatchChanger& operator=(const PatchChanger&) = delete;

    void setSteps(PatchChangeSteps steps) { steps_ = std::move(steps); }
    // flush and dropBoost, then replace() (the tool's own loading), then remeasure, and the
    // fade-in FX_RESET_AFTER_MS later.
    void load(const std::function<void()>& replace);
    bool settling() const { return timer_ != 0; }
    // Runs a pending fade-in now.
    void settle();

  private:
    Loop& loop_;
    PatchChangeSteps steps_;
    Loop::TimerId timer_ = 0;
};

} // namespace sv
