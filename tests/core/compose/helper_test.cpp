// The loop sketcher's core: palettes, next-chord scores, adding, generated progressions, key
// changes, the melody generator and the rhythm recommender.
#include "core/compose/helper/hp_chords.hpp"
#include "core/compose/helper/hp_drums.hpp"
#include "core/compose/helper/hp_melody.hpp"
#include "core/compose/helper/hp_state.hpp"
#include "core/theory/recognition.hpp"
#include "core/util/number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace sv {
namespace helper_test {

// Only root, scale and sev are given, so every other field takes normalizeHp's defaults, including
// the default progression (Am F C G in A minor, as the insert test below relies on).
HpState key(const std::string& root, const std::string& scale, bool sev = false) {
    HpState s = normalizeHp({{"root", root}, {"scale", scale}, {"sev", sev}});
    return s;
}

// Joins chord names with single spaces and no leading space. An empty list gives an empty string.
std::string names(const std::vector<Chord>& cs) {
    std::string out;
    for (const Chord& c : cs)
        out += (out.empty() ? "" : " ") + chordName(c);
    return out;
}

std::string romans(const std::vector<Chord>& cs) {
    std::string out;
    for (const Chord& c : cs)
        out += (out.empty() ? "" : " ") + c.roman;
    return out;
}

// Looks the chord up by name in the palette. On a miss it records a non-fatal failure and returns
// C major so the test can keep running.
Chord find(const HpState& s, const std::string& name) {
    for (const Chord& c : hpCandidates(s))
        if (chordName(c) == name) return c;
    ADD_FAILURE() << "no candidate " << name;
    return *mkChord("C", "");
}

// Keeps only the secondary dominants, in palette order.
std::vector<Chord> secondaries(const HpState& s) {
    std::vector<Chord> out;
    for (const Chord& c : hpCandidates(s))
        if (c.tag == TAG_SECONDARY) out.push_back(c);
    return out;
}

// Each palette starts with the seven chords of the scale, then the borrowed chords, then the
// secondary dominants. The numeral list names each dominant's target.
TEST(HelperPalette, KeysAndParentScales) {
    const struct {
        const char* root;
        const char* scale;
        bool sev;
        const char* palette;
        const char* secondaryNumerals;
    } cases[] = {
        {"A", "Natural minor (Aeolian)", false, "Am Bdim C Dm Em F G D E B\u266d A7 C7 G7",
         "V7/iv V7/\u266dVI V7/\u266dIII"},
        {"C", "Major (Ionian)", false, "C Dm Em F G Am Bdim Fm A\u266d B\u266d E\u266d A7 B7 C7 D7 E7",
         "V7/ii V7/iii V7/IV V7/V V7/vi"},
        {"C", "Major (Ionian)", true,
         "Cmaj7 Dm7 Em7 Fmaj7 G7 Am7 Bm7\u266d5 Fm7 A\u266dmaj7 B\u266d7 E\u266dmaj7 A7 B7 C7 D7 E7",
         "V7/ii V7/iii V7/IV V7/V V7/vi"},
        // The diminished chord on the fourth (Lydian) and third (Mixolydian) is never a target.
        {"C", "Lydian", false, "C D Em F\u266fdim G Am Bm Fm A\u266d B\u266d E\u266d A7 B7 D7 E7",
         "V7/II V7/iii V7/V V7/vi"},
        {"C", "Mixolydian", false, "C Dm Edim F Gm Am B\u266d Fm A\u266d E\u266d A7 C7 D7 E7",
         "V7/ii V7/IV V7/v V7/vi"},
        // Scales without seven degrees take the parent natural minor or major.
        {"E", "Minor pentatonic", false, "Em F\u266fdim G Am Bm C D A B F E7 G7 D7",
         "V7/iv V7/\u266dVI V7/\u266dIII"},
        {"C", "Blues", false, "Cm Ddim E\u266d Fm Gm A\u266d B\u266d F G D\u266d C7 E\u266d7 B\u266d7",
         "V7/iv V7/\u266dVI V7/\u266dIII"},
        {"D", "Major pentatonic", false,
         "D Em F\u266fm G A Bm C\u266fdim Gm B\u266d C F B7 C\u266f7 D7 E7 F\u266f7",
         "V7/ii V7/iii V7/IV V7/V V7/vi"},
        {"C", "Whole tone", false, "C Dm Em F G Am Bdim Fm A\u266d B\u266d E\u266d A7 B7 C7 D7 E7",
         "V7/ii V7/iii V7/IV V7/V V7/vi"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the key under test, since all cases share one loop.
        SCOPED_TRACE(std::string(c.root) + " " + c.scale);
        const HpState s = key(c.root, c.scale, c.sev);
        EXPECT_EQ(names(hpCandidates(s)), c.palette);
        EXPECT_EQ(romans(secondaries(s)), c.secondaryNumerals);
    }
}

TEST(HelperPalette, TagsAndTargets) {
    const HpState s = key("A", "Natural minor (Aeolian)");
    const auto p = hpCandidates(s);
    EXPECT_EQ(p[0].roman, "i");
    EXPECT_EQ(p[5].roman, "\u266dVI");
    // Index 7 is the first chord after the seven diatonic ones. In A minor it is D major, borrowed
    // and numbered IV.
    EXPECT_EQ(p[7].tag, TAG_BORROWED);
    EXPECT_EQ(p[7].roman, "IV");
    const Chord a7 = find(s, "A7");
    // The target is stored as a pitch class (2 is D) together with the chord it leads into.
    EXPECT_EQ(a7.extra["target"], 2);
    EXPECT_EQ(a7.extra["targetName"], "Dm");
    EXPECT_EQ(hpIsMinor(s), true);
    EXPECT_EQ(hpIsMinor(key("C", "Whole tone")), false);
    // Blues has no seven degrees, so its parent is natural minor.
    EXPECT_EQ(hpParentFormula(key("C", "Blues")), "1 2 b3 4 5 b6 b7");
}

TEST(HelperScore, RulesAndReasons) {
    const HpState c = key("C", "Major (Ionian)");
    const HpState am = key("A", "Natural minor (Aeolian)");
    const auto ch = [](const HpState& s, const std::string& n) { return find(s, n); };
    // Each case is scored alone. Borrowed chords multiply the score by 0.72 and secondary
    // dominants by 0.68; a real dominant resolving to the tonic adds 0.65 to the motion score
    // (Bdim to C is 0.22 + 0.65), and the deceptive move adds 0.32 to 0.62.
    const struct {
        const HpState* s;
        const char* prev; // "" for the opening
        const char* cand;
        double score;
        const char* reason;
    } cases[] = {
        {&c, "", "C", 1, "Start on the tonic to establish the key"},
        {&c, "", "Am", 0.75, "Start on vi: the relative minor, a moodier opening"},
        {&c, "", "F", 0.65, "Start on IV for an open, unresolved feel"},
        {&am, "", "F", 0.6, "Start on \u266dVI for a cinematic minor opening"},
        {&am, "", "C", 0.55, "Start on \u266dIII, the relative major"},
        {&c, "", "G", 0.3, "An unusual opening chord"},
        {&c, "", "A\u266d", 0.6 * 0.72,
         "Start on \u266dVI for a cinematic minor opening \u00b7 borrowed from the parallel minor"},
        {&c, "", "A7", 0.75 * 0.68, "Tonicizes Dm: a strong pull into it next"},
        {&c, "Am", "Dm", 1, "Root falls a fifth, the strongest pull in tonal harmony"},
        {&c, "Em", "Am", 1, "Root falls a fifth, the strongest pull in tonal harmony"},
        {&c, "C", "Dm", 0.62, "Root rises a step"},
        {&c, "C", "Em", 0.38, "Root rises a major third"},
        {&c, "C", "Am", 0.6, "Root falls a third; two notes stay put"},
        {&c, "Am", "G", 0.45, "Root falls a step"},
        {&c, "F", "Bdim", 0.12, "Tritone root move; unstable, use with care"},
        {&c, "C", "Fm", 0.72,
         "Root falls a fifth, the strongest pull in tonal harmony \u00b7 borrowed from the parallel minor"},
        {&c, "G", "C", 1.65, "Dominant resolves to tonic (authentic cadence)"},
        {&c, "Bdim", "C", 0.22 + 0.65, "Dominant resolves to tonic (authentic cadence)"},
        {&c, "G", "Am", 0.62 + 0.32, "Deceptive cadence: dominant swerves to the submediant"},
        {&c, "G", "A\u266d", 0.22 * 0.72, "Chromatic step up \u00b7 borrowed from the parallel minor"},
        {&c, "F", "C", 0.8, "Plagal motion, the \u201camen\u201d resolution"},
        {&c, "Dm", "G", 1.38, "Pre-dominant to dominant (ii\u2013V)"},
        {&c, "F", "G", 0.92, "Subdominant to dominant"},
        {&am, "F", "G", 0.92, "\u266dVI to \u266dVII: stepwise rise that sets up the tonic"},
        {&am, "G", "Am", 0.94, "\u266dVII to I: the rock / backdoor resolution"},
        {&c, "A7", "Dm", 1.75, "Secondary dominant resolves to its target"},
        {&c, "C", "A7", 0.6 * 0.68, "Tonicizes Dm: a strong pull into it next"},
        // After a secondary dominant the motion's reason stays.
        {&c, "A7", "D7", 1.75 * 0.68, "Secondary dominant resolves to its target"},
        {&c, "A7", "B7", 0.62 * 0.68, "Root rises a step"},
        {&c, "C", "C", 0, "Same chord"},
        {&c, "A7", "A7", 0, "Same chord"},
        // Minor chords on V are no dominants.
        {&am, "Em", "Am", 1, "Root falls a fifth, the strongest pull in tonal harmony"},
        {&am, "E", "Am", 1 * 1 + 0.65, "Dominant resolves to tonic (authentic cadence)"},
        {&am, "Am", "E", 0.5 * 0.72,
         "Root rises a fifth \u00b7 borrowed from the parallel major or harmonic minor"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.prev) + " -> " + k.cand);
        std::optional<Chord> prev;
        // An empty previous name means the candidate is scored as the opening chord with no
        // previous chord.
        if (*k.prev) prev = ch(*k.s, k.prev);
        const NextScore n = scoreNext(*k.s, prev, ch(*k.s, k.cand));
        EXPECT_NEAR(n.score, k.score, 1e-9);
        EXPECT_EQ(n.reason, k.reason);
    }
    HpState c7 = key("C", "Major (Ionian)", true);
    const Chord gmaj7 = *mkChord("G", "maj7");
    // Gmaj7 has no dominant seventh, so moving to Cmaj7 earns only the fifth-fall score of 1 with
    // no cadence bonus. The half-diminished chord on the seventh degree still counts as a
    // dominant.
    EXPECT_NEAR(scoreNext(c7, gmaj7, find(c7, "Cmaj7")).score, 1, 1e-9); // maj7 on V is no dominant
    EXPECT_NEAR(scoreNext(c7, find(c7, "Bm7\u266d5"), find(c7, "Cmaj7")).score, 0.22 + 0.65, 1e-9);
}

TEST(HelperScore, SuggestionsNeverRepeatTheReferenceAndAreRanked) {
    HpState s = key("A", "Natural minor (Aeolian)");
    // With no index, the reference is the last chord of the default progression (G). An index
    // picks that chord instead (1 gives F).
    const auto ref = hpReference(s, std::nullopt);
    ASSERT_TRUE(ref);
    EXPECT_EQ(chordName(*ref), "G");
    EXPECT_EQ(chordName(*hpReference(s, 1)), "F");
    const auto list = hpSuggestions(s, ref);
    // There are 7 suggestions. None repeats the reference, each scores no higher than the one
    // before, and rel is the score divided by the top score, so the first rel is 1.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(chordName(list[0].chord), "C");
    EXPECT_EQ(chordName(list[1].chord), "Am");
    EXPECT_NEAR(list[0].rel, 1, 1e-12);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_FALSE(chordName(list[i].chord) == "G");
        if (i) {
            EXPECT_LE(list[i].score, list[i - 1].score);
        }
        EXPECT_NEAR(list[i].rel, list[i].score / list[0].score, 1e-12);
    }
    // With the progression empty, the reference is empty and the top suggestion is the opening on
    // the tonic.
    s.prog.clear();
    const auto opening = hpSuggestions(s, hpReference(s, std::nullopt));
    EXPECT_EQ(chordName(opening[0].chord), "Am");
    EXPECT_EQ(opening[0].reason, "Start on the tonic to establish the key");
}

