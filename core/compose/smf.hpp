// The Standard MIDI File writer every MIDI export shares, and the scene exporter's events-to-file
// step (96 ticks per quarter, one track per part).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sv {

using Bytes = std::vector<uint8_t>;

// One note of a track: ticks, key 0-127, velocity 1-127 and an optional lyric.
struct MidiNote {
    int64_t start = 0;
    int64_t len = 0;
    int key = 60;
    int vel = 100;
    std::optional<std::string> text;
};

// Variable-length quantity: 7-bit groups, most significant first, continuation bit on all but
// the last byte.
Bytes vlq(uint32_t value);

// "MThd", 6, format 1, the track count (conductor included) and the ticks per quarter note.
Bytes smfHeader(int tracks, int ppq);
// The conductor track: tempo (microseconds per quarter) and, when numerator > 0, the time
// signature with the denominator as a power of two.
Bytes conductorTrack(uint32_t usPerQuarter, int numerator = 4, int denominatorPow2 = 2);

// One note track, wrapped as "MTrk". Events at equal ticks go meta, program, note-off, note-on;
// running status is never used. A note that would still sound when the same key starts again is
// ended at that note-on, so players never see a note-on for a key that is already down.
Bytes midiTrack(const std::vector<MidiNote>& notes, const std::string& name, int channel,
                std::optional<int> program = std::nullopt);

// A collected event of the step player: `note` is a MIDI note, or for drums `lane` names the lane.
struct SceneEvent {
    std::string part; // chords, melody, counter, bass, vocal, drums
    int note = 60;
    std::string lane;
    double t = 0;                  // seconds from the start
    double len = 0;                // seconds
    double vel = 1;                // 0..1
    std::optional<std::string> ly; // syllable of a sung note
    std::string ph;                // its phonemes
};

struct MidiPartSpec {
    const char* part;
    const char* name;
    int channel; // 0-15
    int program; // -1: none
};
inline constexpr MidiPartSpec MIDI_PARTS[] = {
    {"chords", "Chords", 0, 4}, {"melody", "Melody", 1, 81}, {"counter", "Counter", 2, 48},
    {"bass", "Bass", 3, 38},    {"vocal", "Vocal", 4, 53},   {"drums", "Drums", 9, -1},
};

// General MIDI note of a drum lane (36 for an unknown one).
int gmDrumNote(const std::string& lane);
// The lyric a syllable writes: one trailing "-" dropped (a lone "-" stays); empty writes none.
std::optional<std::string> lyricText(const std::string& syllable);

// The whole file: 96 PPQ, 24 ticks per step, conductor with the tempo and 4/4, then a track per
// part that has events in MIDI_PARTS order.
Bytes midiFileFromEvents(const std::vector<SceneEvent>& events, double bpm, double stepDur);

} // namespace sv
