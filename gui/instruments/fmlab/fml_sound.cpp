// The FM Lab synth on the live context.
#include "gui/instruments/fmlab/fml_sound.hpp"

#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/sound.hpp"
#include "core/instruments/fmlab/fml_synth.hpp"

namespace sv::gui {

namespace {
constexpr double LAB_GAIN = 0.6;
} // namespace

// Ends the synth's notes before the synth is destroyed along with this object.
FmlSound::~FmlSound() {
    if (synth_) synth_->allOff();
}

// Returns null when there is no Sound. Otherwise it builds the synth on the first call from the
// stored patch (an empty object when none has arrived yet), with the bus callback below. Calls
// before any update() still get a synth this way.
Synth* FmlSound::ensure() {
    if (!sound_) return nullptr;
    Context& ctx = sound_->audio();
    if (!synth_) {
        synth_ =
            std::make_unique<Synth>(fmlPatch(fml_.is_object() ? fml_ : Json::object(), FML_CUTOFF, reverb_),
                                    LAB_GAIN, [this](Context& c) -> AudioNode& { return bus(c); });
    }
    // An engine reset replaces the context; init() moves the synth to the new one.
    if (synth_->context() != &ctx) synth_->init(ctx);
    return synth_.get();
}

AudioNode& FmlSound::bus(Context& c) {
    // Rebuilds the gain and analyser pair whenever the context differs from the one it was made
    // on. The analyser feeds the Sound's master bus once that bus has started and has a master,
    // and the context destination otherwise.
    if (busCtx_ != &c || !busGain_) {
        busGain_ = c.make<GainNode>(GainOptions{1});
        AnalyserOptions ao;
        ao.fftSize = ANALYSER_FFT;
        ao.smoothingTimeConstant = ANALYSER_SMOOTHING;
        analyser_ = c.make<AnalyserNode>(ao);
        busGain_->connect(*analyser_);
        if (sound_ && sound_->started() && sound_->bus().master)
            analyser_->connect(*sound_->bus().master);
        else
            analyser_->connect(static_cast<AudioNode&>(c.destination()));
        busCtx_ = &c;
    }
    return *busGain_;
}

void FmlSound::noteOn(int midi, double velocity) {
    Synth* s = ensure();
    if (!s) return;
    // Ends any note already held on this key first, so a repeated key replaces its handle instead
    // of leaving an untracked voice.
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
    // Before the first note this only stores the patch and reverb; ensure() builds from them
    // later.
    if (!synth_) return;
    (void)structural; // index and warp travel in the same patch; the synth sends only what changed
    synth_->setPatch(fmlPatch(fml_, FML_CUTOFF, reverb_));
    if (synth_->context()) synth_->liveUpdate();
}

} // namespace sv::gui