TEST(HelperProgression, AddInsertRemoveAndTheEightChordLimit) {
    HpState s = key("A", "Natural minor (Aeolian)");
    std::optional<size_t> sel;
    const Chord dm = find(s, "Dm");
    // Four adds take the default four chords to the limit of 8, and the selection follows each new
    // chord, ending on index 7.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(hpAdd(s, dm, sel));
    EXPECT_EQ(s.prog.size(), 8u);
    EXPECT_EQ(sel, 7u);
    const auto before = names(s.prog);
    // At 8 chords both add paths refuse and leave the progression unchanged.
    EXPECT_FALSE(hpAdd(s, dm, sel));
    EXPECT_FALSE(hpAddSuggestion(s, dm, sel));
    EXPECT_EQ(names(s.prog), before);

    HpState t = key("A", "Natural minor (Aeolian)"); // Am F C G
    sel = 1;
    // With a selection, the new chord goes in right after the selected one and becomes selected
    // itself: F at 1 gives Dm at 2.
    ASSERT_TRUE(hpAddSuggestion(t, dm, sel));
    EXPECT_EQ(names(t.prog), "Am F Dm C G");
    EXPECT_EQ(sel, 2u);
    sel = 4;
    ASSERT_TRUE(hpAddSuggestion(t, dm, sel)); // the last selected: appended
    EXPECT_EQ(names(t.prog), "Am F Dm C G Dm");
    EXPECT_EQ(sel, 5u);
    // Removing the selected last chord moves the selection back to 4. Removing index 0 while index
    // 1 is selected leaves the selection at 1.
    hpRemove(t, 5, sel);
    EXPECT_EQ(sel, 4u);
    sel = 1;
    hpRemove(t, 0, sel);
    EXPECT_EQ(sel, 1u);
    EXPECT_EQ(names(t.prog), "F Dm C G");
}

