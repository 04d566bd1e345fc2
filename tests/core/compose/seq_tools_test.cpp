// The Sequencer document's normaliser, its scale brain and the pattern tools with their undo.
#include "core/compose/sequencer/seq_scale.hpp"
#include "core/compose/sequencer/seq_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sv {
namespace seq_tools_test {

// Checks the values seqDefaults fills in, then feeds normalizeSeq a stored document that is broken
// on purpose and checks how each bad field is repaired or dropped.
TEST(SeqModel, DefaultsAndLoadingRepairs) {
    const SqDoc d = seqDefaults();
    EXPECT_EQ(d.bpm, 118);
    EXPECT_EQ(d.scale, "Natural minor (Aeolian)");
    EXPECT_EQ(d.tracks[0].kind, "drum");
    EXPECT_EQ(d.tracks[1].src, "f:Fat bass");
    EXPECT_EQ(d.tracks[7].src, "f:Sub bass");
    // Track names are one-based: the track at index 7 is called "Track 8".
    EXPECT_EQ(d.tracks[7].name, "Track 8");
    EXPECT_EQ(d.tracks[3].ch, 4);
    // Scene 0 points track 5 at pattern 0, while scene 1 holds -1 for the same track.
    EXPECT_EQ(d.scenes[0].pats[5], 0);
    EXPECT_EQ(d.scenes[1].pats[5], -1);
    ASSERT_EQ(d.song.size(), 1u);
    EXPECT_EQ(d.song[0].rep, 2);
    // value("on", true) would give true if the key were absent, so this proves the default EQ
    // stores "on" as false.
    EXPECT_FALSE(d.tracks[0].eq.value("on", true));

    // Every field here is out of range or invalid: bpm 999, key "H", queued 3, speed 7, a velocity
    // of 3, a kick at step 9 in a 4-step pattern, an unknown drum row, a note that is a bare
    // string, unknown effect types, a length of 99 and an automation lane holding only null.
    const Json stored = parseJson(R"({"bpm": 999, "key": "H", "tracks": [
        {"kind": "drum", "queued": 3, "pats": [{"len": 4, "spd": 7, "notes": [
            {"s": 1, "k": "kick", "v": 3}, {"s": 9, "k": "kick"}, {"s": 2, "k": "nope"}, "junk",
            {"s": 0, "k": "snare", "r": 5, "c": "9:9", "n": -40}]}]},
        {"kind": "synth", "fx": [{"t": "dist"}, {"t": "vocoder"}, {"t": "???"}],
         "pats": [{"notes": [{"s": 0, "m": 60, "l": 99}],
                   "auto": {"vol": {"v": [null, 0.5]}, "pan": {"v": [null]}}}]}],
        "view": {"rec": true}, "song": []})");
    const SqDoc l = normalizeSeq(stored);
    // A bpm of 999 is held to 300, and the unknown key "H" falls back to "C".
    EXPECT_EQ(l.bpm, 300);
    EXPECT_EQ(l.key, "C");
    EXPECT_EQ(l.tracks[0].queued, -1);
    const SqPattern& p = l.tracks[0].pats[0];
    // The unsupported speed 7 becomes 1.
    EXPECT_EQ(p.spd, 1);
    // Of the five note entries, only the kick at step 1 and the snare at step 0 survive; they stay
    // in their stored order, so notes[0] is the kick.
    ASSERT_EQ(p.notes.size(), 2u);
    // The kick's velocity of 3 is held to 1; the snare's 5 is held to 4, its "9:9" is cleared and
    // its -40 is held to -11.
    EXPECT_EQ(p.notes[0].v, 1);
    EXPECT_EQ(p.notes[1].r, 4);
    EXPECT_EQ(p.notes[1].c, "");
    EXPECT_EQ(p.notes[1].n, -11);
    // Only one of the three effect entries is kept.
    EXPECT_EQ(l.tracks[1].fx.size(), 1u);
    // The synth note's length of 99 is cut to 16.
    EXPECT_EQ(l.tracks[1].pats[0].notes[0].l, 16);
    // The pan lane, which held only null, is dropped; the volume lane is kept and stretched to 16
    // values.
    EXPECT_EQ(l.tracks[1].pats[0].autos.size(), 1u);
    EXPECT_EQ(l.tracks[1].pats[0].autos.at("vol").v.size(), 16u);
    // The two stored tracks are padded out with named defaults, so index 5 exists as "Track 6".
    EXPECT_EQ(l.tracks[5].name, "Track 6");
    // Recording is never restored from a stored view; it loads as false.
    EXPECT_FALSE(l.view["rec"].get<bool>());
    ASSERT_EQ(l.song.size(), 1u);
    // An empty song is replaced by one entry, and unlike the default's repeat of 2 its repeat is
    // 1.
    EXPECT_EQ(l.song[0].rep, 1);
    // Everything written reads back the same.
    EXPECT_EQ(seqToJson(normalizeSeq(seqToJson(l))), seqToJson(l));
    // Even input that is not an object yields a full document with eight tracks.
    EXPECT_EQ(normalizeSeq(Json("garbage")).tracks.size(), 8u);
}

