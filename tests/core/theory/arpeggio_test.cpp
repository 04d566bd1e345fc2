// Arpeggio patterns and the arpeggiator's steps: order, timing, velocities and its stand-in source.
#include "core/theory/arpeggio.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace sv {
namespace arpeggio_test {

using Notes = std::vector<int>;

// The chord is C, E, G (60, 64, 67), and each extra octave repeats it 12 semitones higher, so two
// octaves of "up" give six notes. An unknown pattern such as "sideways" and the empty pattern both
// play in "up" order.
TEST(Arpeggio, PatternsOverAChord) {
    const Notes c = {60, 64, 67};
    struct Case {
        const char* pattern;
        int octaves;
        Notes out;
    };
    const Case cases[] = {
        {"up", 2, {60, 64, 67, 72, 76, 79}},
        {"down", 2, {79, 76, 72, 67, 64, 60}},
        {"updown", 2, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64}},
        {"downup", 2, {79, 76, 72, 67, 64, 60, 64, 67, 72, 76}},
        {"converge", 2, {60, 79, 64, 76, 67, 72}},
        {"converge", 1, {60, 67, 64}},
        {"alberti", 1, {60, 67, 64, 67}},
        {"alberti", 2, {60, 67, 64, 67, 72, 79, 76, 79}},
        {"updown", 1, {60, 64, 67, 64}},
        {"sideways", 1, {60, 64, 67}},
        {"", 2, {60, 64, 67, 72, 76, 79}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(arpSeq(c, k.pattern, k.octaves), k.out) << k.pattern << " x" << k.octaves;
    // Two octaves make six notes. "updown" plays the top and bottom notes once each, so it gives 2
    // x 6 - 2 = 10 notes.
    EXPECT_EQ(arpSeq(c, "up", 2).size(), 6u);
    EXPECT_EQ(arpSeq(c, "updown", 2).size(), 10u);
    // The given order counts: alberti reads first, last, second, last.
    EXPECT_EQ(arpSeq({64, 60, 67}, "alberti", 1), (Notes{64, 67, 60, 67}));
    // Degenerate chords never index outside the notes.
    EXPECT_TRUE(arpSeq({}, "converge", 2).empty());
    EXPECT_TRUE(arpSeq({}, "alberti", 2).empty());
    // A one-note chord still fills alberti's four slots with that note. "updown" on one note gives
    // just the note, and zero octaves still yields it once.
    EXPECT_EQ(arpSeq({60}, "alberti", 1), (Notes{60, 60, 60, 60}));
    EXPECT_EQ(arpSeq({60}, "updown", 1), (Notes{60}));
    EXPECT_EQ(arpSeq({60, 64}, "converge", 1), (Notes{60, 64}));
    EXPECT_EQ(arpSeq({60}, "up", 0), (Notes{60}));
}

// At rate 4 and tempo 120, one step lasts 60 / 120 / 4 = 0.125 s, and gate 0.5 makes each note
// 0.0625 s long.
TEST(Arpeggio, StepsTimeVelocityAndChordPerBar) {
    ArpSource src;
    src.chords = {{"C", {48, 52, 55}}, {"G", {55, 59, 62}}};
    ArpSettings s;
    s.pattern = "up";
    s.rate = 4;
    s.octaves = 1;
    s.gate = 0.5;
    s.tempo = 120;
    EXPECT_DOUBLE_EQ(arpStepSeconds(s), 0.125);
    Rng rng(1);
    struct Case {
        int step;
        int midi;
        double vel;
        bool barStart;
        const char* chord;
    };
    // The step's position within its 16-step bar, modulo the three chord notes, picks the note:
    // step 16 is position 0 of bar two, so it plays 55, not 59. Steps on a beat (multiples of 4)
    // get 0.85 and the rest get 0.6. With two chords, step 32 is back on C.
    const Case cases[] = {{0, 48, 0.85, true, "C"},  {1, 52, 0.6, false, "C"},  {3, 48, 0.6, false, "C"},
                          {4, 52, 0.85, false, "C"}, {15, 48, 0.6, false, "C"}, {16, 55, 0.85, true, "G"},
                          {17, 59, 0.6, false, "G"}, {32, 48, 0.85, true, "C"}};
    for (const auto& c : cases) {
        auto n = arpStep(c.step, src, s, rng);
        ASSERT_TRUE(n) << c.step;
        EXPECT_EQ(n->midi, c.midi) << c.step;
        EXPECT_DOUBLE_EQ(n->vel, c.vel) << c.step;
        EXPECT_EQ(n->barStart, c.barStart) << c.step;
        EXPECT_EQ(n->chordName, c.chord) << c.step;
        EXPECT_DOUBLE_EQ(n->dur, 0.0625) << c.step;
    }
    // Triplet sixteenths: six steps a beat, on-beat accents every sixth step, 24 to a bar.
    s.rate = 6;
    s.tempo = 60;
    EXPECT_DOUBLE_EQ(arpStepSeconds(s), 1.0 / 6);
    EXPECT_DOUBLE_EQ(arpStep(6, src, s, rng)->vel, 0.85);
    EXPECT_DOUBLE_EQ(arpStep(12, src, s, rng)->vel, 0.85);
    EXPECT_DOUBLE_EQ(arpStep(7, src, s, rng)->vel, 0.6);
    EXPECT_TRUE(arpStep(24, src, s, rng)->barStart);
    // A source with no chords yields no step.
    EXPECT_FALSE(arpStep(0, ArpSource{}, s, rng));
}

// With two octaves of A minor, the random pattern may only pick among the six "up" notes from 57
// to 76. A fixed seed over 200 steps must reach more than three of them.
TEST(Arpeggio, RandomPatternPicksFromTheUpSequence) {
    ArpSource src;
    src.chords = {{"Am", {57, 60, 64}}};
    ArpSettings s;
    s.pattern = "random";
    s.octaves = 2;
    const auto up = arpSeq(src.chords[0].notes, "up", 2);
    const std::set<int> allowed(up.begin(), up.end());
    std::set<int> seen;
    Rng rng(7);
    for (int i = 0; i < 200; ++i)
        seen.insert(arpStep(i, src, s, rng)->midi);
    for (int m : seen)
        EXPECT_TRUE(allowed.count(m)) << m;
    EXPECT_GT(seen.size(), 3u);
}

// With a null progression, four chords C, G, Am and F come back along with a notice. The second
// chord, G, is voiced 55, 59, 62.
TEST(Arpeggio, ProgressionSourceStandsInWithIVviIVInC) {
    const ArpSource none = arpProgressionSource(nullptr, "A", true);
    EXPECT_EQ(none.notice, "No progression selected yet, using I\u2013V\u2013vi\u2013IV in C");
    ASSERT_EQ(none.chords.size(), 4u);
    EXPECT_EQ(none.chords[0].name, "C");
    EXPECT_EQ(none.chords[2].name, "Am");
    EXPECT_EQ(none.chords[1].notes, (Notes{55, 59, 62}));

    // "i VII VI V" read in A gives Am (57, 60, 64) first and E last. A given progression leaves
    // the notice empty.
    const std::string andalusian = "i VII VI V";
    const ArpSource src = arpProgressionSource(&andalusian, "A", true);
    EXPECT_TRUE(src.notice.empty());
    ASSERT_EQ(src.chords.size(), 4u);
    EXPECT_EQ(src.chords[0].notes, (Notes{57, 60, 64}));
    EXPECT_EQ(src.chords[3].name, "E");
}

} // namespace arpeggio_test
} // namespace sv