TEST(HelperProgression, SurpriseIsSeededAndCadential) {
    const HpState s = key("C", "Major (Ionian)");
    // For each of 40 seeds, two generators with the same seed must give the same four chords.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        Rng a(seed), b(seed);
        const auto p = hpSurprise(s, a);
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(names(p), names(hpSurprise(s, b)));
        const bool front = chordName(p[0]) == "C", back = chordName(p[3]) == "C";
        // C must open or close the progression. When it opens, the last root is G, F, B♭ or D.
        EXPECT_TRUE(front || back) << names(p);
        if (front) {
            // The fourth chord leans to V, IV, bVII or II.
            const int r = mod(p[3].rootPc, 12);
            EXPECT_TRUE(r == 7 || r == 5 || r == 10 || r == 2) << names(p);
        }
        // No two neighbouring chords share both root and symbol.
        for (size_t i = 1; i < p.size(); ++i)
            EXPECT_FALSE(p[i].rootPc == p[i - 1].rootPc && p[i].sym == p[i - 1].sym) << names(p);
    }
}

TEST(HelperKey, RootChangeMovesSecondaryDominantsAndTheirTargets) {
    HpState s = key("A", "Natural minor (Aeolian)");
    s.prog = {find(s, "Am"), find(s, "A7"), find(s, "Dm"), find(s, "E")};
    // Changing the root from A to C moves every chord up 3 semitones and keeps the numerals. A7's
    // target moves from 2 (D) to 5 (F), and G stays borrowed as V in C minor.
    hpSetRoot(s, "C");
    EXPECT_EQ(names(s.prog), "Cm C7 Fm G");
    EXPECT_EQ(romans(s.prog), "i V7/iv iv V");
    EXPECT_EQ(s.prog[1].extra["target"], 5);
    EXPECT_EQ(s.prog[1].extra["targetName"], "Fm");
    EXPECT_EQ(s.prog[3].tag, TAG_BORROWED);
    // The finder's scale click moves the chords the same way, into the new key's spelling.
    hpUseKey(s, "Eb", "Major (Ionian)");
    EXPECT_EQ(names(s.prog), "E\u266dm E\u266d7 A\u266dm B\u266d");
    EXPECT_EQ(s.prog[1].extra["target"], 8);
    EXPECT_EQ(s.prog[1].extra["targetName"], "A\u266dm");
    EXPECT_EQ(romans(s.prog), "i V7/iv iv V");
    EXPECT_EQ(s.prog[0].tag, TAG_BORROWED);
    EXPECT_EQ(s.prog[3].tag, "Diatonic");
    EXPECT_EQ(s.scale, "Major (Ionian)");
}

