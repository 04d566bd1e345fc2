// The FM Lab synth on the live context.
#include "gui/instruments/fmlab/fml_sound.hpp"

#include "core/audio/engine/destination_node.hpp"
#include "core/audio/sound.hpp"
#include "core/instruments/fmlab/fml_synth.hpp"

namespace sv::gui {

namespace {
constexpr double LAB_GAIN = 0.6;
} // namespace

FmlSound::~FmlSound() {
    if (synth_) synth_->allOff();
}

Synth* FmlSound::ensure() {
    if (!sound_) return nullptr;
    Context& ctx = sound_->audio();
    if (!synth_) {
        Sound* s = sound_;
        synth_ =
            std::make_unique<Synth>(fmlPatch(fml_.is_object() ? fml_ : Json::object(), FML_CUTOFF, reverb_),
                                    LAB_GAIN, [s](Context& c) -> AudioNode& {
                                        if (s->started() && s->bus().master) return *s->bus().master;
                                        return static_cast<AudioNode&>(c.destination());
                                    });
    }
    // An engine reset replaces the context; init() moves the synth to the new one.
    if (synth_->context() != &ctx) synth_->init(ctx);
    return synth_.get();
}

void FmlSound::noteOn(int midi, double velocity) {
    Synth* s = ensure();
    if (!s) return;
    noteOff(midi);
    notes_[midi] = s->noteOn(midi, s->context()->currentTime(), velocity);
}

void FmlSound::noteOff(int midi) {
    auto it = notes_.find(midi);
    if (it == notes_.end()) return;
    if (synth_ && synth_->context()) synth_->noteOff(it->second, synth_->context()->currentTime());
    notes_.erase(it);
}

void FmlSound::allOff() {
    if (synth_) synth_->allOff();
    notes_.clear();
}

void FmlSound::flush() {
    if (synth_) synth_->killAll();
    notes_.clear();
}

void FmlSound::update(const Json& fml, double reverb, bool structural) {
    fml_ = fml;
    reverb_ = reverb;
    if (!synth_) return;
    (void)structural; // index and warp travel in the same patch; the synth sends only what changed
    synth_->setPatch(fmlPatch(fml_, FML_CUTOFF, reverb_));
    if (synth_->context()) synth_->liveUpdate();
}

} // namespace sv::gui
