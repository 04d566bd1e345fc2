// Standard MIDI File bytes.
#include "core/compose/smf.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace sv {
namespace {

// Writes v as four big-endian bytes, shifting by 24, 16, 8 and then 0, so 6 becomes 00 00 00 06.
// This is the byte order SMF chunk lengths use.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// Appends all of from to the end of to. The container receiving the bytes comes first.
void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// A chunk is the first four characters of tag, then the data length as a 32-bit big-endian value,
// then the data. The length counts only the data and leaves out the 8 header bytes. tag must point
// to at least four characters.
Bytes chunk(const char* tag, const Bytes& data) {
    Bytes b(tag, tag + 4);
    put32(b, static_cast<uint32_t>(data.size()));
    append(b, data);
    return b;
}

// A meta event without its delta is FF, then the type, then the VLQ length, then the text. The
// length counts the string's bytes, not its characters, so a UTF-8 lyric of two letters can have a
// length of 3 or more.
void putMeta(Bytes& b, uint8_t type, const std::string& text) {
    b.push_back(0xFF);
    b.push_back(type);
    append(b, vlq(static_cast<uint32_t>(text.size())));
    b.insert(b.end(), text.begin(), text.end());
}

// Events at one tick sort by this class, then by creation.
enum Order { META = 0, PROGRAM = 1, NOTE_OFF = 2, NOTE_ON = 3 };

// tick is the absolute tick, and the delta is worked out only after sorting. seq is the creation
// index, which makes the sort key total.
struct TrackEvent {
    int64_t tick;
    int order;
    size_t seq;
    Bytes bytes; // status and data, no delta
};

} // namespace

// Starts with the low 7 bits and puts each higher group in front of it with the continuation bit
// set. For 200, the first byte is 0x48; 200 >> 7 = 1 is then prepended as 0x81, which gives 81 48.
// A value of 0 gives the single byte 00.
Bytes vlq(uint32_t value) {
    Bytes out{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

// The fixed header length is 6 and the format is 1. The track count and the PPQ are each written
// as 16 bits, big-endian, so any higher bits are dropped.
Bytes smfHeader(int tracks, int ppq) {
    Bytes b{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    b.push_back(static_cast<uint8_t>(tracks >> 8));
    b.push_back(static_cast<uint8_t>(tracks));
    b.push_back(static_cast<uint8_t>(ppq >> 8));
    b.push_back(static_cast<uint8_t>(ppq));
    return b;
}

// Tempo meta at delta 0 keeps only the low 24 bits of usPerQuarter, so 500000 is written as 07 A1
// 20. The time signature event adds 24 MIDI clocks per click and 8 thirty-second notes per
// quarter. The end-of-track event closes the chunk.
Bytes conductorTrack(uint32_t usPerQuarter, int numerator, int denominatorPow2) {
    Bytes d{0x00,
            0xFF,
            0x51,
            0x03,
            static_cast<uint8_t>(usPerQuarter >> 16),
            static_cast<uint8_t>(usPerQuarter >> 8),
            static_cast<uint8_t>(usPerQuarter)};
    if (numerator > 0) {
        const Bytes ts{
            0x00, 0xFF, 0x58, 0x04, static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominatorPow2),
            24,   8};
        append(d, ts);
    }
    append(d, {0x00, 0xFF, 0x2F, 0x00});
    return chunk("MTrk", d);
}

Bytes midiTrack(const std::vector<MidiNote>& notes, const std::string& name, int channel,
                std::optional<int> program) {
    // The clamped channel is ORed into the low nibble of every status byte. Channel 9, for
    // example, gives note-on 0x99.
    const auto ch = static_cast<uint8_t>(std::clamp(channel, 0, 15));
    std::vector<TrackEvent> ev;
    size_t seq = 0;
    {
        Bytes b;
        putMeta(b, 0x03, name);
        // The track name goes at tick 0 with class META, so it sorts ahead of every other event.
        ev.push_back({0, META, seq++, b});
    }
    // Only the low 7 bits of the program are kept, so 128 is written as 0.
    if (program)
        ev.push_back(
            {0, PROGRAM, seq++, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(*program & 0x7F)}});

    // Each key's note-on ticks, to end a note before its key is struck again.
    std::map<int, std::vector<int64_t>> onsets;
    // Onsets are gathered from the start after clamping to 0, so that the truncation lookup
    // compares the same ticks that are later written.
    for (const MidiNote& n : notes)
        onsets[n.key].push_back(std::max<int64_t>(0, n.start));
    for (auto& [k, v] : onsets)
        std::sort(v.begin(), v.end());

    for (const MidiNote& n : notes) {
        const int64_t start = std::max<int64_t>(0, n.start);
        int64_t end = start + std::max<int64_t>(0, n.len);
        const auto& on = onsets[n.key];
        // upper_bound finds the first onset strictly after this note's start. Notes on the same
        // key that start together therefore do not cut each other short.
        const auto next = std::upper_bound(on.begin(), on.end(), start);
        // For example, notes on key 60 at tick 0 with len 48 and at tick 24 give the first note an
        // end of 24.
        if (next != on.end() && *next < end) end = *next;
        const auto key = static_cast<uint8_t>(std::clamp(n.key, 0, 127));
        // The lyric takes the note's own tick with class META, so it lands just before its
        // note-on.
        if (n.text) {
            Bytes b;
            putMeta(b, 0x05, *n.text);
            ev.push_back({start, META, seq++, b});
        }
        ev.push_back(
            {start,
             NOTE_ON,
             seq++,
             {static_cast<uint8_t>(0x90 | ch), key, static_cast<uint8_t>(std::clamp(n.vel, 0, 127))}});
        // Note-off uses status 0x80 with release velocity 0.
        ev.push_back({end, NOTE_OFF, seq++, {static_cast<uint8_t>(0x80 | ch), key, 0}});
    }
    // At equal ticks, the note-off sorts before the note-on. A note cut short at the next onset of
    // its key is therefore released before the key is struck again.
    std::stable_sort(ev.begin(), ev.end(), [](const TrackEvent& a, const TrackEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.order != b.order) return a.order < b.order;
        return a.seq < b.seq;
    });
    Bytes d;
    int64_t last = 0;
    for (const TrackEvent& e : ev) {
        // The delta is the gap since the previous event. Events are sorted, so it is never
        // negative, and the max only guards the subtraction before the uint32 cast.
        append(d, vlq(static_cast<uint32_t>(std::max<int64_t>(0, e.tick - last))));
        append(d, e.bytes);
        last = std::max(last, e.tick);
    }
    // The end-of-track meta comes at delta 0, right after the last event.
    append(d, {0x00, 0xFF, 0x2F, 0x00});
    return chunk("MTrk", d);
}

