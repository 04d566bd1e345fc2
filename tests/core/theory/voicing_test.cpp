// Chord voicings: roots in range, inversions and the voice-leading choice.
#include "core/theory/voicing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sv {
namespace voicing_test {

using Notes = std::vector<int>;

// Builds a chord through mkChord. If that fails, it records a failure and returns a default Chord,
// so the test keeps going.
Chord chord(const char* root, const char* sym) {
    auto c = mkChord(root, sym);
    EXPECT_TRUE(c) << root << sym;
    return c.value_or(Chord{});
}

// rootMidi returns the lowest MIDI note at or above the floor with pitch class pc, and pc is taken
// modulo 12. So -1 acts as 11 and gives 59 from floor 48, and 13 acts as 1 and gives 49. With pc 0
// and floor 52, the C at 48 is too low, so the result is 60. The loop checks that the result is
// always within eleven semitones above the floor.
TEST(TheoryVoicing, RootMidiIsTheLowestNoteAtOrAboveTheFloor) {
    struct Case {
        int pc, lowest, out;
    };
    const Case cases[] = {{0, 48, 48},  {11, 48, 59}, {0, 52, 60}, {4, 52, 52}, {3, 52, 63},
                          {-1, 48, 59}, {13, 48, 49}, {7, 0, 7},   {0, -5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(rootMidi(c.pc, c.lowest), c.out) << c.pc << " " << c.lowest;
    for (int pc = 0; pc < 12; ++pc) {
        int r = rootMidi(pc, 52);
        EXPECT_GE(r, 52);
        EXPECT_LE(r, 63);
    }
}

// Inversion n raises the first n chord tones an octave and returns the notes sorted. For C major
// from 48, inversion 1 turns 48 52 55 into 52 55 60. In these cases, an inversion at or above the
// tone count raises every tone, and a negative one acts as 0. For Cmaj7 at inversion 3, C E G go
// up to 60 64 67 while B stays at 59.
TEST(TheoryVoicing, ChordVoicingRaisesTheFirstTonesForInversions) {
    struct Case {
        const char* root;
        const char* sym;
        int inversion, lowest;
        Notes notes;
    };
    const std::vector<Case> cases = {
        {"C", "", 0, 48, {48, 52, 55}},         {"C", "", 1, 48, {52, 55, 60}},
        {"C", "", 2, 48, {55, 60, 64}},         {"C", "", 5, 48, {60, 64, 67}},
        {"C", "", -3, 48, {48, 52, 55}},        {"C", "", 0, 52, {60, 64, 67}},
        {"C", "maj7", 3, 48, {59, 60, 64, 67}}, {"A", "m9", 0, 48, {57, 60, 64, 67, 71}},
        {"B", "dim7", 1, 48, {62, 65, 68, 71}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chordVoicing(chord(c.root, c.sym), c.inversion, c.lowest), c.notes) << c.root << c.sym;
}

// Without a previous voicing, the candidate nearest the centre is chosen. C major lands on 60 64
// 67 by default, and with centre 72 it lands on 67 72 76. An empty previous voicing counts as
// none.
TEST(TheoryVoicing, VoiceLeadWithoutPreviousSitsNearTheCentre) {
    EXPECT_EQ(voiceLead(chord("C", "")), (Notes{60, 64, 67}));
    EXPECT_EQ(voiceLead(chord("C", ""), Notes{}), (Notes{60, 64, 67}));
    EXPECT_EQ(voiceLead(chord("C", ""), std::nullopt, 72), (Notes{67, 72, 76}));
    // 60 67 and 55 60 are equally far from 60.5; the earlier candidate (root position, up an
    // octave) is kept.
    EXPECT_EQ(voiceLead(chord("C", "5"), std::nullopt, 60.5), (Notes{60, 67}));
}

// Each voicing is chosen by the least movement from the previous one and must stay within MIDI
// 50..79.
TEST(TheoryVoicing, VoiceLeadMovesLeastFromThePreviousVoicing) {
    struct Case {
        const char* root;
        const char* sym;
        Notes previous;
        Notes notes;
    };
    const std::vector<Case> cases = {
        {"G", "", {60, 64, 67}, {59, 62, 67}},
        {"F", "", {60, 64, 67}, {60, 65, 69}},
        // A previous voicing of another size is fine: distances go both ways.
        {"D", "m7", {55, 71}, {65, 69, 72, 74}},
    };
    for (const auto& c : cases) {
        auto v = voiceLead(chord(c.root, c.sym), c.previous);
        EXPECT_EQ(v, c.notes) << c.root << c.sym;
        EXPECT_GE(v.front(), 50);
        EXPECT_LE(v.back(), 79);
    }
}

// The interval 0..35 spans 35 semitones, wider than 50..79 allows, so the fallback puts the root
// at 48 and the upper tone at 48 + 35 = 83.
TEST(TheoryVoicing, VoiceLeadFallsBackWhenNothingFitsTheRange) {
    // A hand-made chord wider than the voice range can only be voiced in root position from 48.
    Chord wide = chord("C", "");
    wide.semis = {0, 35};
    EXPECT_EQ(voiceLead(wide), (Notes{48, 83}));
    // A chord with no semitones yields no notes from either function, whatever the inversion.
    Chord empty = chord("C", "");
    empty.semis.clear();
    EXPECT_TRUE(voiceLead(empty).empty());
    EXPECT_TRUE(chordVoicing(empty, 2).empty());
}

// The smooth path voices each chord against the one before it. The block path gives root
// positions, and in these cases each root is the lowest note at or above 52: C 60, G 55, A 57 and
// F 53.
TEST(TheoryVoicing, VoiceProgressionChainsOrBlocks) {
    std::vector<Chord> chords = {chord("C", ""), chord("G", ""), chord("A", "m"), chord("F", "")};
    auto smooth = voiceProgression(chords);
    ASSERT_EQ(smooth.size(), 4u);
    EXPECT_EQ(smooth[0], (Notes{60, 64, 67}));
    EXPECT_EQ(smooth[1], (Notes{59, 62, 67}));
    for (size_t i = 1; i < chords.size(); ++i)
        EXPECT_EQ(smooth[i], voiceLead(chords[i], smooth[i - 1])) << i;

    auto block = voiceProgression(chords, false);
    EXPECT_EQ(block, (std::vector<Notes>{{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}}));
    EXPECT_TRUE(voiceProgression({}).empty());
}

} // namespace voicing_test
} // namespace sv
