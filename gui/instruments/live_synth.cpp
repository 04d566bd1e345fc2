// The main synth plays into the master bus of the live context; instruments are built on first use.
#include "gui/instruments/live_synth.hpp"

#include "core/audio/engine/destination_node.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/sound.hpp"
#include "core/audio/synth/unified.hpp"
#include "core/instruments/presets.hpp"
#include "core/store/store.hpp"

namespace sv::gui {

namespace {
// The destination is looked up on every call: the master bus once sound has started and has one,
// otherwise the context's destination, so synths made before audio starts still have an output.
Synth::DestFn masterOf(Sound& sound) {
    return [&sound](Context& ctx) -> AudioNode& {
        if (sound.started() && sound.bus().master) return *sound.bus().master;
        return static_cast<AudioNode&>(ctx.destination());
    };
}

// A missing or non-object "patch" entry falls back to INIT_PATCH.
Patch storedPatch(Store& store) {
    const Json p = store.get("patch", nullptr);
    return p.is_object() ? fromJson(p) : INIT_PATCH;
}
} // namespace

// Starts the voice sweep timer, applies the stored engine choice, then follows later changes of
// that key.
LiveSynth::LiveSynth(Sound& sound, Store& store, Library& lib)
    : sound_(sound), store_(store), lib_(lib), main_(storedPatch(store), 0.5, masterOf(sound)), cache_(lib) {
    main_.setMain(true);
    sweep_ = sound.loop().every(SWEEP_MS, [this] { sweep(); });
    applyEngineChoice();
    storeListener_ = store.onChange([this](const std::string& key) {
        if (key == UENGINE_KEY) applyEngineChoice();
    });
}

// Removes the listener and cancels the timer so neither calls into this object after it is gone.
LiveSynth::~LiveSynth() {
    store_.removeListener(storeListener_);
    sound_.loop().cancel(sweep_);
}

// A desktop computer starts on Classic; a stored choice always wins.
void LiveSynth::applyEngineChoice() {
    // Only a stored JSON true selects the unified engine; a missing key or any other value keeps
    // Classic.
    unified_ = store_.get(UENGINE_KEY, false) == Json(true);
    main_.setUnifiedEngine(unified_);
    for (const auto& id : built_)
        if (auto* s = cache_.find(id)) (*s)->setUnifiedEngine(unified_);
}

Context& LiveSynth::context() {
    Context& ctx = sound_.audio();
    // An engine reset replaces the context; init() moves the synth to the new one.
    if (main_.context() != &ctx) main_.init(ctx);
    return ctx;
}

// Handles are numbered from 1 upward and 0 means no note started, so the first two notes return 1
// and 2 and a failed one returns 0.
int LiveSynth::noteOn(int note, double velocity) {
    Context& ctx = context();
    NoteHandle h = main_.noteOn(note, ctx.currentTime(), velocity);
    if (!h) return 0;
    handles_[next_] = std::move(h);
    return next_++;
}

void LiveSynth::noteOff(int handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    // Unknown handles are ignored; the handle is dropped even when sound has not started and
    // nothing is released.
    if (sound_.started()) main_.noteOff(it->second, sound_.now());
    handles_.erase(it);
}

// Later noteOff calls for the cleared handles find nothing and do nothing.
void LiveSynth::allOff() {
    main_.allOff();
    handles_.clear();
}

void LiveSynth::setPatch(const Patch& p) { main_.setPatch(p); }

// The patch is always stored, but applied to sounding voices only once the synth is bound to a
// context.
void LiveSynth::liveUpdate(const Patch& p) {
    main_.setPatch(p);
    if (main_.context()) main_.liveUpdate();
}

bool LiveSynth::ready() const { return sound_.started(); }

// Called for its side effect of binding the main synth to the current context.
void LiveSynth::playNote(int note, double time, double duration, double velocity) {
    context();
    main_.playNote(note, time, duration, velocity);
}

double LiveSynth::now() { return context().currentTime(); }

// A wheel moved before any note starts audio, so the synth has sources to follow it.
void LiveSynth::setBend(double v) {
    context();
    main_.setBend(v);
}

void LiveSynth::setMW(double v) {
    context();
    main_.setMW(v);
}

// Resolves the id, with factory presets as a name lookup: Current means the main synth, a cached
// id is reused, otherwise a synth is built from the bass, keys or resolved patch and gets the
// current engine choice.
Synth& LiveSynth::instrument(const std::string& id) {
    const InstSpec spec = resolveInst(id, lib_, [](std::string_view name) -> std::optional<Json> {
        if (const Patch* p = PRESETS().find(name)) return toJson(*p);
        return std::nullopt;
    });
    if (spec.source == InstSource::Current) return main_;
    if (auto* s = cache_.find(spec.id)) return **s;
    Patch p = spec.source == InstSource::Bass ? BASS_PATCH
              : spec.source == InstSource::Keys ? KEYS_PATCH
                                                : fromJson(spec.patch);
    // built_ keeps every id ever built; the loops over it skip ids the cache no longer finds.
    built_.insert(spec.id);
    Synth& made = *cache_.put(spec.id, std::make_unique<Synth>(p, INST_OUTPUT_LEVEL, masterOf(sound_)));
    made.setUnifiedEngine(unified_);
    return made;
}

// An empty id takes the stored "inst", or "f:Keys" when that is missing or not a string.
void LiveSynth::play(int midi, double t, double dur, double vel, const std::string& inst) {
    std::string id = inst;
    if (id.empty()) {
        const Json stored = store_.get("inst", "f:Keys");
        id = stored.is_string() ? stored.get<std::string>() : "f:Keys";
    }
    Context& ctx = context();
    Synth& s = instrument(id);
    // An instrument built or bound earlier is rebound after an engine reset replaces the context.
    if (s.context() != &ctx) s.init(ctx);
    s.playNote(midi, t, dur, vel);
}

// Returns an empty estimate until the main synth has a context, then sums the main synth and every
// cached instrument at one shared time.
LoadEstimate LiveSynth::loadEstimate() {
    LoadEstimate est;
    const Context* ctx = main_.context();
    if (!ctx) return est;
    const double now = ctx->currentTime();
    addSynthLoad(est, main_, now);
    for (const auto& id : built_)
        if (auto* s = cache_.find(id)) addSynthLoad(est, **s, now);
    return est;
}

void LiveSynth::stopAll() {
    allOff();
    for (const auto& id : built_)
        if (auto* s = cache_.find(id)) (*s)->allOff();
}

} // namespace sv::gui
