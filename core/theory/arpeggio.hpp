// Arpeggio patterns over a chord and the arpeggiator's step rule (which note, how long, how loud).
#pragma once

#include "core/util/random.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// The chord's notes in the given order, then the same notes an octave up, and so on, read in a
// pattern: "up", "down", "updown", "downup", "converge", "alberti"; any other name reads "up".
std::vector<int> arpSeq(const std::vector<int>& notes, std::string_view pattern, int octaves);

struct ArpPattern {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<ArpPattern, 7> ARP_PATTERNS = {{
    {"up", "Up"},
    {"down", "Down"},
    {"updown", "Up\u2013down"},
    {"downup", "Down\u2013up"},
    {"converge", "Converge"},
    {"alberti", "Alberti (low\u2013high\u2013mid\u2013high)"},
    {"random", "Random"},
}};
std::string_view arpPatternLabel(std::string_view key);

struct ArpRate {
    std::string_view label;
    int perBeat;
};
inline constexpr std::array<ArpRate, 5> ARP_RATES = {
    {{"1/8", 2}, {"1/8 triplet", 3}, {"1/16", 4}, {"1/16 triplet", 6}, {"1/32", 8}}};

struct ArpSettings {
    std::string pattern = "up";
    int rate = 4;       // notes per beat
    int octaves = 2;    // 1-3
    double gate = 0.6;  // 0.1-1 of a step
    double tempo = 110; // BPM, 60-180
};
// Seconds per step: 60 / tempo / rate.
double arpStepSeconds(const ArpSettings& s);

// One chord of the arpeggiator's source: its name and the notes it plays.
struct ArpChord {
    std::string name;
    std::vector<int> notes;
};

inline constexpr std::string_view ARP_NO_PROGRESSION =
    "No progression selected yet, using I\u2013V\u2013vi\u2013IV in C";

struct ArpSource {
    std::vector<ArpChord> chords; // one per bar, cycling
    std::string notice;           // shown when the source had to stand in
};
// The chords of a selected progression (root position from MIDI 48) or, with none selected,
// I V vi IV in C with the notice.
ArpSource arpProgressionSource(const std::string* numerals, std::string_view root, bool minor);

struct ArpNote {
    int midi = 60;
    double dur = 0; // seconds
    double vel = 0.6;
    bool barStart = false;
    int bar = 0;
    std::string chordName;
};

// Step `step` from the start: the chord of its bar (rate x 4 steps), the note at the step's place
// in the pattern (or a random note of "up"), lasting gate x one step, 0.85 on the beat and 0.6
// otherwise. Nothing when the source has no notes.
std::optional<ArpNote> arpStep(int step, const ArpSource& src, const ArpSettings& s, Rng& rng);

} // namespace sv
