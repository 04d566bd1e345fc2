// Live mixer and part players.
#include "gui/compose/scene_sound.hpp"

#include "core/audio/sound.hpp"
#include "core/compose/compose_store.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/shell/shell.hpp"

#include <QObject>

namespace sv::gui {

SceneSound::SceneSound(Store& store, Library& lib, Sound* sound) : store_(store), lib_(lib), sound_(sound) {
    // The mix starts from the stored compose settings; setMix keeps the store and mix_ in step
    // afterwards.
    mix_ = readStoredCompose(store_).mix;
    // Players follow the library and the header's instrument: they are rebuilt on next use.
    libListener_ = lib_.onChange([this](const LibEvent&) {
        // Any library change calls dropUser on existing part players; players that were never
        // built are left alone.
        if (parts_) parts_->dropUser();
    });
    storeListener_ = store_.onChange([this](const std::string& key) {
        // A change to the "inst" or "patch" key clears the part players, so their next use
        // rebuilds them.
        if (parts_ && (key == "inst" || key == "patch")) parts_->clear();
    });
}

SceneSound::~SceneSound() {
    // The listeners go first, so no callback can reach this object while its members are being
    // destroyed.
    lib_.removeListener(libListener_);
    store_.removeListener(storeListener_);
    // The emitter is destroyed before the part players because it was built holding *parts_.
    emitter_.reset();
    parts_.reset();
}

void SceneSound::setMix(const MixSettings& m) {
    mix_ = m;
    // The settings are written to the store as JSON before they are applied, so they persist even
    // without a live mixer.
    store_.set(MIX_KEY, mixToJson(m));
    if (mixer_) applyMix(*mixer_, mix_);
}

bool SceneSound::ensure() {
    if (!sound_) return false;
    Context& ctx = sound_->audio();
    DrumPlayers* dp = drumPlayers();
    // The existing mixer is reused while the sound's generation and audio context are unchanged.
    // The result still depends on whether an emitter exists.
    if (mixer_ && generation_ == sound_->generation() && mixer_->ctx == &ctx) return emitter_ != nullptr;
    // On a rebuild, the emitter and part players are dropped before mixer_ is replaced, because
    // both were built on the old mixer.
    emitter_.reset();
    parts_.reset();
    MasterBus& bus = sound_->bus();
    if (!bus.master) return false;
    mixer_ = std::make_unique<Mixer>(buildMixer(ctx, *bus.master));
    applyMix(*mixer_, mix_);
    if (bus.drumBus) {
        // The drum bus is disconnected from its current targets and routed into mixer input 0.
        bus.drumBus->disconnect();
        bus.drumBus->connect(mixer_->input(0));
    }
    // The generation is recorded only once the new mixer is wired.
    generation_ = sound_->generation();
    parts_ = std::make_unique<PartPlayers>(ctx, *mixer_, [this](const std::string& id) {
        // The stored compose is re-read on each lookup, so later header-instrument and
        // current-patch changes reach the resolver.
        const StoredCompose now = readStoredCompose(store_);
        return instPatchResolver(&lib_, now.headerInst, now.current)(id);
    });
    DrumEngine* de = dp ? dp->drums().live() : nullptr;
    // An emitter is made only when drum players exist and have a live engine. Without one,
    // ensure() reports false, so parts() returns null even though mixer_ and parts_ were built.
    if (dp && de) emitter_ = std::make_unique<PlayEmitter>(dp->drums(), *de, *mixer_, mix_, *parts_);
    return emitter_ != nullptr;
}

Mixer* SceneSound::mixer() {
    ensure();
    return mixer_.get();
}

Mixer* SceneSound::mixerIfBuilt() {
    // This requires a started sound and a mixer from its current generation. It never calls
    // ensure().
    if (!sound_ || !sound_->started() || generation_ != sound_->generation()) return nullptr;
    return mixer_.get();
}

SceneEmitter* SceneSound::emitter() {
    return ensure() ? emitter_.get() : nullptr;
}

PartPlayers* SceneSound::parts() {
    return ensure() ? parts_.get() : nullptr;
}

void SceneSound::allOff() {
    // Only existing part players are silenced; nothing is built here.
    if (parts_) parts_->allOff();
}

namespace {
class SceneSoundHolder final : public QObject {
  public:
    // Parenting to the shell makes the shell own the holder and destroy it with its other
    // children.
    SceneSoundHolder(Shell& shell) : QObject(&shell), sound(shell.store(), shell.lib(), shell.sound()) {
        setObjectName("svSceneSound");
    }
    SceneSound sound;
};
} // namespace

SceneSound& sharedSceneSound(Shell& shell) {
    // Only this file names a child "svSceneSound", so the cast is safe.
    QObject* o = shell.findChild<QObject*>("svSceneSound", Qt::FindDirectChildrenOnly);
    // The first call creates the holder, and later calls find it, so all compose tabs share one
    // SceneSound.
    auto* h = o ? static_cast<SceneSoundHolder*>(o) : new SceneSoundHolder(shell);
    return h->sound;
}

std::unique_ptr<Clock> makeComposeClock(Shell& shell, ClockOptions o, const std::function<void()>& stop) {
    Sound* snd = shell.sound();
    Loop& loop = shell.loop();
    auto clock = std::make_unique<Clock>(
        loop, [snd, &loop] { return snd ? snd->now() : loop.nowMs() / 1000; }, std::move(o),
        snd ? &snd->clocks() : nullptr);
    // The same stop callback is registered both for stopping clocks and for "Stop all".
    shell.addClockStopper(stop);
    shell.addStopAll(stop);
    return clock;
}

} // namespace sv::gui