// sqScaleStep counts scale degrees rather than semitones.
TEST(SeqScale, BrainMovesByScaleNotes) {
    const SqScale c = sqScaleSet("C", "Major (Ionian)");
    EXPECT_TRUE(sqInKey(c, 64));
    EXPECT_FALSE(sqInKey(c, 61));
    EXPECT_EQ(sqScaleStep(c, 60, 1), 62);
    // E to F is one degree in C major, though only one semitone apart.
    EXPECT_EQ(sqScaleStep(c, 64, 1), 65);
    EXPECT_EQ(sqScaleStep(c, 60, -1), 59);
    EXPECT_EQ(sqScaleStep(c, 61, 1), 62); // off the scale: to the next scale note
    // Seven degrees of a seven-note scale make one octave: 60 to 72.
    EXPECT_EQ(sqScaleStep(c, 60, 7), 72);
    EXPECT_EQ(sqScaleStep(c, 60, 100), 108); // never further than 48 semitones
    const SqScale a = sqScaleSet("A", "Minor pentatonic");
    // A minor pentatonic holds A, C, D, E and G, so one degree up from A (57) lands on C (60),
    // three semitones away.
    EXPECT_EQ(sqScaleStep(a, 57, 1), 60);
    // From 48, the next A is 57; a note that is already the root returns itself.
    EXPECT_EQ(sqRootAtOrAbove(a, 48), 57);
    EXPECT_EQ(sqRootAtOrAbove(a, 57), 57);
}

// Gathers a default document, an undo stack and a seeded Rng for the tools; the members must stay
// in this order, because tools is built from the three before it and works on b.doc directly, so
// edits to doc are seen by the tools.
struct Bench {
    SqDoc doc = seqDefaults();
    SqUndo undo;
    Rng rng{9};
    SqTools tools{doc, undo, rng};
    // Returns a reference, so a test can set up a pattern in place before calling a tool.
    SqPattern& pat(int t, int p = 0) { return doc.tracks[size_t(t)].pats[size_t(p)]; }
};

// Gives the sorted steps of a pattern's notes, or of a single drum row when k is given; an empty k
// means every note.
std::vector<int> stepsOf(const SqPattern& p, const std::string& k = "") {
    std::vector<int> s;
    for (const auto& n : p.notes)
        if (k.empty() || n.k == k) s.push_back(n.s);
    std::sort(s.begin(), s.end());
    return s;
}

