// The live target of the step player: the mixer on the master bus (the drum bus feeding its drums
// channel), the part players and the mixer settings, rebuilt when the engine is replaced.
#pragma once

#include "core/audio/clock.hpp"
#include "core/compose/mixer.hpp"
#include "core/compose/part_players.hpp"

#include <functional>
#include <memory>

namespace sv {
class Library;
class Sound;
class Store;
} // namespace sv

namespace sv::gui {

class Shell;

class SceneSound {
  public:
    // sound may be null (no audio: nothing sounds, the meters read silence).
    SceneSound(Store& store, Library& lib, Sound* sound);
    ~SceneSound();

    const MixSettings& mix() const { return mix_; }
    // Stores the settings at once and applies them to the live mixer.
    void setMix(const MixSettings& m);
    // The live mixer, built on first use (null without audio).
    Mixer* mixer();
    // The mixer only when it already exists; the meters never start audio.
    Mixer* mixerIfBuilt();
    // An emitter that sounds on the live target (null without audio).
    SceneEmitter* emitter();
    // The live part players (null without audio); the Tracker plays its own notes through them.
    PartPlayers* parts();
    void allOff();

  private:
    bool ensure();
    Store& store_;
    Library& lib_;
    Sound* sound_;
    MixSettings mix_;
    uint64_t generation_ = 0;
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<PartPlayers> parts_;
    std::unique_ptr<PlayEmitter> emitter_;
    uint64_t libListener_ = 0, storeListener_ = 0;
};

// The one live target the compose tabs share (one mixer on the master bus, one drum route),
// owned by the shell and built on first use.
SceneSound& sharedSceneSound(Shell& shell);

// A compose tab's step clock on the sound's time (the loop's before the sound exists); `stop`
// runs when the shell stops its clocks and on "Stop all".
std::unique_ptr<Clock> makeComposeClock(Shell& shell, ClockOptions o, const std::function<void()>& stop);

} // namespace sv::gui
