// Byte-level checks of the Standard MIDI File writer.
#include "core/compose/smf.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sv {
namespace smf_test {

// Builds bytes from int literals; each value is truncated to its low 8 bits.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

// The data of the n-th "MTrk" chunk (0 = conductor).
Bytes trackData(const Bytes& file, int n) {
    // Skips the 14-byte header chunk: an 8-byte chunk head and its 6 data bytes. Each following
    // chunk is a 4-byte id and a big-endian 4-byte length, then its data; n counts down until the
    // chunk it names is reached, so the file must hold at least n + 1 track chunks.
    size_t at = 14;
    for (;;) {
        const uint32_t len = (uint32_t(file[at + 4]) << 24) | (uint32_t(file[at + 5]) << 16) |
                             (uint32_t(file[at + 6]) << 8) | file[at + 7];
        if (n-- == 0) return Bytes(file.begin() + long(at + 8), file.begin() + long(at + 8 + len));
        at += 8 + len;
    }
}

// True when needle occurs in hay as one contiguous run.
bool contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A VLQ packs 7 bits per byte, most significant group first, and sets the high bit on every byte
// but the last: 0x80 is 1 and 0 in 7-bit groups, giving 81 00, and 0x2000 is 64 and 0, giving C0
// 00.
TEST(Smf, VlqCases) {
    struct Case {
        uint32_t v;
        Bytes bytes;
    } cases[] = {{0, B({0x00})},
                 {0x40, B({0x40})},
                 {0x7F, B({0x7F})},
                 {0x80, B({0x81, 0x00})},
                 {0x2000, B({0xC0, 0x00})},
                 {0x3FFF, B({0xFF, 0x7F})},
                 {0x4000, B({0x81, 0x80, 0x00})},
                 {0x1FFFFF, B({0xFF, 0xFF, 0x7F})},
                 {0x0FFFFFFF, B({0xFF, 0xFF, 0xFF, 0x7F})}};
    for (const auto& c : cases)
        EXPECT_EQ(vlq(c.v), c.bytes) << c.v;
}

TEST(Smf, HeaderAndConductorAt120Bpm) {
    // No events, 120 bpm and a 0.125 s step give a header and a conductor track only.
    const Bytes f = midiFileFromEvents({}, 120, 0.125);
    // Format 1, one track, 96 ticks per quarter; the conductor holds tempo 0x07A120 = 500000 µs
    // per quarter (120 bpm), a 4/4 time signature (24 clocks, 8 thirty-seconds), and end of track,
    // 19 bytes in all.
    const Bytes expect = B({'M',  'T', 'h',  'd',  0, 0, 0, 6,  0, 1,    0,    1,    0,    96,
                            'M',  'T', 'r',  'k',  0, 0, 0, 19, 0, 0xFF, 0x51, 3,    0x07, 0xA1,
                            0x20, 0,   0xFF, 0x58, 4, 4, 2, 24, 8, 0,    0xFF, 0x2F, 0});
    EXPECT_EQ(f, expect);
}

TEST(Smf, TracksInPartOrderWithChannelsAndPrograms) {
    // At 120 bpm, 0.125 s is a sixteenth note: 96 / 4 = 24 ticks.
    const double sd = 0.125;
    std::vector<SceneEvent> ev = {
        {"drums", 0, "snare", 0, sd, 1, {}, ""}, {"bass", 40, "", 0, sd, 0.85, {}, ""},
        {"vocal", 64, "", 0, sd, 0.8, {}, ""},   {"chords", 60, "", 0, sd, 0.5, {}, ""},
        {"counter", 67, "", 0, sd, 0.6, {}, ""}, {"melody", 72, "", 0, sd, 0.75, {}, ""},
    };
    const Bytes f = midiFileFromEvents(ev, 120, sd);
    // Byte 11 is the low byte of the header's track count.
    EXPECT_EQ(f[11], 7); // conductor + six parts
    struct Want {
        const char* name;
        int status;
        int program; // -1: none
        int key;
        int vel;
    } want[] = {{"Chords", 0x90, 4, 60, 60}, {"Melody", 0x91, 81, 72, 90}, {"Counter", 0x92, 48, 67, 72},
                {"Bass", 0x93, 38, 40, 102}, {"Vocal", 0x94, 53, 64, 96},  {"Drums", 0x99, -1, 38, 120}};
    for (int i = 0; i < 6; ++i) {
        const Bytes d = trackData(f, i + 1);
        const std::string name = want[i].name;
        Bytes head = B({0, 0xFF, 0x03, int(name.size())});
        head.insert(head.end(), name.begin(), name.end());
        // Each track opens at delta 0 with its name as a 0xFF 0x03 meta event.
        ASSERT_TRUE(std::equal(head.begin(), head.end(), d.begin())) << name;
        size_t at = head.size();
        // Where a part has a program, its change follows the name directly, at delta 0.
        if (want[i].program >= 0) {
            EXPECT_EQ(Bytes(d.begin() + long(at), d.begin() + long(at + 3)),
                      B({0, 0xC0 | (want[i].status & 0x0F), want[i].program}))
                << name;
            at += 3;
        }
        EXPECT_TRUE(contains(d, B({want[i].status, want[i].key, want[i].vel}))) << name;
        // 1 step = 24 ticks, written 22 long.
        EXPECT_TRUE(contains(d, B({22, 0x80 | (want[i].status & 0x0F), want[i].key, 0}))) << name;
    }
}

TEST(Smf, SwingAt70PercentWritesOddStepAt34Ticks) {
    const double sd = 60.0 / 120 / 4, s = 0.4;
    const std::vector<SceneEvent> ev = {{"melody", 60, "", 0, 0.1, 1, {}, ""},
                                        {"melody", 62, "", (1 + s) * sd, 0.1, 1, {}, ""}};
    const Bytes d = trackData(midiFileFromEvents(ev, 120, sd), 1);
    // 0.1 s = 19.2 ticks -> 19 - 2 = 17; the second note-on follows its own offset from 17.
    EXPECT_TRUE(contains(d, B({0, 0x91, 60, 120, 17, 0x81, 60, 0, 34 - 17, 0x91, 62, 120})));
}

TEST(Smf, RepeatedNoteReleasesBeforeStrikingAgainOnSharedTick) {
    // Each entry gives ticks and key data for midiTrack directly, without the step conversion; the
    // last argument is the channel.
    const Bytes d = midiTrack({{0, 24, 60, 100, {}}, {24, 24, 60, 90, {}}}, "T", 0);
    const Bytes expect = B({0, 0xFF, 3,  1,  'T', 0,    0x90, 60, 100, 24,   0x80, 60, 0,
                            0, 0x90, 60, 90, 24,  0x80, 60,   0,  0,   0xFF, 0x2F, 0});
    // The first 8 bytes are the chunk id and length.
    EXPECT_EQ(Bytes(d.begin() + 8, d.end()), expect);
}

TEST(Smf, OverlappingSameKeyEndsAtTheNextNoteOn) {
    // A swung note lasting past the next strike of its key: it ends on that tick, first.
    const Bytes mended =
        midiTrack({{0, 30, 60, 100, {}}, {24, 10, 60, 100, {}}, {0, 40, 64, 100, {}}}, "T", 0);
    // Key 60 ends at tick 24, just before it sounds again; the new 60 lasts 10 ticks to 34, and
    // key 64 ends at 40, 6 ticks later.
    const Bytes expect =
        B({0, 0xFF, 3,  1,   'T', 0,    0x90, 60, 100, 0,    0x90, 64, 100, 24,   0x80, 60, 0,
           0, 0x90, 60, 100, 10,  0x80, 60,   0,  6,   0x80, 64,   0,  0,   0xFF, 0x2F, 0});
    EXPECT_EQ(Bytes(mended.begin() + 8, mended.end()), expect);
}

TEST(Smf, NoRunningStatus) {
    // Each of the three chords' notes carries its own 0x93 or 0x83 status byte on channel 3.
    const Bytes d = midiTrack({{0, 10, 60, 100, {}}, {0, 10, 64, 100, {}}, {0, 10, 67, 100, {}}}, "", 3);
    EXPECT_TRUE(contains(d, B({0,  0x93, 60, 100, 0, 0x93, 64, 100, 0, 0x93, 67, 100,
                               10, 0x83, 60, 0,   0, 0x83, 64, 0,   0, 0x83, 67, 0})));
}

TEST(Smf, LyricsOfSungNotes) {
    struct Case {
        std::string syl;
        std::optional<std::string> lyric;
    } cases[] = {{"hel-", "hel"}, {"-", "-"}, {"lo", "lo"}, {"a--", "a-"}, {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(lyricText(c.syl), c.lyric) << c.syl;
    const std::vector<SceneEvent> ev = {{"vocal", 64, "", 0, 0.5, 0.8, "hel-", "h e l"},
                                        {"vocal", 65, "", 0.5, 0.5, 0.8, "", ""}};
    // The vocal part is channel 4 with program 53, and its level of 0.8 gives a velocity of 96.
    const Bytes d = trackData(midiFileFromEvents(ev, 120, 0.125), 1);
    // Meta events come first on a tick, so the lyric precedes the program change.
    EXPECT_TRUE(contains(d, B({0, 0xFF, 0x05, 3, 'h', 'e', 'l', 0, 0xC4, 53, 0, 0x94, 64, 96})));
    int lyrics = 0;
    // Counts the 0xFF 0x05 pairs that mark lyric meta events.
    for (size_t i = 0; i + 1 < d.size(); ++i)
        lyrics += d[i] == 0xFF && d[i + 1] == 0x05;
    EXPECT_EQ(lyrics, 1); // none for the empty syllable
}

TEST(Smf, DrumLanesVelocitiesAndNotesHeld) {
    EXPECT_EQ(gmDrumNote("kick"), 36);
    EXPECT_EQ(gmDrumNote("snare"), 38);
    EXPECT_EQ(gmDrumNote("clap"), 39);
    EXPECT_EQ(gmDrumNote("hat"), 42);
    EXPECT_EQ(gmDrumNote("ohat"), 46);
    EXPECT_EQ(gmDrumNote("perc"), 37);
    // The first event's key of 200 and velocity of 0.001 are out of range, and so are the second's
    // key of -5 and velocity of 3; both are held to the MIDI 0..127 range, with velocity at least
    // 1.
    const std::vector<SceneEvent> ev = {{"melody", 200, "", 0, 0.01, 0.001, {}, ""},
                                        {"melody", -5, "", 1, 1, 3, {}, ""}};
    const Bytes d = trackData(midiFileFromEvents(ev, 120, 0.125), 1);
    // 0.01 s is 2 ticks: written as the shortest note, 2 ticks; velocity at least 1, at most 127.
    EXPECT_TRUE(contains(d, B({0, 0x91, 127, 1, 2, 0x81, 127, 0})));
    // The second event is written with key 0 and velocity 127.
    EXPECT_TRUE(contains(d, B({0x91, 0, 127})));
}

} // namespace smf_test
} // namespace sv