TEST(HelperKey, ScaleChangeRelabelsWithoutMoving) {
    HpState s = key("A", "Natural minor (Aeolian)");
    s.prog = {find(s, "Am"), find(s, "G7"), find(s, "C"), find(s, "B\u266d")};
    // A scale change keeps the chords where they are and only renumbers and retags them against
    // the new scale.
    hpSetScale(s, "Major (Ionian)");
    EXPECT_EQ(names(s.prog), "Am G7 C B\u266d");
    EXPECT_EQ(romans(s.prog), "i V7/\u266dIII \u266dIII \u266dII");
    EXPECT_EQ(s.prog[0].tag, TAG_BORROWED);
    EXPECT_EQ(s.prog[1].tag, TAG_SECONDARY);
    EXPECT_EQ(s.prog[2].tag, TAG_BORROWED);
    // Back in natural minor, Am is diatonic again, but B♭ stays borrowed as ♭II.
    hpSetScale(s, "Natural minor (Aeolian)");
    EXPECT_EQ(romans(s.prog), "i V7/\u266dIII \u266dIII \u266dII");
    EXPECT_EQ(s.prog[0].tag, "Diatonic");
    EXPECT_EQ(s.prog[3].tag, TAG_BORROWED);
    // The label adds a short tag for secondary dominants and borrowed chords. Diatonic chords show
    // only the numeral.
    EXPECT_EQ(hpChordLabel(s.prog[1]), "V7/\u266dIII \u00b7 sec. dom.");
    EXPECT_EQ(hpChordLabel(s.prog[3]), "\u266dII \u00b7 borrowed");
    EXPECT_EQ(hpChordLabel(s.prog[0]), "i");
    // The second argument is a pitch class read against the root A: 11 (B) with m7b5 is iiø7, and
    // 3 (D♯) is ♯IV.
    EXPECT_EQ(hpNumeral(s, 11, "m7b5"), "ii\u00f87");
    EXPECT_EQ(hpNumeral(s, 3, "7sus4"), "\u266fIV7sus4");
}

