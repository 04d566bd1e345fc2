// The sink that sounds the tracker engine's notes: drum voices into the drums channel (a kick
// pumps the mixer), synth players into the mixer's Tracker channel, MIDI notes to an output.
#pragma once

#include "core/compose/part_players.hpp"
#include "core/compose/tracker/tk_engine.hpp"
#include "core/instruments/drums/drum_graph.hpp"

#include <functional>
#include <map>

namespace sv {

// A MIDI note-on (vel 1-127) or note-off (vel 0) on channel 1-16.
using TkMidiOut = std::function<void(int channel, int note, int vel, double time)>;

class TkSoundSink final : public TkSink {
  public:
    TkSoundSink(Mixer& mixer, const MixSettings& mix, PartPlayers& parts, Drums& drums, DrumEngine& engine,
                TkMidiOut midi = {}, bool offline = false);
    uint64_t noteOn(const TkVoiceReq& r) override;
    void noteOff(uint64_t h, double time) override;
    void retune(uint64_t h, double note, double time, double glide, bool discrete) override;
    void level(uint64_t h, double factor, double time, double tc) override;
    // Releases every held voice at `time`.
    void allOff(double time);
    int hits = 0, notes = 0;

  private:
    struct Held {
        Synth* synth = nullptr;
        std::string src; // the player's id, to check it still exists
        NoteHandle h;
        int midiCh = 0, midiNote = 0; // a MIDI note: channel 1-16
        bool drum = false;
    };
    // The player of a held note, when it was not dropped meanwhile.
    Synth* player(const Held& e) const;

    Mixer& mixer_;
    const MixSettings& mix_;
    PartPlayers& parts_;
    Drums& drums_;
    DrumEngine& engine_;
    TkMidiOut midi_;
    bool offline_;
    std::map<uint64_t, Held> held_;
};

} // namespace sv
