// Clips built from the harmony page: grid timing, bars, parts and the progression's bass.
#include "core/theory/harmony_clips.hpp"

#include "core/theory/voicing.hpp"

#include <gtest/gtest.h>

#include <set>

namespace sv {
namespace harmony_clips_test {

// Element i starts at i / spb beats, so with spb 2 index 2 starts at 1.0 and index 3 at 1.5. An
// empty element takes its slot but adds no note, and the notes of one element share its start. The
// length 0.475 is just under the half-beat step.
TEST(HarmonyClips, ClipFromSeqPlacesElementsOnTheGrid) {
    SeqOptions o;
    o.spb = 2;
    o.dur = 1;
    const Clip c = clipFromSeq("Line", {{60}, {}, {64, 67}, {72}}, o);
    ASSERT_EQ(c.parts.size(), 1u);
    const auto& n = c.parts[0].notes;
    ASSERT_EQ(n.size(), 4u);
    struct Case {
        double t;
        int m;
    };
    const Case cases[] = {{0, 60}, {1.0, 64}, {1.0, 67}, {1.5, 72}};
    for (size_t i = 0; i < n.size(); ++i) {
        EXPECT_DOUBLE_EQ(n[i].t, cases[i].t) << i;
        EXPECT_EQ(n[i].m, cases[i].m) << i;
        EXPECT_DOUBLE_EQ(n[i].d, 0.475);
        EXPECT_DOUBLE_EQ(n[i].v, 0.75);
    }
    EXPECT_EQ(c.bars, 1);
    EXPECT_EQ(c.parts[0].name, "Line");
    // The options set no sound, so this source is the one the clip gets by default.
    EXPECT_EQ(c.parts[0].src, "f:FM4 e-piano");
    EXPECT_TRUE(c.drums.empty());
    EXPECT_DOUBLE_EQ(c.swing, 0);

    struct Bars {
        size_t elements;
        int spb;
        double dur;
        int bars;
    };
    // Columns are element count, steps per beat, dur and expected bars. A bar holds four beats and
    // partial bars round up: 9 elements at spb 2 cover 4.5 beats and need 2 bars. An empty
    // sequence still gives 1 bar, and the row with dur 4 shows dur stretching three single-beat
    // elements over three bars.
    const Bars bars[] = {{0, 2, 1, 1},  {8, 2, 1, 1}, {9, 2, 1, 2},
                         {16, 4, 1, 1}, {3, 1, 4, 3}, {17, 4, 1, 2}};
    for (const auto& b : bars) {
        SeqOptions ob;
        ob.spb = b.spb;
        ob.dur = b.dur;
        EXPECT_EQ(clipFromSeq("x", std::vector<std::vector<int>>(b.elements, {60}), ob).bars, b.bars)
            << b.elements << " at " << b.spb;
    }
    // A clip whose elements are all empty counts as having no notes.
    EXPECT_FALSE(clipHasNotes(clipFromSeq("x", {{}, {}}, o)));
    const Json j = clipToJson(c);
    EXPECT_EQ(j["parts"][0]["notes"][1]["m"], 64);
    EXPECT_EQ(j["spb"], 2);
    // A clip built from a plain sequence has no key, so none is written to the JSON.
    EXPECT_FALSE(j.contains("key"));
}

TEST(HarmonyClips, ProgressionClipHasChordsAndARootBass) {
    const Progression& axis = PROGS_MAJOR[0]; // I V vi IV
    const Clip c = progressionClip(axis, "G", false, 96, "f:Keys");
    EXPECT_EQ(c.name, "Axis (pop)");
    EXPECT_DOUBLE_EQ(c.bpm, 96);
    EXPECT_EQ(c.spb, 1);
    EXPECT_EQ(c.bars, 4);
    EXPECT_EQ(c.key, "G");
    EXPECT_EQ(c.mode, "major");
    ASSERT_EQ(c.parts.size(), 2u);
    const ClipPart& chords = c.parts[0];
    EXPECT_EQ(chords.role, "chords");
    const auto voicings = voiceProgression(progChords(axis.numerals, "G", false));
    ASSERT_EQ(chords.notes.size(), 12u);
    for (size_t i = 0; i < chords.notes.size(); ++i) {
        // Each chord holds one four-beat bar with three voiced notes. i / 3 picks the chord and i
        // % 3 the voice; for example, i = 7 is chord 2 at beat 8, voice 1.
        EXPECT_DOUBLE_EQ(chords.notes[i].t, 4.0 * double(i / 3));
        EXPECT_DOUBLE_EQ(chords.notes[i].d, 3.8);
        EXPECT_EQ(chords.notes[i].m, voicings[i / 3][i % 3]);
    }
    const ClipPart& bass = c.parts[1];
    EXPECT_EQ(bass.name, "Bass");
    EXPECT_EQ(bass.role, "bass");
    EXPECT_EQ(bass.src, "f:Fat bass");
    // Each root sits at 36 plus its pitch class: G is 7, giving 43; D is 2, giving 38; E is 4,
    // giving 40; C is 0, giving 36.
    const int roots[] = {43, 38, 40, 36}; // G D E C from MIDI 36
    ASSERT_EQ(bass.notes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(bass.notes[i].t, 4.0 * double(i));
        EXPECT_DOUBLE_EQ(bass.notes[i].d, 3.9);
        EXPECT_DOUBLE_EQ(bass.notes[i].v, 0.8);
        EXPECT_EQ(bass.notes[i].m, roots[i]);
    }
    // A minor progression gives the clip mode "minor" in the same way the major one gave "major".
    EXPECT_EQ(progressionClip(PROGS_MINOR[2], "A", true, 90, "f:Keys").mode, "minor");
}

TEST(HarmonyClips, ScaleChordAndArpeggioClips) {
    const Clip s = scaleClip("A", "Dorian", "f:Keys");
    EXPECT_EQ(s.name, "A Dorian");
    EXPECT_EQ(s.mode, "minor");
    EXPECT_EQ(s.key, "A");
    // The run climbs from A4 (69) to A5 (81) and comes back down, starting the descent on G (79).
    // Index 14 starts at 7.0 beats, so the notes run two per beat, and 7.5 beats need 2 bars.
    ASSERT_EQ(s.parts[0].notes.size(), 15u); // 8 up, 7 down
    EXPECT_EQ(s.parts[0].notes[7].m, 81);
    EXPECT_EQ(s.parts[0].notes[8].m, 79);
    EXPECT_EQ(s.parts[0].notes[14].m, 69);
    EXPECT_DOUBLE_EQ(s.parts[0].notes[14].t, 7.0);
    EXPECT_EQ(s.bars, 2);
    EXPECT_EQ(scaleClip("C", "Lydian", "f:Keys").mode, "major");

    // Inversion 1 puts E in the bass, hence the slash name. A chord clip lasts one bar at 90 bpm.
    const Clip c = chordClip(*chordFacts("C", "maj7", 1), "f:Keys");
    EXPECT_EQ(c.name, "Cmaj7/E");
    EXPECT_DOUBLE_EQ(c.bpm, 90);
    EXPECT_EQ(c.parts[0].role, "chords");
    ASSERT_EQ(c.parts[0].notes.size(), 4u);
    EXPECT_DOUBLE_EQ(c.parts[0].notes[0].d, 3.8);
    EXPECT_EQ(c.bars, 1);

    ArpSource src;
    src.chords = {{"C", {48, 52, 55}}};
    ArpSettings a;
    a.pattern = "updown";
    a.rate = 4;
    a.gate = 0.5;
    a.tempo = 128;
    Rng rng(1);
    const Clip arp = arpeggioClip(src, a, 2, rng, "f:Keys");
    EXPECT_EQ(arp.name, "Arpeggio (Up\u2013down)");
    EXPECT_DOUBLE_EQ(arp.bpm, 128);
    EXPECT_EQ(arp.spb, 4);
    EXPECT_EQ(arp.bars, 2);
    const auto& notes = arp.parts[0].notes;
    // Rate 4 gives four steps per beat, so two bars of four beats hold 32 notes. Note 5 starts at
    // 5 / 4 = 1.25, and a gate of 0.5 on a 0.25 step gives a length of 0.125.
    ASSERT_EQ(notes.size(), 32u);
    EXPECT_DOUBLE_EQ(notes[5].t, 1.25);
    EXPECT_DOUBLE_EQ(notes[5].d, 0.125);
    EXPECT_DOUBLE_EQ(notes[0].v, 0.85);
    EXPECT_DOUBLE_EQ(notes[1].v, 0.6);
    // Index 6 is the first note of the descent, which skips the top 67 rather than repeating it.
    EXPECT_EQ(notes[6].m, 64); // 48 52 55 60 64 67 | 64 60 55 52
}

// clipSound keeps the header preset when it exists, otherwise falls back to "f:Keys", and uses
// "f:Juno chords" when even that is missing.
TEST(HarmonyClips, SoundIsTheHeaderPresetElseKeys) {
    const std::set<std::string> have = {"f:Keys", "f:Pluck", "u:Mine"};
    auto exists = [&](const std::string& id) { return have.count(id) > 0; };
    EXPECT_EQ(clipSound("f:Pluck", exists), "f:Pluck");
    EXPECT_EQ(clipSound("u:Mine", exists), "u:Mine");
    EXPECT_EQ(clipSound("u:Gone", exists), "f:Keys");
    EXPECT_EQ(clipSound("current", exists), "f:Keys");
    EXPECT_EQ(clipSound("current", [](const std::string&) { return false; }), "f:Juno chords");
}

} // namespace harmony_clips_test
} // namespace sv
