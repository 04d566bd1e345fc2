// The program's drum players: the kit state, the `drums` object every tab plays hits through,
// and its live target on the program's sound. Built by the Drum Synth's start function.
#pragma once

#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/instruments/drums/drum_live.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/instruments/drums/drums.hpp"
#include "core/util/loop.hpp"

#include <memory>

namespace sv {
class Sound;
class Store;
} // namespace sv

namespace sv::gui {

class DrumPlayers {
  public:
    // sound may be null (no audio: hits are dropped).
    DrumPlayers(Store* store, Loop& loop, Sound* sound);
    ~DrumPlayers();
    DrumKitState& state() { return state_; }
    Drums& drums() { return drums_; }
    // Saves the kit state 300 ms after the last change.
    void saveSoon();
    void saveNow();
    // The step sequencer's patterns, stored as dsSeq 200 ms after the last change.
    DsqState& seq() { return seq_; }
    void seqChanged();
    void saveSeqNow();

  private:
    Loop& loop_;
    Store* store_;
    DrumKitState state_;
    DsqState seq_;
    Loop::TimerId seqTimer_ = 0;
    Drums drums_;
    std::unique_ptr<LiveDrumEngine> live_;
    Loop::TimerId saveTimer_ = 0;
};

// The players of the running program (null before the start function ran).
DrumPlayers* drumPlayers();

} // namespace sv::gui