TEST(HelperMelody, RangesRootEndingAndLoopLength) {
    // This sweeps 3 ranges × 5 contours × 3 densities × 6 seeds, which is 270 melodies.
    for (const char* range : {"low", "mid", "high"})
        for (const char* con : {"arch", "rise", "fall", "wave", "flat"})
            for (double den : {0.1, 0.5, 1.0})
                for (uint64_t seed = 1; seed <= 6; ++seed) {
                    SCOPED_TRACE(std::string(range) + " " + con + " " + std::to_string(den));
                    HpState s = key("A", "Natural minor (Aeolian)");
                    s.rng = range;
                    s.con = con;
                    s.den = den;
                    Rng rng(seed);
                    const auto m = genMelody(s, rng);
                    // A melody may come out empty, and then there is nothing to check.
                    if (m.empty()) continue;
                    const MelodyRange r = melodyRange(range);
                    for (size_t i = 0; i < m.size(); ++i) {
                        EXPECT_GE(m[i].m, r.low);
                        EXPECT_LE(m[i].m, r.high);
                        EXPECT_GE(m[i].len, 1);
                        if (i + 1 == m.size()) continue;
                        // A note that starts on a multiple of 4 may last up to 4 steps; any other
                        // note up to 2. Every note must end before the next one starts.
                        EXPECT_LE(m[i].len, m[i].st == std::floor(m[i].st / 4) * 4 ? 4 : 2);
                        EXPECT_LE(m[i].st + m[i].len, m[i + 1].st);
                    }
                    // The last note lands on pitch class 9 (A, the tonic) and ends exactly at step
                    // 64, the end of four 16-step bars.
                    EXPECT_EQ(m.back().m % 12, 9);
                    EXPECT_EQ(m.back().st + m.back().len, 64);
                }
    HpState s = key("A", "Natural minor (Aeolian)");
    Rng a(5), b(5);
    // The same seed must give the same pitches.
    const auto x = genMelody(s, a), y = genMelody(s, b);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(x[i].m, y[i].m);
    EXPECT_DOUBLE_EQ(melodyContour("arch", 0.5), 1);
    EXPECT_DOUBLE_EQ(melodyContour("rise", 0), -1);
    EXPECT_DOUBLE_EQ(melodyContour("fall", 0), 1);
    EXPECT_NEAR(melodyContour("wave", 0.25), 1, 1e-12);
}

