// The per-part synth players (`getPartInst`) and the emitter that sounds a scene's events:
// drums through the drum voices (a kick pumps the mixer), notes through the part's player into
// its mixer channel.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/audio/synth/synth.hpp"
#include "core/compose/mixer.hpp"
#include "core/compose/scene.hpp"
#include "core/instruments/drums/drums.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sv {

class Library;

// An instrument id to the patch it plays. "global" or "" is the header instrument, "current"
// the live synth patch, "f:Keys"/"f:Bass" the built-ins, "f:"/"u:" + name a factory preset or a
// library patch (the Keys patch when missing).
using InstPatchFn = std::function<Patch(const std::string& id)>;
InstPatchFn instPatchResolver(const Library* lib, std::string headerInst, Patch current);

// One player per part and instrument id, built on first use, feeding the part's mixer channel.
class PartPlayers {
  public:
    PartPlayers(Context& ctx, Mixer& mixer, InstPatchFn patchFor, uint64_t seed = 7);
    ~PartPlayers();
    PartPlayers(const PartPlayers&) = delete;
    PartPlayers& operator=(const PartPlayers&) = delete;

    // getPartInst(part, id).
    Synth& get(const std::string& part, const std::string& id);
    // The player when it exists (players may be dropped while notes on them still sound).
    Synth* find(const std::string& part, const std::string& id) const;
    // Disconnects finished voices of every player.
    void collect();
    void allOff();
    // Library patches ("u:") are rebuilt on next use.
    void dropUser();
    // One part's players (key "part|...") are rebuilt on next use.
    void dropPart(const std::string& part);
    // Every player is rebuilt on next use (the header instrument or the live patch changed).
    void clear() { players_.clear(); }
    size_t size() const { return players_.size(); }

  private:
    Context& ctx_;
    Mixer& mixer_;
    InstPatchFn patchFor_;
    Rng rng_;
    std::map<std::string, std::unique_ptr<Synth>> players_; // by part + "|" + id
};

// Sounds a scene's events on one target.
class PlayEmitter final : public SceneEmitter {
  public:
    PlayEmitter(Drums& drums, DrumEngine& engine, Mixer& mixer, const MixSettings& mix, PartPlayers& parts)
        : drums_(drums), engine_(engine), mixer_(mixer), mix_(mix), parts_(parts) {}
    void drum(const std::string& lane, double time, double vel, double dur) override;
    void note(const std::string& part, const std::string& inst, int midi, double time, double dur,
              double vel) override;
    // The formant singer is not part of this build: sung notes stay silent here.
    void sung(const SungNote&, double, double, double) override {}
    int drums = 0, notes = 0; // events sounded

  private:
    Drums& drums_;
    DrumEngine& engine_;
    Mixer& mixer_;
    const MixSettings& mix_;
    PartPlayers& parts_;
};

} // namespace sv