// A hat at step 1 is set up in an 8-step drum pattern to prove that euclid rewrites only the kick
// row.
TEST(SeqTools, EuclidSpreadsHitsAndKeepsOtherDrumRows) {
    Bench b;
    SqNote hat;
    hat.k = "hat";
    hat.s = 1;
    b.pat(0).len = 8;
    b.pat(0).notes = {hat};
    EXPECT_EQ(b.tools.euclid(0, 0, 3, 0), "Euclidean rhythm: 3 hits spread evenly over 8 steps.");
    EXPECT_EQ(stepsOf(b.pat(0), "kick"), (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(stepsOf(b.pat(0), "hat"), (std::vector<int>{1}));
    // The hat stays first and the new kicks follow it: the first kick at 0.95 and the later ones
    // at 0.75.
    EXPECT_EQ(b.pat(0).notes[1].v, 0.95);
    EXPECT_EQ(b.pat(0).notes[2].v, 0.75);
    EXPECT_EQ(b.tools.euclid(0, 0, 3, 2), "Euclidean rhythm: 3 hits spread evenly over 8 steps, rotated 2.");
    // Rotating {0, 3, 6} by 2 over 8 steps gives {2, 5, 0}, sorted {0, 2, 5}; the earlier kicks
    // are replaced rather than added to.
    EXPECT_EQ(stepsOf(b.pat(0), "kick"), (std::vector<int>{0, 2, 5}));
    b.tools.euclid(0, 0, 99, 0);
    // A count of 99 is held to the pattern's 8 steps.
    EXPECT_EQ(stepsOf(b.pat(0), "kick").size(), 8u);
    // Note tracks: the key's root at or above the view's lowest note.
    b.doc.key = "D";
    b.tools.euclid(1, 0, 4, 0);
    EXPECT_EQ(b.pat(1).notes.size(), 4u);
    // 50 is a D, the first note the tool writes on the synth track.
    EXPECT_EQ(b.pat(1).notes[0].m, 50);
}

TEST(SeqTools, ReverseShiftDoubleAndTheirLanes) {
    Bench b;
    SqNote n;
    n.m = 60;
    n.l = 2;
    b.pat(1).notes = {n};
    b.pat(1).autos["vol"] = {{}, true};
    auto& ramp = b.pat(1).autos["vol"].v;
    ramp.resize(16);
    for (int i = 0; i < 16; ++i)
        ramp[size_t(i)] = i / 15.0;
    // A note at step 0 lasting 2 steps in a 16-step pattern ends up at 16 - 0 - 2 = 14, so it
    // still ends on the last step.
    EXPECT_EQ(b.tools.reverse(1, 0), "Reversed.");
    EXPECT_EQ(b.pat(1).notes[0].s, 14);
    b.tools.shift(1, 0, 1);
    EXPECT_EQ(b.pat(1).notes[0].s, 15);
    // The lane moves with the notes, one step later.
    EXPECT_EQ(b.pat(1).autos["vol"].v[1], 0.0);
    b.tools.shift(1, 0, 1);
    // Step 15 plus one wraps around to step 0.
    EXPECT_EQ(b.pat(1).notes[0].s, 0);
    b.tools.shift(1, 0, -1);
    b.tools.shift(1, 0, -1);
    // The four shifts (+1, +1, -1, -1) cancel out, so doubling starts from the note at step 14.
    EXPECT_EQ(b.tools.doubled(1, 0), "Doubled to 32 steps; change the second half to make a variation.");
    EXPECT_EQ(b.pat(1).len, 32);
    // The second half repeats the first: 14 + 16 = 30.
    EXPECT_EQ(stepsOf(b.pat(1)), (std::vector<int>{14, 30}));
    const auto& two = b.pat(1).autos["vol"].v;
    ASSERT_EQ(two.size(), 32u);
    EXPECT_EQ(two[0], 0.0);
    EXPECT_EQ(two[15], 1.0);
    EXPECT_EQ(two[16], 0.0);
    EXPECT_EQ(two[31], 1.0);
    // Undo goes back through every step to the original pattern.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.tools.undo.undo(b.doc), "Undone.");
    EXPECT_EQ(b.pat(1).len, 16);
    EXPECT_EQ(b.pat(1).notes[0].s, 0);
    EXPECT_EQ(b.tools.undo.undo(b.doc), "Nothing to undo.");
}

TEST(SeqTools, DoubleRefusalSaysWhy) {
    Bench b;
    b.pat(0).len = 256;
    // Both refusals explain themselves and do not change the pattern.
    EXPECT_EQ(b.tools.doubled(0, 0), "Already at the 256-step maximum.");
    b.pat(0).len = 192;
    EXPECT_EQ(b.tools.doubled(0, 0), "Doubling 192 steps would make 384; the maximum is 256.");
    EXPECT_EQ(b.pat(0).len, 192);
    // A refused double pushes nothing onto the undo stack.
    EXPECT_EQ(b.undo.size(), 0u);
    b.pat(0).len = 128;
    b.tools.doubled(0, 0);
    // 128 doubles to exactly 256, which is allowed.
    EXPECT_EQ(b.pat(0).len, 256);
}

// Undo brings back the pattern it saved, by track and pattern number, even after the current track
// and pattern have moved elsewhere.
TEST(SeqTools, UndoRestoresThePatternItChangedEvenAfterSwitching) {
    Bench b;
    b.tools.randomBeat(0, 3);
    const auto beat = b.pat(0, 3).notes;
    b.tools.clear(0, 3);
    b.doc.cur = 1;
    b.doc.tracks[0].pat = 0;
    EXPECT_EQ(b.undo.undo(b.doc), "Undone.");
    EXPECT_EQ(b.pat(0, 3).notes, beat);
    // Track 1's pattern 0, the one now selected, is left as it was.
    EXPECT_TRUE(b.pat(1).notes.empty());
    for (int i = 0; i < 40; ++i)
        b.tools.humanise(0, 3);
    // After 40 more edits the stack holds 30 entries: older entries are dropped once it is full.
    EXPECT_EQ(b.undo.size(), 30u);
}

// Eighty kicks sit on the first and last steps so that any move past either edge must wrap.
TEST(SeqTools, MutateWrapsDrumMovesAndCounts) {
    Bench b;
    SqNote first, last;
    first.k = last.k = "kick";
    first.s = 0;
    last.s = 15;
    b.pat(0).notes.assign(40, first);
    b.pat(0).notes.insert(b.pat(0).notes.end(), 40, last);
    const std::string msg = b.tools.mutate(0, 0);
    // The message reports how many of the 80 notes were changed.
    EXPECT_NE(msg.find(" of 80 notes. Press again for more change, or Undo."), std::string::npos);
    int moved = 0;
    for (const auto& n : b.pat(0).notes) {
        EXPECT_GE(n.s, 0);
        EXPECT_LT(n.s, 16);
        // Mutated velocities never drop below 0.2.
        EXPECT_GE(n.v, 0.2);
        moved += n.s != 0 && n.s != 15;
    }
    EXPECT_GT(moved, 0);
}

TEST(SeqTools, GeneratorsStayInTheirRules) {
    Bench b;
    // On a drum track randomMelody does nothing and returns an empty message.
    EXPECT_EQ(b.tools.randomMelody(0, 0), ""); // drum track
    const std::string m = b.tools.randomMelody(1, 0);
    EXPECT_EQ(m, "Random melody in C Natural minor (Aeolian): a random walk mostly in steps, so it sounds "
                 "sung rather than scattered.");
    const SqScale sc = sqScaleSet("C", "Natural minor (Aeolian)");
    ASSERT_FALSE(b.pat(1).notes.empty());
    // The melody always starts on step 0.
    EXPECT_EQ(b.pat(1).notes[0].s, 0);
    for (const auto& n : b.pat(1).notes) {
        EXPECT_TRUE(sqInKey(sc, n.m));
        EXPECT_GE(n.v, 0.65);
        EXPECT_LE(n.v, 0.95);
    }
    EXPECT_EQ(
        b.tools.randomBeat(0, 0),
        "A random beat: kick on the downbeats, backbeat on 2 and 4, eighth-note hats with a few ghosts.");
    const auto kicks = stepsOf(b.pat(0), "kick");
    // Both downbeats of the 16-step bar, steps 0 and 8, carry a kick.
    EXPECT_TRUE(std::count(kicks.begin(), kicks.end(), 0) && std::count(kicks.begin(), kicks.end(), 8));
    EXPECT_EQ(b.tools.transpose(1, 0, 1), "Up one scale step.");
    // Pattern index 4 is reported one-based, as "pattern 5".
    EXPECT_EQ(b.tools.copyTo(1, 0, 4), "Copied to pattern 5.");
    EXPECT_EQ(b.pat(1, 4).notes, b.pat(1).notes);
    EXPECT_EQ(b.tools.humanise(1, 0), "Velocities and timing nudged slightly (\u00b12/24 of a step).");
    for (const auto& n : b.pat(1).notes)
        EXPECT_LE(std::abs(n.n), 2);
}

} // namespace seq_tools_test
} // namespace sv