TEST(HelperMelody, EvenBarsRepeatTheFirstBarsRhythm) {
    HpState s = key("C", "Major (Ionian)");
    std::optional<size_t> sel;
    s.prog.clear();
    for (const char* n : {"C", "Am", "F", "G", "C", "Am"})
        hpAdd(s, find(s, n), sel);
    Rng rng(11);
    const auto m = genMelody(s, rng);
    // Collects each note's position within its bar (step mod 16) for the notes whose start falls
    // in that bar.
    const auto onsets = [&](int bar) {
        std::vector<int> out;
        for (const auto& n : m)
            if (int(n.st) / 16 == bar) out.push_back(int(n.st) % 16);
        return out;
    };
    // Over six chords, bars 2 and 4 must reuse bar 0's onset positions.
    EXPECT_EQ(onsets(2), onsets(0));
    EXPECT_EQ(onsets(4), onsets(0));
}

TEST(HelperMelody, EmptyProgressionAndShortScales) {
    // With no chords the loop is one 16-step bar, and every note must come from the E minor
    // pentatonic pool and finish on E (pitch class 4) at step 16.
    HpState s = normalizeHp({{"prog", Json::array()}, {"scale", "Minor pentatonic"}, {"root", "E"}});
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        Rng rng(seed);
        const auto m = genMelody(s, rng);
        ASSERT_FALSE(m.empty());
        const auto pool = scaleMidis("E", "Minor pentatonic", 0, 127);
        for (const auto& n : m) {
            EXPECT_LT(n.st, 16);
            EXPECT_NE(std::find(pool.begin(), pool.end(), n.m), pool.end()) << n.m;
        }
        EXPECT_EQ(m.back().st + m.back().len, 16);
        EXPECT_EQ(m.back().m % 12, 4);
    }
}

TEST(HelperState, NotesNeverSoundPastTheLoop) {
    HpState s =
        normalizeHp({{"prog", Json::array({Json{{"root", "A"}, {"sym", "m"}}})},
                     {"melody", {{{"st", 12}, {"len", 9}, {"m", 69}}, {{"st", 20}, {"len", 2}, {"m", 70}}}}});
    ASSERT_EQ(s.melody.size(), 2u);
    EXPECT_EQ(s.melody[0].len, 4);
    EXPECT_EQ(s.melody[1].len, 2); // past the loop: kept, silent
    s.prog = {*mkChord("A", "m"), *mkChord("F", "")};
    s.melody = {{28, 8, 60}};
    // Two chords give 32 steps, so the note at 28 plays for 4 in the scene, while the stored state
    // keeps its length of 8.
    EXPECT_EQ(hpScene(s).melody[0].len, 4);
    EXPECT_EQ(s.melody[0].len, 8); // the state itself is untouched
    EXPECT_EQ(hpLoopSteps(normalizeHp({{"prog", Json::array()}})), 16);
    // melodyStored is true whenever the melody key is present, even with an empty array.
    EXPECT_FALSE(normalizeHp(Json::object()).melodyStored);
    EXPECT_TRUE(normalizeHp({{"melody", Json::array()}}).melodyStored);
    const HpState j =
        normalizeHp(hpToJson(normalizeHp({{"den", 7}, {"con", "zig"}, {"rng", "high"}, {"lab", "deg"}})));
    EXPECT_EQ(j.den, 1);
    EXPECT_EQ(j.con, "arch");
    EXPECT_EQ(j.rng, "high");
    EXPECT_EQ(j.lab, "deg");
}