// Any lane not in the table falls back to 36, the same note as "kick".
int gmDrumNote(const std::string& lane) {
    static const std::map<std::string, int> GM = {{"kick", 36}, {"snare", 38}, {"clap", 39},
                                                  {"hat", 42},  {"ohat", 46},  {"perc", 37}};
    auto it = GM.find(lane);
    return it == GM.end() ? 36 : it->second;
}

// "la-" gives "la". "-" is returned unchanged because of the first test. An empty syllable gives
// nullopt, so no lyric meta is written.
std::optional<std::string> lyricText(const std::string& syllable) {
    if (syllable.empty()) return std::nullopt;
    if (syllable != "-" && syllable.back() == '-') return syllable.substr(0, syllable.size() - 1);
    return syllable;
}

Bytes midiFileFromEvents(const std::vector<SceneEvent>& events, double bpm, double stepDur) {
    // A non-finite or non-positive bpm becomes 120. The step length then defaults to a sixteenth
    // at that tempo: 60 / 120 / 4 = 0.125 s.
    if (!(std::isfinite(bpm) && bpm > 0)) bpm = 120;
    if (!(std::isfinite(stepDur) && stepDur > 0)) stepDur = 60 / bpm / 4;
    // Each step is 24 ticks, which is a sixteenth at 96 PPQ. With stepDur = 0.125, t = 0.25 s
    // gives 2 steps, which is 48 ticks.
    const auto ticks = [&](double s) { return static_cast<int64_t>(roundHalfUp(s / stepDur * 24)); };
    std::vector<Bytes> tracks;
    for (const MidiPartSpec& p : MIDI_PARTS) {
        std::vector<MidiNote> notes;
        for (const SceneEvent& e : events) {
            // Events of another part are skipped. So are events whose time or length is not
            // finite, because they would give no usable tick.
            if (e.part != p.part || !std::isfinite(e.t) || !std::isfinite(e.len)) continue;
            MidiNote n;
            n.start = std::max<int64_t>(0, ticks(e.t));
            // Each note is shortened by 2 ticks so it releases before the next step, and it keeps
            // at least 2 ticks. One step (24) becomes 22, and a very short event becomes 2.
            n.len = std::max<int64_t>(2, ticks(e.len) - 2);
            // Velocity is 120 × vel, clamped to 1..127. So vel 1 gives 120, vel 0 and a non-finite
            // vel both give 1, and vel 1.1 gives 127 after clamping.
            n.vel = static_cast<int>(clamp(roundHalfUp(120 * (std::isfinite(e.vel) ? e.vel : 0)), 1, 127));
            // The drum part (channel 9) takes its key from the lane name, and other parts take it
            // from the rounded note.
            n.key =
                p.channel == 9 ? gmDrumNote(e.lane) : static_cast<int>(clamp(roundHalfUp(e.note), 0, 127));
            if (e.ly) n.text = lyricText(*e.ly);
            notes.push_back(std::move(n));
        }
        // A part with no events gets no track, so the track count follows only the parts that
        // played.
        if (notes.empty()) continue;
        tracks.push_back(midiTrack(notes, p.name, p.channel,
                                   p.program >= 0 ? std::optional<int>(p.program) : std::nullopt));
    }
    // The extra track in the count is the conductor.
    Bytes out = smfHeader(static_cast<int>(tracks.size()) + 1, 96);
    // Microseconds per quarter is 60,000,000 / bpm, so 120 bpm gives 500000. The defaults add 4/4.
    append(out, conductorTrack(static_cast<uint32_t>(roundHalfUp(60000000.0 / bpm))));
    for (const Bytes& t : tracks)
        append(out, t);
    return out;
}

} // namespace sv
