// The Sequencer's sounding sink: a synth per track and sound playing into the track's bus, drum
// hits through the track's kit into its bus, sound locks as a patch copy for one note, and the
// automation step; MIDI out is a hook the program fills when it has MIDI.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/audio/synth/synth.hpp"
#include "core/compose/part_players.hpp"
#include "core/compose/sequencer/seq_mix_env.hpp"
#include "core/compose/sequencer/seq_player.hpp"
#include "core/instruments/drums/drum_graph.hpp"
#include "core/instruments/drums/drums.hpp"

#include <functional>
#include <map>
#include <memory>

namespace sv {

// The lockable parameters of synth tracks.
struct SqLockParam {
    const char* key;
    const char* label;
    double min, max;
    const char* unit;
    bool log;
};
extern const std::vector<SqLockParam> SQ_SYNTH_LOCKS;
// A copy of the patch with the locked cutoff, resonance, filter envelope, decay, release and the
// fine pitch added to every oscillator's detune.
Patch sqLockedPatch(const Patch& p, const SqLocks& locks);
// A lock's starting value: the sound's own.
double sqLockBase(const Patch& p, const std::string& key);

// An instrument id to its patch, or nothing (a sample or a sound that cannot be played here).
using SqPatchFn = std::function<std::optional<Patch>(const std::string& src)>;

class SqAudioSink final : public SqSink {
  public:
    SqAudioSink(SqMixEnv& env, Drums& drums, DrumEngine& engine, SqPatchFn patchFor, uint64_t seed = 11);
    ~SqAudioSink() override;

    void drum(int ti, const SqTrack& t, const std::string& voice, double time, double vel,
              const SqLocks& locks) override;
    int noteOn(int ti, const SqTrack& t, int midi, double time, double vel, const SqLocks& locks) override;
    void noteOff(int ti, int handle, double time) override;
    void glide(int ti, int handle, int midi, double time, double dur) override;
    void midi(int ch, int status, int d1, int d2, double time) override;
    void autoStep(int ti, const SqTrack& t, const SqPattern& p, int step, double time,
                  double stepDur) override;
    void playhead(int ti, int step, double time) override {
        if (onPlayhead) onPlayhead(ti, step, time);
    }

    // The synth of a track's sound, built on first use (null when the sound cannot play).
    Synth* synth(int ti, const SqTrack& t);
    // Sound changes (a library change): players are rebuilt on next use; their notes end.
    void dropPlayers();
    // The patch behind `src` was edited: its players take it over, sounding notes included.
    void refreshSound(const std::string& src);
    void collect();
    void allOff();
    std::function<void(int ch, int status, int d1, int d2, double time)> onMidi;
    std::function<void(int ti, int step, double time)> onPlayhead;
    int drums = 0, notes = 0;

  private:
    SqMixEnv& env_;
    Drums& drums_;
    DrumEngine& engine_;
    SqPatchFn patchFor_;
    Rng rng_;
    std::map<std::string, std::unique_ptr<Synth>> synths_; // track index + "|" + src
    struct Held {
        Synth* synth;
        NoteHandle h;
    };
    std::map<int, Held> held_;
    int next_ = 1;
};

} // namespace sv