TEST(HelperSwing, SeventyPercentDelaysOddSteps) {
    // A swing of 70 becomes 0.4, and an odd step is delayed by that fraction of a step, so the
    // first gap is 1.4 steps long. Even steps stay on the grid, and 50 gives no delay.
    const StepPlan p = simulateSteps(4, 120, 70);
    EXPECT_NEAR(p.swing, 0.4, 1e-12);
    EXPECT_NEAR(p.times[1] - p.times[0], 1.4 * p.stepDur, 1e-12);
    EXPECT_NEAR(p.times[2], 2 * p.stepDur, 1e-12);
    EXPECT_NEAR(simulateSteps(2, 120, 50).times[1], p.stepDur, 1e-12);
}

// Starts from an empty grid and sets each listed step in its lane.
DrumGrid grid(std::initializer_list<std::pair<const char*, std::vector<int>>> hits) {
    DrumGrid g = emptyGrid();
    for (const auto& [lane, steps] : hits)
        for (int s : steps)
            g[lane][size_t(s)] = true;
    return g;
}

// Lists the hit steps of one lane among the 16 steps of a bar.
std::vector<int> steps(const DrumGrid& g, const char* lane) {
    std::vector<int> out;
    for (int i = 0; i < 16; ++i)
        if (g.at(lane)[size_t(i)]) out.push_back(i);
    return out;
}

TEST(HelperDrums, TemplatesAndFolding) {
    const auto styles = builtinStyles();
    ASSERT_EQ(styles.size(), 9u);
    EXPECT_EQ(styles[0].name, "House");
    EXPECT_EQ(styles[8].name, "Rock");
    EXPECT_EQ(steps(tplGrid("House"), "ohat"), (std::vector<int>{2, 6, 10, 14}));
    EXPECT_EQ(steps(tplGrid("Trap"), "perc"), (std::vector<int>{7, 15}));
    // A style name that is not built in gives an empty grid.
    EXPECT_TRUE(gridEmpty(tplGrid("Polka")));
    EXPECT_TRUE(gridEmpty(emptyGrid()));

    const DrumGrid f = foldLanes({{"kickx", "..x............."},
                                  {"kick", "x..............."},
                                  {"snare", "....x..g....x..."},
                                  {"ride", "g.x............."},
                                  {"shaker", "...g............"},
                                  {"rim", "...........x...."},
                                  {"tom", "..............g."},
                                  {"cowbell", ".......X........"},
                                  {"bongo", "xxxxxxxxxxxxxxxx"}});
    // kickx and kick merge into kick. Plain snare hits count, but the snare ghost at 7 and the tom
    // ghost do not. The shaker ghost counts for hat where the ride ghost does not. Cowbell and rim
    // fill perc, and the full bongo row adds nothing there.
    EXPECT_EQ(steps(f, "kick"), (std::vector<int>{0, 2}));
    EXPECT_EQ(steps(f, "snare"), (std::vector<int>{4, 12}));
    EXPECT_EQ(steps(f, "hat"), (std::vector<int>{2, 3})); // ghosts count on shaker, not on ride
    EXPECT_EQ(steps(f, "perc"), (std::vector<int>{7, 11}));

    const auto more = withGrooves(styles, {{"Polka", 16, 4, 1, {{"kick", "x.......x......."}}},
                                           {"House", 16, 4, 1, {{"kick", "x..............."}}},
                                           {"Waltz", 12, 3, 1, {{"kick", "x..........."}}},
                                           {"Jungle", 16, 4, 2, {{"kick", "x..............."}}}});
    // Only Polka is added, at the end. The House entry does not replace the built-in, and the
    // Waltz and Jungle entries add nothing.
    ASSERT_EQ(more.size(), 10u);
    EXPECT_EQ(more[9].name, "Polka");
    EXPECT_EQ(steps(*findStyle(more, "Polka"), "kick"), (std::vector<int>{0, 8}));
    EXPECT_EQ(steps(*findStyle(more, "House"), "kick"), (std::vector<int>{0, 4, 8, 12}));
}

