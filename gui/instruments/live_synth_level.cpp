// The live synths' share of patch-change hygiene, and sweeping out finished voices.
#include "core/audio/level/patch_change.hpp"
#include "gui/instruments/live_synth.hpp"

namespace sv::gui {

void LiveSynth::flush() {
    synthFlush(main_);
    handles_.clear();
}

void LiveSynth::fadeIn() {
    synthFxReset(main_);
    synthFadeIn(main_);
}

void LiveSynth::sweep() {
    main_.collect();
    for (const auto& id : built_)
        if (auto* s = cache_.find(id)) (*s)->collect();
}

} // namespace sv::gui
