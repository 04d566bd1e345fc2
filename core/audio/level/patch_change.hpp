// Patch-change hygiene: a new patch never inherits the old patch's tails or boost. The synths
// that follow the loaded patch are flushed, get fresh effect memory 25 ms later, then fade in.
#pragma once

#include "core/audio/level/auto_level.hpp"
#include "core/audio/level/synth_level.hpp"
#include "core/util/loop.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace sv {

inline constexpr double FX_RESET_AFTER_MS = 25;

// What a patch change needs from one synth.
struct FlushTarget {
    SynthLevel* level = nullptr;
    std::function<void()> killVoices;
    // Fresh effect memory: new delay lines, reverb pre-delay and convolver, the rack rebuilt empty.
    std::function<void()> fxReset;
};

// synthFlush: the gate closes within FLUSH_TIME and every voice is killed.
void synthFlush(const FlushTarget& t);
void synthFxReset(const FlushTarget& t);
// synthFadeIn: 0 at now + delay, then linearly to 1 over FADE_TIME.
void synthFadeIn(const FlushTarget& t, double delay = FADE_DELAY);

// Loads patches for one tool. targets() answers the synths that follow the tool's patch; it is
// asked again when the effects are reset, so synths rebuilt in between are the ones reset.
class PatchChanger {
  public:
    PatchChanger(Loop& loop, AutoLevel& level, std::function<std::vector<FlushTarget>()> targets)
        : loop_(loop), level_(level), targets_(std::move(targets)) {}
    ~PatchChanger();
    PatchChanger(const PatchChanger&) = delete;
    PatchChanger& operator=(const PatchChanger&) = delete;

    // Call before the new patch reaches the synths: flushes them and drops a boost; 25 ms later
    // resets their effects and fades them in; auto level measures the new patch 60 ms later.
    void beforeLoad();
    bool settling() const { return timer_ != 0; }

  private:
    Loop& loop_;
    AutoLevel& level_;
    std::function<std::vector<FlushTarget>()> targets_;
    Loop::TimerId timer_ = 0;
};

} // namespace sv