TEST(HelperDrums, CompleteMatchesFillsAndRepeats) {
    const auto styles = builtinStyles();
    // A kick on 0 and 4 matches Dembow best at 36%. The kick idea is repeated across the bar (8
    // and 12 are new) and the empty lanes are filled.
    const DrumAction a = dmComplete(grid({{"kick", {0, 4}}}), styles, "House");
    EXPECT_EQ(a.genre, "Dembow / reggaeton");
    EXPECT_EQ(steps(a.grid, "kick"), (std::vector<int>{0, 4, 8, 12}));
    EXPECT_EQ(steps(a.grid, "snare"), (std::vector<int>{3, 6, 11, 14}));
    EXPECT_EQ(steps(a.grid, "hat").size(), 8u);
    EXPECT_EQ(a.status, "Closest style: Dembow / reggaeton (36% match). Filled snare, closed hat. Repeated "
                        "your kick idea across the bar.");
    EXPECT_TRUE(a.added.count({"kick", 8}));
    EXPECT_FALSE(a.added.count({"kick", 0}));
    // added holds only new hits: 2 kicks, 4 snares and 8 hats. The user's own kick at 0 is not in
    // it.
    EXPECT_EQ(a.added.size(), 2u + 4u + 8u);

    // A kick and a clap: the snare lane stays empty.
    const DrumAction b = dmComplete(grid({{"kick", {0, 8}}, {"clap", {4, 12}}}), styles, "House");
    // A clap already covers the backbeat, so the snare lane is not filled.
    EXPECT_TRUE(steps(b.grid, "snare").empty());
    EXPECT_EQ(b.status.rfind("Closest style: ", 0), 0u);

    // Every lane has hits across the bar: nothing changes.
    DrumGrid full = tplGrid("Techno");
    full["snare"][5] = full["snare"][13] = true;
    full["perc"][3] = true;
    const DrumAction c = dmComplete(full, styles, "House");
    // When every lane already has hits, the grid is returned unchanged and the status points to
    // Vary.
    EXPECT_EQ(c.grid, full);
    EXPECT_EQ(c.status, "Closest style: Techno (93% match). Every lane already has hits; try Vary.");

    const DrumAction e = dmComplete(emptyGrid(), styles, "Rock");
    // An empty grid has nothing to match, so the given fallback style is loaded and all of its
    // hits count as added.
    EXPECT_EQ(e.grid, tplGrid("Rock"));
    EXPECT_EQ(e.added.size(), 3u + 2u + 8u);
    EXPECT_EQ(e.status, "Empty grid: loaded Rock. Program a few hits first to get a matched completion.");
}

TEST(HelperDrums, VaryFillLoadAndClear) {
    const DrumGrid house = tplGrid("House");
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        Rng rng(seed);
        const DrumAction v = dmVary(house, rng);
        EXPECT_EQ(v.status.rfind("Varied: ", 0), 0u);
        EXPECT_NE(v.grid, house) << v.status;
        // "Varied: " is 8 characters, and size − 9 also drops the final character, which leaves
        // the two moves joined by ", ". The two moves must differ.
        const std::string moves = v.status.substr(8, v.status.size() - 9);
        const size_t comma = moves.find(", ");
        ASSERT_NE(comma, std::string::npos);
        EXPECT_NE(moves.substr(0, comma), moves.substr(comma + 2));
        for (const auto& [lane, st] : v.added)
            EXPECT_TRUE(v.grid.at(lane)[size_t(st)]);
    }
    DrumGrid g = tplGrid("Techno");
    g["kick"][14] = g["kick"][15] = true;
    const DrumAction f = dmFill(g);
    // The fill puts snares on 12 to 15 and clears the kick and open-hat hits it overlaps. A second
    // fill finds the fill already there and adds nothing.
    EXPECT_EQ(steps(f.grid, "snare"), (std::vector<int>{12, 13, 14, 15}));
    EXPECT_FALSE(f.grid.at("kick")[14]);
    EXPECT_FALSE(f.grid.at("kick")[15]);
    EXPECT_FALSE(f.grid.at("ohat")[14]);
    EXPECT_EQ(f.status,
              "Added a 16th-note snare fill on beat 4. Use it as the last bar before a new section.");
    const DrumAction again = dmFill(f.grid);
    EXPECT_EQ(again.grid, f.grid);
    EXPECT_TRUE(again.added.empty());

    const DrumAction l = dmLoadStyle(builtinStyles(), "Trap");
    EXPECT_EQ(l.grid, tplGrid("Trap"));
    EXPECT_EQ(l.status, "Loaded Trap.");
    EXPECT_TRUE(gridEmpty(dmClear().grid));
    EXPECT_EQ(dmClear().status, "Cleared. Add a few hits, then press Complete.");
}

} // namespace helper_test
} // namespace sv
