// playChordNotes and playLine: when each note of a chord or a line sounds, how long and how loud.
#include "gui/widgets/play_notes.hpp"

#include "gui/widgets/keyboard.hpp"

#include <algorithm>

namespace sv::gui {

namespace {
// Seconds added to now when no start time is given.
constexpr double START_DELAY = 0.03;

// One player shared by every caller, empty until setNotePlayer.
NotePlayer& player() {
    static NotePlayer fn;
    return fn;
}

// Each event goes to the player when one is set and is flashed on kb when given, so keys light up
// even with no player.
void sound(const std::vector<NoteEvent>& events, Keyboard* kb, const std::string& instrument) {
    for (const auto& e : events) {
        if (player()) player()(e, instrument);
        if (kb) kb->flash(e.midi, e.t, e.dur);
    }
}
} // namespace

void setNotePlayer(NotePlayer fn) { player() = std::move(fn); }

// Four notes at vel 0.7 play at 0.56. With arp and dur 1.3, note 2 starts at t0+0.4 and lasts 0.9;
// note 6 is clamped to 0.25. Any other style plays as a block.
std::vector<NoteEvent> chordEvents(const std::vector<int>& notes, const ChordOptions& o, double now) {
    const double t0 = o.t.value_or(now + START_DELAY);
    const double vel = notes.size() > 3 ? o.vel * 0.8 : o.vel;
    std::vector<NoteEvent> out;
    for (size_t i = 0; i < notes.size(); ++i) {
        NoteEvent e{notes[i], t0, o.dur, vel};
        if (o.style == "strum") {
            e.t = t0 + 0.04 * double(i);
        } else if (o.style == "arp") {
            const double off = 0.2 * double(i);
            e.t = t0 + off;
            e.dur = std::max(0.25, o.dur - off);
        }
        out.push_back(e);
    }
    return out;
}

// [60, nullopt, 64] with step 0.28 gives events at t0 and t0+0.56, and end is t0+0.84.
std::vector<NoteEvent> lineEvents(const std::vector<std::optional<int>>& midis, const LineOptions& o, double now,
                                  double* end) {
    const double t0 = o.t.value_or(now + START_DELAY);
    std::vector<NoteEvent> out;
    for (size_t i = 0; i < midis.size(); ++i)
        if (midis[i]) out.push_back({*midis[i], t0 + o.step * double(i), o.dur, o.vel});
    // end counts every step, skipped ones included.
    if (end) *end = t0 + o.step * double(midis.size());
    return out;
}

std::vector<NoteEvent> playChordNotes(const std::vector<int>& notes, const ChordOptions& o, double now,
                                      Keyboard* kb, const std::string& instrument) {
    auto events = chordEvents(notes, o, now);
    sound(events, kb, instrument);
    return events;
}

double playLine(const std::vector<std::optional<int>>& midis, const LineOptions& o, double now, Keyboard* kb,
                const std::string& instrument) {
    // Answers the line's end time, not the events.
    double end = 0;
    sound(lineEvents(midis, o, now, &end), kb, instrument);
    return end;
}

} // namespace sv::gui
