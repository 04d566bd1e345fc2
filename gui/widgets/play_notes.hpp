// playChordNotes and playLine: when each note of a chord or a line sounds, how long and how loud.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sv::gui {

class Keyboard;

struct NoteEvent {
    int midi = 60;
    double t = 0;   // seconds on the audio clock
    double dur = 0; // seconds
    double vel = 0.7;
};

struct ChordOptions {
    std::optional<double> t; // default: now + 0.03 s
    double dur = 1.3;
    std::string style = "block"; // "block", "strum" or "arp"
    double vel = 0.7;
};
struct LineOptions {
    std::optional<double> t;
    double step = 0.28;
    double dur = 0.26;
    double vel = 0.75;
};

// A chord: velocity x 0.8 above three notes; "strum" offsets note i by 0.04 i s, "arp" by 0.2 i s
// with the length shortened by the offset but at least 0.25 s.
std::vector<NoteEvent> chordEvents(const std::vector<int>& notes, const ChordOptions& o, double now);
// A line: one note per step, null entries (nullopt) skipped but keeping their step. end is the
// line's end time.
std::vector<NoteEvent> lineEvents(const std::vector<std::optional<int>>& midis, const LineOptions& o, double now,
                                  double* end = nullptr);

// What sounds the notes: the given instrument or the global one. Set by the synth once it exists;
// until then the notes are only shown on the keyboard.
using NotePlayer = std::function<void(const NoteEvent&, const std::string& instrument)>;
void setNotePlayer(NotePlayer fn);

// Plays through the player and flashes the keys on kb when given. Answers the events played.
std::vector<NoteEvent> playChordNotes(const std::vector<int>& notes, const ChordOptions& o, double now,
                                      Keyboard* kb = nullptr, const std::string& instrument = {});
double playLine(const std::vector<std::optional<int>>& midis, const LineOptions& o, double now,
                Keyboard* kb = nullptr, const std::string& instrument = {});

} // namespace sv::gui
