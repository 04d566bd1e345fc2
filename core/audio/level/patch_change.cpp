// Flushing synths on a patch change.
#include "core/audio/level/patch_change.hpp"

namespace sv {

void synthFlush(const FlushTarget& t) {
    if (t.level) t.level->gateClose();
    if (t.killVoices) t.killVoices();
}

void synthFxReset(const FlushTarget& t) {
    if (t.fxReset) t.fxReset();
}

void synthFadeIn(const FlushTarget& t, double delay) {
    if (t.level) t.level->gateOpen(delay);
}

PatchChanger::~PatchChanger() {
    if (timer_) loop_.cancel(timer_);
}

void PatchChanger::beforeLoad() {
    for (const auto& t : targets_())
        synthFlush(t);
    level_.dropBoost();
    if (timer_) loop_.cancel(timer_);
    timer_ = loop_.after(FX_RESET_AFTER_MS, [this] {
        timer_ = 0;
        for (const auto& t : targets_()) {
            synthFxReset(t);
            synthFadeIn(t);
        }
    });
    level_.normSoon(NORM_AFTER_LOAD_MS);
}

} // namespace sv
