// Voice allocation, mono and legato play, performance controls and live updates of a Synth.
#include "core/audio/synth/synth.hpp"

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/audio/patch/patch_tables.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/processors/upoly.hpp"
#include "core/audio/synth/filters.hpp"
#include "core/audio/synth/invalid_audio.hpp"
#include "core/audio/synth/modulation.hpp"
#include "core/audio/synth/oscillators.hpp"
#include "core/audio/synth/ring_mod.hpp"
#include "core/audio/synth/unified.hpp"
#include "core/audio/synth/voice_graph.hpp"
#include "core/util/number.hpp"

#include <algorithm>

namespace sv {

// Each Synth adds itself in its constructor and removes itself in its destructor, so the list
// holds only synths that have not yet been destroyed.
std::vector<Synth*> SYNTHS;

// One counter is shared by every synth, so unified voice ids never repeat across synths; the
// pre-increment makes the first id 1.
int nextUnifiedVoiceId() {
    static int next = 0;
    return ++next;
}

namespace {
// Caps the voices held in live play, releasing ones included; voiceOn kills the oldest voices
// until fewer than this remain.
constexpr size_t MAX_HELD_VOICES = 40;
// Sets the length of the shared noise buffer built in init(); at 48000 Hz it holds 96000 frames.
constexpr double NOISE_SECONDS = 2;

// Any patch record, even one built in code with values out of range, plays as its normal form.
Patch normalised(const Patch& p) {
    // normalizePatch works on the JSON form, so the record is written out and read back in its
    // normalised form.
    return normalizePatch(toJson(p));
}
} // namespace

// No nodes are built here; until init() runs, ready() is false and the note calls return empty
// handles.
Synth::Synth(const Patch& patch, double gain, DestFn destFn, Rng rng)
    : p_(normalised(patch)), gain_(gain), destFn_(std::move(destFn)), rng_(rng) {
    SYNTHS.push_back(this);
}

// reset() runs first because it needs ctx_ and out_ to disconnect the voices and stop the sources.
Synth::~Synth() {
    reset();
    std::erase(SYNTHS, this);
}

// The version bump lets synths that follow this one see the change in syncShadow(); applyGlobal()
// does nothing before init().
void Synth::setPatch(const Patch& patch) {
    p_ = normalised(patch);
    ++version_;
    applyGlobal();
}

void Synth::init(Context& ctx) {
    // A second init() on the same context with nodes already built changes nothing.
    if (ctx_ == &ctx && out_) return;
    reset();
    ctx_ = &ctx;
    // This overrides any earlier setOfflineRender() call.
    offline_ = dynamic_cast<OfflineContext*>(&ctx) != nullptr;
    registerDspProcessors();
    out_ = ctx.make<GainNode>(GainOptions{static_cast<float>(gain_)});
    fx_ = std::make_unique<SynthFx>(ctx, rng_, fxServices_);
    // The stored auto-level factor is applied without smoothing because the chain is new.
    fx_->setNormGain(normGain_, false);
    // The voice cleaner sits between the voice bus and the effects only when its processor is
    // loaded and creation succeeds; otherwise the bus feeds the effects directly.
    if (processorLoaded("cb-clean"))
        if (auto c = ProcessorNode::create(ctx, "cb-clean", dspProcessorOptions("cb-clean")))
            clean_ = c.value();
    // Both cleaners count what they removed: the voices' and the one after the drive.
    auto reportTo = [this](const char* place) {
        // Replies with no numeric "bad" field are ignored; the count is truncated to an integer
        // before report() filters out zero.
        return [this, place](const Json& m) {
            const Json r = dspReport(m);
            if (r.is_object() && r.contains("bad") && r["bad"].is_number())
                report(static_cast<long long>(r["bad"].get<double>()), place);
        };
    };
    // The rack's own cleaner reports under PLACE_RACK and the voice cleaner under PLACE_VOICES.
    if (ProcessorNode* rackClean = fx_->cleaner()) rackClean->onmessage = reportTo(PLACE_RACK);
    if (clean_) {
        clean_->onmessage = reportTo(PLACE_VOICES);
        out_->connect(*clean_);
        clean_->connect(fx_->input());
    } else {
        out_->connect(fx_->input());
    }
    fx_->output().connect(destFn_ ? destFn_(ctx) : static_cast<AudioNode&>(ctx.destination()));
    fx_->apply(p_);
    // The noise is one channel of uniform values in -1..1, shared by the voices through
    // VoiceBuild.
    auto noise = std::make_shared<AudioBuffer>(1, static_cast<int64_t>(NOISE_SECONDS * ctx.sampleRate()),
                                               ctx.sampleRate());
    float* d = noise->channel(0);
    for (int64_t i = 0; i < noise->length(); ++i)
        d[i] = static_cast<float>(rng_.range(-1, 1));
    noise_ = noise;
    sources_.build(ctx, p_, rng_);
}

// Does nothing before the first init(). Unified voices have no nodes of their own, so only classic
// voices are disconnected. Handlers are cleared before the cleaners are dropped so that no report
// arrives for a dead synth.
void Synth::reset() {
    if (!ctx_) return;
    for (auto* list : {&voices_, &leaving_})
        for (auto& v : *list)
            if (!v->unified) disconnectVoice(*v, *out_);
    voices_.clear();
    if (upoly_) {
        upoly_->postMessage("stop");
        upoly_->disconnect();
        upoly_.reset();
    }
    // Clearing the sent patch makes the next unified node receive the patch again.
    sentPatch_.reset();
    leaving_.clear();
    mono_.reset();
    oneShot_.reset();
    stack_.clear();
    sources_.stop();
    if (clean_) {
        clean_->onmessage = nullptr;
        clean_->postMessage("stop");
    }
    for (AudioNode* n : {static_cast<AudioNode*>(out_.get()), static_cast<AudioNode*>(clean_.get())})
        if (n) n->disconnect();
    if (fx_) {
        if (ProcessorNode* rackClean = fx_->cleaner()) rackClean->onmessage = nullptr;
        fx_->output().disconnect();
    }
    out_.reset();
    clean_.reset();
    fx_.reset();
    // A null context makes ready() false, so later note and control calls do nothing until init().
    ctx_ = nullptr;
}

double Synth::now() const {
    return ctx_ ? ctx_->currentTime() : 0;
}

// Nothing is sent without a handler or for a count of zero or less; the name comes from the
// patch's extra "name" when it is a string, and is otherwise empty.
void Synth::report(long long count, const char* place) {
    if (!onInvalidAudio || count <= 0) return;
    std::string name;
    if (p_.extra.is_object() && p_.extra.contains("name") && p_.extra["name"].is_string())
        name = p_.extra["name"].get<std::string>();
    onInvalidAudio({count, invalidAudioLog(main_, place, count, name)});
}

// Before init() the patch is only stored; init() applies it when it builds the sources and
// effects.
void Synth::applyGlobal() {
    if (!ready()) return;
    sources_.apply(p_, now());
    fx_->apply(p_);
    // A wheel held off centre follows a new bend range (and a rebuilt bend source).
    if (bend_ != 0) applyBend();
}

void Synth::setNormGain(double normGain, bool smooth) {
    normGain_ = normGain;
    if (fx_) fx_->setNormGain(normGain, smooth);
}

void Synth::setFxServices(FxServices services) {
    fxServices_ = services;
    if (fx_) fx_->setServices(std::move(services));
}

// The followed patch is copied on every call, overwriting this synth's own. The version bump and
// re-application happen only when the other synth's version moved since the last sync. Following
// itself is ignored.
void Synth::syncShadow() {
    if (!shadowOf_ || shadowOf_ == this) return;
    p_ = shadowOf_->p_;
    if (shadowOf_->version_ != shadowVersion_) {
        shadowVersion_ = shadowOf_->version_;
        ++version_;
        applyGlobal();
    }
}

// Counts the voices in voices_ that are not released; leaving_ is not counted.
int Synth::activeVoices() const {
    return static_cast<int>(
        std::count_if(voices_.begin(), voices_.end(), [](auto& v) { return !v->released; }));
}

// Releasing voices still in voices_ count toward the cost; voices in leaving_ do not.
double Synth::cost() const {
    double c = 0;
    for (const auto& v : voices_)
        c += v->cost;
    return c;
}

void Synth::setGain(double g) {
    gain_ = g;
    // Before init() only gain_ changes, and init() uses it for the new output node.
    if (out_) out_->gain.setValueAtTime(static_cast<float>(g), now());
}

// collect() disconnects the voice from leaving_ once its disconnectAt time has passed.
void Synth::dropVoice(std::shared_ptr<SynthVoice> v) {
    std::erase(voices_, v);
    leaving_.push_back(v);
}

// A unified voice never enters leaving_, because it has no nodes to disconnect; a classic voice is
// cut by killVoice and then waits in leaving_.
void Synth::kill(std::shared_ptr<SynthVoice> v) {
    if (v->unified) {
        // The processor fades it out; the stub leaves at once.
        v->released = v->stolen = true;
        if (upoly_) {
            auto e = std::make_unique<UEventPayload>();
            e->event = {UEvent::Kill, v->uid, v->midi, v->freq, now()};
            upoly_->postPayload(std::move(e));
        }
        std::erase(voices_, v);
        return;
    }
    killVoice(*v, now());
    dropVoice(v);
}

void Synth::steal(std::shared_ptr<SynthVoice> v, double t) {
    stealVoice(*v, t, now());
    dropVoice(v);
}

// Removes from both lists each voice whose disconnectAt is at or before now; unified stubs leave
// voices_ here after voiceOff() set their time.
void Synth::collect() {
    if (!ready()) return;
    const double n = now();
    for (auto* list : {&voices_, &leaving_})
        std::erase_if(*list, [&](const std::shared_ptr<SynthVoice>& v) {
            if (v->disconnectAt > n) return false;
            if (!v->unified) disconnectVoice(*v, *out_);
            return true;
        });
}

std::shared_ptr<SynthVoice> Synth::voiceOn(int midi, double t, double vel, std::optional<double> glideFrom) {
    const double f = mtof(midi);
    // Offline renders skip both caps. In live play, with a count of 4 and 4 voices sounding, the
    // oldest sounding voice is killed, and the new note brings the count back to 4.
    if (!offline_) {
        const int count = std::max(1, p_.voice.count);
        while (activeVoices() >= count) {
            auto it = std::find_if(voices_.begin(), voices_.end(), [](auto& v) { return !v->released; });
            kill(*it);
        }
        while (voices_.size() >= MAX_HELD_VOICES)
            kill(voices_.front());
    }
    // When the caller gave no start, glide starts from the last note's frequency if glide is on
    // and the mode is "always" or a voice still sounds after the caps ran.
    if (!glideFrom && p_.glide > 0 && lastFreq_ && (p_.voice.glideMode == "always" || activeVoices() > 0))
        glideFrom = lastFreq_;
    // A unified note returns here, before the same-key steal and the tail cap.
    if (unifiedNow() && ensureUnified()) return unifiedOn(midi, t, vel, glideFrom);
    // Unified stubs take no part in the same-key steal and the tail cap.
    for (auto v : std::vector(voices_))
        if (!v->unified && v->released && !v->stolen && v->midi == midi) steal(v, t);
    // At most max(4, count) release tails survive: a count of 2 keeps 4 tails, a count of 8 keeps
    // 8. The oldest tail is stolen first.
    const size_t tailCap = static_cast<size_t>(std::max(4, p_.voice.count));
    for (;;) {
        std::vector<std::shared_ptr<SynthVoice>> tails;
        for (auto& v : voices_)
            if (!v->unified && v->released && !v->stolen) tails.push_back(v);
        if (tails.size() <= tailCap) break;
        steal(tails.front(), t);
    }
    VoiceBuild b{*ctx_, p_, rng_, t, f, glideFrom, 0.8, noise_};
    auto v = buildVoice(b, midi, vel, sources_, *out_);
    // The key's own frequency is recorded, not the glide start, so the next glide begins where
    // this note settles.
    lastFreq_ = f;
    voices_.push_back(v);
    return v;
}

bool Synth::unifiedNow() const {
    const UnifiedState s{unifiedOn_, offline_ && !unifiedOffline_, processorLoaded(UPoly::NAME), drone_,
                         false};
    return uUse(p_, s);
}

// The six sources feed inputs 0 to 5 in the order listed, and any missing source is skipped. Bend
// feeds input UPoly::BEND. The cleared sent patch makes the first unified note post the patch.
bool Synth::ensureUnified() {
    if (upoly_) return true;
    if (!ready()) return false;
    auto made = ProcessorNode::create(*ctx_, UPoly::NAME, upolyOptions());
    if (!made) return false;
    upoly_ = made.value();
    constexpr const char* INPUT_SOURCES[] = {"lfo1", "lfo2", "lfo3", "sh", "mw", "at"};
    for (int k = 0; k < 6; ++k)
        if (AudioNode* src = sources_.node(INPUT_SOURCES[k])) src->connect(*upoly_, 0, k);
    sources_.bend().connect(*upoly_, 0, UPoly::BEND);
    upoly_->connect(*out_);
    sentPatch_.reset();
    return true;
}

// Posts only when the compact patch differs from the last one sent, so liveUpdate() can call it
// every time.
void Synth::sendUnifiedPatch() {
    if (!upoly_) return;
    CompactPatch c = compactPatch(p_);
    if (sentPatch_ && *sentPatch_ == c) return;
    auto payload = std::make_unique<UPatchPayload>();
    payload->patch = c;
    upoly_->postPayload(std::move(payload));
    sentPatch_ = c;
}

// The stub keeps on the control side what the processor was told, so voice lists, envAt() and the
// release timing can read it. For example, a velAmp of 0.5 and a velE of 0.64 give a peak of 0.5 +
// 0.32 = 0.82.
std::shared_ptr<SynthVoice> Synth::unifiedOn(int midi, double t, double vel,
                                             std::optional<double> glideFrom) {
    sendUnifiedPatch();
    auto v = std::make_shared<SynthVoice>();
    v->unified = true;
    v->uid = nextUnifiedVoiceId();
    v->midi = midi;
    v->velE = velCurve(clamp(vel, 0, 1), p_.voice.velCurve);
    v->vel = 1 - p_.voice.velAmp + p_.voice.velAmp * v->velE;
    v->start = t;
    v->freq = mtof(midi);
    v->aenv = p_.aenv;
    v->fenv = p_.fenv;
    v->menv = p_.menv;
    v->rand = rng_.range(-1, 1);
    v->cost = 0.6;
    auto e = std::make_unique<UEventPayload>();
    e->event.type = UEvent::On;
    e->event.id = v->uid;
    e->event.midi = midi;
    e->event.f = v->freq;
    e->event.t = t;
    e->event.peak = v->vel;
    e->event.velE = v->velE;
    e->event.rnd = v->rand;
    // Zero is sent when no glide start is given.
    e->event.glideFrom = glideFrom.value_or(0);
    upoly_->postPayload(std::move(e));
    lastFreq_ = v->freq;
    voices_.push_back(v);
    return v;
}

// A unified release is timed from the release time: with r = 0.5 the voice ends at t + 0.86 and
// leaves at t + 1.01.
void Synth::voiceOff(SynthVoice& v, double t) {
    if (v.unified) {
        v.released = true;
        v.end = t + 1.6 * v.aenv.r + 0.06;
        v.disconnectAt = v.end + 0.15;
        if (upoly_) {
            auto e = std::make_unique<UEventPayload>();
            e->event = {UEvent::Off, v.uid, v.midi, v.freq, t};
            upoly_->postPayload(std::move(e));
        }
        return;
    }
    releaseVoice(v, p_, t);
}

// Each mono key is erased before it is pushed, so a repeated key moves to the top instead of
// appearing twice.
NoteHandle Synth::noteOn(int midi, double t, double vel) {
    if (!ready()) return {};
    syncShadow();
    collect();
    if (p_.voice.mode != "mono" && p_.voice.mode != "legato")
        return {voiceOn(midi, t, vel, std::nullopt), false, midi};
    std::erase(stack_, midi);
    stack_.push_back(midi);
    monoVel_ = vel;
    const bool sounding = mono_ && !mono_->released;
    // Legato with a sounding voice changes pitch without a new attack; mono releases the voice and
    // starts a new one, gliding from its current frequency when glide is on.
    if (p_.voice.mode == "legato" && sounding) {
        retune(*mono_, midi, t);
        return {mono_, true, midi};
    }
    std::optional<double> from;
    if (sounding && p_.glide > 0) from = mono_->freq;
    if (sounding) voiceOff(*mono_, t);
    mono_ = voiceOn(midi, t, vel, from);
    return {mono_, true, midi};
}

// For example, holding 60 and then 64 and releasing 64 leaves the stack as [60]. Because 60 is not
// the sounding key, legato retunes to it, and mono restarts at it with the last note's velocity.
void Synth::noteOff(const NoteHandle& h, double t) {
    if (!h || !ready()) return;
    if (!h.mono) {
        if (h.voice && !h.voice->released) voiceOff(*h.voice, t);
        return;
    }
    std::erase(stack_, h.midi);
    if (!mono_ || mono_->released) return;
    if (stack_.empty()) {
        voiceOff(*mono_, t);
        return;
    }
    const int top = stack_.back();
    if (top == mono_->midi) return;
    if (p_.voice.mode == "legato") {
        retune(*mono_, top, t);
        return;
    }
    std::optional<double> from;
    if (p_.glide > 0) from = mono_->freq;
    voiceOff(*mono_, t);
    mono_ = voiceOn(top, t, monoVel_, from);
}

// In mono and legato modes a separate one-shot voice plays, outside the note stack and mono_, and
// its release is scheduled at once for t + dur.
NoteHandle Synth::playNote(int midi, double t, double dur, double vel) {
    if (!ready()) return {};
    if (p_.voice.mode != "mono" && p_.voice.mode != "legato") {
        NoteHandle h = noteOn(midi, t, vel);
        noteOff(h, t + dur);
        return h;
    }
    syncShadow();
    collect();
    // A one-shot still due to end after t ends at t instead.
    if (oneShot_ && !oneShot_->stolen && oneShotOff_ > t) voiceOff(*oneShot_, t);
    oneShot_ = voiceOn(midi, t, vel, std::nullopt);
    oneShotOff_ = t + dur;
    voiceOff(*oneShot_, oneShotOff_);
    return {oneShot_, false, midi};
}

void Synth::allOff() {
    stack_.clear();
    if (!ready()) return;
    const double n = now();
    for (auto& v : voices_)
        if (!v->released) voiceOff(*v, n);
}

// Mono and one-shot references are dropped even before init().
void Synth::killAll() {
    stack_.clear();
    mono_.reset();
    oneShot_.reset();
    if (!ready()) return;
    for (auto v : std::vector(voices_))
        kill(v);
}

void Synth::retune(SynthVoice& v, int midi, double t, double time) {
    // The time constant is a third of the time, with a floor of 0.001 s: a glide of 0.3 s gives
    // 0.1, and the 4 ms default gives about 0.0013.
    const double tc = std::max(0.003, time > 0 ? time : p_.glide > 0 ? p_.glide : 0.004) / 3;
    if (v.unified) {
        v.freq = mtof(midi);
        v.midi = midi;
        if (upoly_) {
            auto e = std::make_unique<UEventPayload>();
            e->event = {UEvent::Retune, v.uid, midi, v.freq, t};
            e->event.tau = tc;
            upoly_->postPayload(std::move(e));
        }
        lastFreq_ = v.freq;
        return;
    }
    retuneVoice(v, midi, t, tc);
    lastFreq_ = v.freq;
}

// A bend value set before init() is applied by applyGlobal() once the synth is ready and the wheel
// is off centre.
void Synth::setBend(double v) {
    bend_ = clamp(v, -1, 1);
    applyBend();
}

void Synth::applyBend() {
    if (ready())
        sources_.bend().offset.setTargetAtTime(static_cast<float>(bend_ * p_.voice.pbRange * 100), now(),
                                               0.01);
}

void Synth::setMW(double v) {
    if (ready()) sources_.mw().offset.setTargetAtTime(static_cast<float>(clamp(v, 0, 1)), now(), 0.01);
}

void Synth::setAT(double v) {
    if (ready()) sources_.at().offset.setTargetAtTime(static_cast<float>(clamp(v, 0, 1)), now(), 0.02);
}

// The bend source is made on first use and feeds every detune of the voice's oscillator parts. It
// is kept in v.sources, and it stops at v.end when the voice is already released. Unified voices
// and non-finite values are ignored.
void Synth::setVoiceBend(SynthVoice& v, double semis) {
    if (!ready() || !std::isfinite(semis) || v.unified) return;
    if (!v.bendSrc) {
        v.bendSrc = ctx_->make<ConstantSourceNode>(0.f);
        v.bendSrc->start(now());
        if (v.released) v.bendSrc->stop(v.end);
        for (OscPart& part : v.parts)
            for (AudioParam* d : part.detunes)
                v.bendSrc->connect(*d);
        v.sources.push_back(v.bendSrc);
    }
    v.bendSrc->offset.setTargetAtTime(static_cast<float>(semis * 100), now(), 0.005);
}

// The value is stored on the voice even when no source node exists yet; keys other than "press"
// and "slide" are ignored.
void Synth::setVoiceSrc(SynthVoice& v, std::string_view key, double value) {
    if (!std::isfinite(value)) return;
    std::shared_ptr<ConstantSourceNode>* src = nullptr;
    if (key == "press") {
        v.press = value;
        src = &v.pressSrc;
    } else if (key == "slide") {
        v.slide = value;
        src = &v.slideSrc;
    }
    if (src && *src && ready()) (*src)->offset.setTargetAtTime(static_cast<float>(value), now(), 0.01);
}

// Classic voices are updated node by node. A sounding voice whose modulation could not be updated
// in place is rewired. Unified voices get the new patch through sendUnifiedPatch().
void Synth::liveUpdate() {
    if (!ready()) return;
    applyGlobal();
    const double n = now();
    for (auto& v : voices_) {
        if (v->unified) continue;
        filterLiveUpdate(v->filter, p_, n);
        for (OscPart& part : v->parts)
            oscLiveUpdate(part, p_.osc[static_cast<size_t>(part.index)], n, ctx_->sampleRate(), v->velE);
        ringLiveUpdate(*v, p_, n);
        if (!modsLiveUpdate(*v, p_, n) && !v->released) wireMods(*v, p_, *ctx_, sources_, n, false);
    }
    sendUnifiedPatch();
}

void Synth::rewire() {
    if (!ready()) return;
    for (auto& v : voices_)
        if (!v->released && !v->unified) wireMods(*v, p_, *ctx_, sources_, now(), false);
}

double Synth::envAt(const SynthVoice& v, double t) const {
    return sv::envAt(v, t);
}

} // namespace sv
