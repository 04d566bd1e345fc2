// Flushing synths on a patch change.
#include "core/audio/level/patch_change.hpp"

namespace sv {

namespace {
// Builds the steps around a patch load and runs them in order: flush and drop the boost, the
// tool's own replacement, a remeasure, and after FX_RESET_AFTER_MS a reset of effect memory
// followed by the fade-in. The one timer id is the shared state: a new load cancels a pending
// fade-in timer and starts it again, and settle or the destructor runs a pending fade-in at once.
template <class F> void call(const F& f) {
    if (f) f();
}
} // namespace

void synthFlush(Synth& s) {
    if (SynthFx* fx = s.fx()) fx->gateClose();
    s.killAll();
}

void synthFxReset(Synth& s) {
    if (SynthFx* fx = s.fx()) fx->resetMemory();
}

void synthFadeIn(Synth& s, double delay) {
    if (SynthFx* fx = s.fx()) fx->gateOpen(delay);
}

PatchChangeSteps synthChangeSteps(std::function<std::vector<Synth*>()> synths, AutoLevel* level) {
    PatchChangeSteps st;
    // Each lambda copies the synths function and calls it every time it runs, so it reaches the
    // synths that exist at that moment.
    st.flush = [synths] {
        for (Synth* s : synths())
            synthFlush(*s);
    };
    st.fadeIn = [synths] {
        for (Synth* s : synths()) {
            synthFxReset(*s);
            synthFadeIn(*s);
        }
    };
    if (level) {
        st.dropBoost = [level] { level->dropBoost(); };
        st.remeasure = [level] { level->normSoon(NORM_AFTER_LOAD_MS); };
    }
    return st;
}

PatchChanger::~PatchChanger() {
    settle();
}

void PatchChanger::load(const std::function<void()>& replace) {
    call(steps_.flush);
    call(steps_.dropBoost);
    if (replace) replace();
    if (timer_) loop_.cancel(timer_);
    // timer_ is cleared before fadeIn runs, so settling() is false from then on and a later settle
    // does nothing.
    timer_ = loop_.after(FX_RESET_AFTER_MS, [this] {
        timer_ = 0;
        call(steps_.fadeIn);
    });
    call(steps_.remeasure);
}

void PatchChanger::settle() {
    if (!timer_) return;
    loop_.cancel(timer_);
    timer_ = 0;
    call(steps_.fadeIn);
}

} // namespace sv
