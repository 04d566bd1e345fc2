// The harmony page's facts: keys on the circle, key panel, chips, progressions, scale and chord texts.
#include "core/theory/harmony.hpp"
#include "core/theory/tables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv {
namespace harmony_test {

using Strings = std::vector<std::string>;

// Turns chords into display names so that the case tables can compare plain text.
Strings names(const std::vector<Chord>& chords) {
    Strings out;
    for (const auto& c : chords)
        out.push_back(chordName(c));
    return out;
}

// Position 6 is written with six sharps and position 7 with five flats. A neighbouring key takes
// the spelling of its own position: F♯ major's dominant appears as D♭ major, and D♭ major's
// subdominant as F♯ major.
TEST(HarmonyKeys, KeyPanelFactsAtTheBottomOfTheCircle) {
    struct Case {
        ThKey key;
        const char* name;
        const char* signature;
        const char* relative;
        const char* dominant;
        const char* subdominant;
        Strings scale;
        // An empty note means the key has no enharmonic twin, as with C major and D minor.
        const char* note;
    };
    // A minor key shares its index with its relative major: {6, true} is D♯ minor, the relative of
    // F♯ major.
    const Case cases[] = {
        {{6, false},
         "F\u266f major",
         "F\u266f C\u266f G\u266f D\u266f A\u266f E\u266f",
         "D\u266f minor",
         "D\u266d major",
         "B major",
         {"F#", "G#", "A#", "B", "C#", "D#", "E#"},
         "Enharmonic: G\u266d major (6\u266d)"},
        {{7, false},
         "D\u266d major",
         "B\u266d E\u266d A\u266d D\u266d G\u266d",
         "B\u266d minor",
         "A\u266d major",
         "F\u266f major",
         {"Db", "Eb", "F", "Gb", "Ab", "Bb", "C"},
         "Enharmonic: C\u266f major (7\u266f)"},
        {{6, true},
         "D\u266f minor",
         "F\u266f C\u266f G\u266f D\u266f A\u266f E\u266f",
         "F\u266f major",
         "B\u266d minor",
         "G\u266f minor",
         {"D#", "E#", "F#", "G#", "A#", "B", "C#"},
         "Enharmonic: E\u266d minor (6\u266d)"},
        {{7, true},
         "B\u266d minor",
         "B\u266d E\u266d A\u266d D\u266d G\u266d",
         "D\u266d major",
         "F minor",
         "D\u266f minor",
         {"Bb", "C", "Db", "Eb", "F", "Gb", "Ab"},
         "Enharmonic: A\u266f minor (7\u266f)"},
        {{0, false},
         "C major",
         "none",
         "A minor",
         "G major",
         "F major",
         {"C", "D", "E", "F", "G", "A", "B"},
         ""},
        {{11, true},
         "D minor",
         "B\u266d",
         "F major",
         "A minor",
         "G minor",
         {"D", "E", "F", "G", "A", "Bb", "C"},
         ""},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure in this loop with the key's name.
        const KeyFacts f = keyFacts(c.key);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.signature, c.signature);
        EXPECT_EQ(f.relative, c.relative);
        EXPECT_EQ(f.dominant, c.dominant);
        EXPECT_EQ(f.subdominant, c.subdominant);
        EXPECT_EQ(f.scale, c.scale);
        EXPECT_EQ(f.note, c.note);
    }
}

TEST(HarmonyKeys, CircleLabelsAndCentreTexts) {
    // Position 6 shows both spellings, while position 7 shows only the flat one.
    EXPECT_EQ(circleLabel(6, false), "F\u266f/G\u266d");
    EXPECT_EQ(circleLabel(6, true), "D\u266fm/E\u266dm");
    EXPECT_EQ(circleLabel(7, false), "D\u266d");
    EXPECT_EQ(circleLabel(7, true), "B\u266dm");
    struct Case {
        int pos;
        const char* count;
        const char* word;
    };
    // Positions 0 to 6 count sharps equal to the position. Positions 7 to 11 count 12 − position
    // flats, so 7 gives 5 and 11 gives 1. Position −1 wraps to 11, and a count of one takes the
    // singular word.
    const Case cases[] = {{0, "0", "no accidentals"}, {1, "1\u266f", "sharp"}, {6, "6\u266f", "sharps"},
                          {7, "5\u266d", "flats"},    {11, "1\u266d", "flat"}, {-1, "1\u266d", "flat"}};
    for (const auto& c : cases) {
        EXPECT_EQ(accidentalCount(c.pos), c.count) << c.pos;
        EXPECT_EQ(accidentalWord(c.pos), c.word) << c.pos;
    }
}

TEST(HarmonyKeys, StoredKeyReadsBackAndRepairsNonsense) {
    // A key is stored as an index "i" and a mode text.
    EXPECT_EQ(thKeyToJson({3, true}), Json({{"i", 3}, {"mode", "minor"}}));
    struct Case {
        const char* text;
        int i;
        bool minor;
    };
    // Out-of-range indices wrap modulo 12: 14 becomes 2 and −1 becomes 11. A non-number index, a
    // non-object value or 1e300 falls back to 0. A missing or non-text mode reads as major.
    const Case cases[] = {{R"({"i":3,"mode":"minor"})", 3, true},
                          {R"({"i":14,"mode":"major"})", 2, false},
                          {R"({"i":"x","mode":5})", 0, false},
                          {R"([1,2])", 0, false},
                          {R"({"i":-1})", 11, false},
                          {R"({"i":1e300})", 0, false}};
    for (const auto& c : cases) {
        const ThKey k = thKeyFromJson(parseJson(c.text));
        EXPECT_EQ(k.i, c.i) << c.text;
        EXPECT_EQ(k.minor, c.minor) << c.text;
    }
}

// A minor key gets its seven diatonic chips plus an eighth: the major V borrowed from harmonic
// minor. chips[4] stays the natural-minor v.
TEST(HarmonyKeys, MinorKeyHasEightChipsEndingWithTheHarmonicDominant) {
    for (bool sevenths : {false, true}) {
        const auto chips = keyChips({0, true}, sevenths);
        ASSERT_EQ(chips.size(), 8u);
        const KeyChip& v = chips.back();
        EXPECT_TRUE(v.harmonic);
        EXPECT_EQ(v.numeral, sevenths ? "V7 \u00b7 harm." : "V \u00b7 harm.");
        EXPECT_EQ(v.title, "Raised 7th from harmonic minor");
        EXPECT_EQ(v.chord.tag, "Harmonic minor");
        EXPECT_EQ(chordName(v.chord), sevenths ? "E7" : "E");
        EXPECT_EQ(v.caption, chordName(v.chord) + " \u00b7 V (harmonic minor)");
        EXPECT_EQ(chips[4].numeral, sevenths ? "v7" : "v");
    }
    const auto chips = keyChips({0, true}, false);
    EXPECT_EQ(chips[0].caption, "Am \u00b7 i in A minor");
    // A major key has no borrowed chip, so it offers only seven.
    EXPECT_EQ(keyChips({0, false}, false).size(), 7u);
}

TEST(HarmonyProgressions, TablesHoldEveryProgressionWithItsNumerals) {
    EXPECT_EQ(PROGS_MAJOR.size(), 16u);
    EXPECT_EQ(PROGS_MINOR.size(), 14u);
    EXPECT_EQ(PROGS_MAJOR[5].name, "Canon (Pachelbel)");
    EXPECT_EQ(PROGS_MAJOR[5].numerals, "I V vi iii IV I IV V");
    EXPECT_EQ(PROGS_MINOR[5].numerals, "ii\u00f87 V7 i");
    // Every numeral of every progression makes a chord in every key.
    for (const auto& p : PROGS_MAJOR)
        for (auto root : ROOTS12)
            EXPECT_EQ(progChords(p.numerals, root, false).size(), splitNumerals(p.numerals).size()) << p.name;
    // Minor progressions are checked over MINOR_KEY_ROOTS only. Equal counts show that no numeral
    // was dropped, which matters because progChords skips any numeral it cannot read.
    for (const auto& p : PROGS_MINOR)
        for (auto root : MINOR_KEY_ROOTS)
            EXPECT_EQ(progChords(p.numerals, root, true).size(), splitNumerals(p.numerals).size()) << p.name;
}

TEST(HarmonyProgressions, ProgChordsInAKey) {
    struct Case {
        const char* numerals;
        const char* root;
        bool minor;
        Strings chords;
    };
    // A leading b lowers the numeral's root (bVII in C gives B♭). A numeral ending ø7 gives a m7♭5
    // chord. A suffix such as maj7 sets the chord type. The unknown X is skipped, so "I X V"
    // yields just two chords.
    const Case cases[] = {
        {"I bVII IV I", "C", false, {"C", "B\u266d", "F", "C"}},
        {"i VII VI V", "A", true, {"Am", "G", "F", "E"}},
        {"ii\u00f87 V7 i", "C", true, {"Dm7\u266d5", "G7", "Cm"}},
        {"IVmaj7 V7 iii7 vi", "Eb", false, {"A\u266dmaj7", "B\u266d7", "Gm7", "Cm"}},
        {"i bII", "E", true, {"Em", "F"}},
        {"I X V", "G", false, {"G", "D"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(progChords(c.numerals, c.root, c.minor)), c.chords) << c.numerals << " in " << c.root;
    // Only the display form changes: each b before a numeral is shown as a flat sign.
    EXPECT_EQ(numeralsShown("I bVI bVII I"), "I \u266dVI \u266dVII I");
    EXPECT_EQ(numeralsShown("i bII"), "i \u266dII");
}

TEST(HarmonyScales, StepsFormulaAndScaleFromRoot) {
    struct Case {
        const char* scale;
        const char* steps;
    };
    // W is two semitones, H is one and W+H is three. In harmonic minor, for example, the step from
    // the sixth (8) to the seventh (11) shows as W+H. The list includes the step back up to the
    // octave.
    const Case cases[] = {
        {"Blues", "W+H \u2013 W \u2013 H \u2013 H \u2013 W+H \u2013 W"},
        {"Major (Ionian)", "W \u2013 W \u2013 H \u2013 W \u2013 W \u2013 W \u2013 H"},
        {"Harmonic minor", "W \u2013 H \u2013 W \u2013 W \u2013 H \u2013 W+H \u2013 H"},
        {"Major pentatonic", "W \u2013 W \u2013 W+H \u2013 W \u2013 W+H"},
        {"Whole tone", "W \u2013 W \u2013 W \u2013 W \u2013 W \u2013 W"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepsText(findScale(c.scale)->formula), c.steps) << c.scale;
    // A gap that W, H and W+H cannot express shows as "?". With "1 5", both 1→5 (seven semitones)
    // and 5→octave (five) are such gaps.
    EXPECT_EQ(stepsText("1 5"), "? \u2013 ?");
    EXPECT_EQ(formulaShown("1 b3 4 b5 5 b7"), "1 \u266d3 4 \u266d5 5 \u266d7");
    // The run starts at the first root at or above the given base, 60 by default, and ends on the
    // octave: B♭ starts at 70, and A above 40 starts at 45 and ends at 57.
    EXPECT_EQ(scaleMidisUp("C", "1 2 3 4 5 6 7"), (std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72}));
    EXPECT_EQ(scaleMidisUp("Bb", "1 b3 4 5 b7"), (std::vector<int>{70, 73, 75, 77, 80, 82}));
    EXPECT_EQ(scaleMidisUp("A", "1 3 5", 40), (std::vector<int>{45, 49, 52, 57}));
    // An unreadable root gives no notes.
    EXPECT_TRUE(scaleMidisUp("H", "1 3 5").empty());
    // Dorian, Phrygian dominant and Locrian count as minor without the word in their names. An
    // unlisted name containing "MINOR" counts as minor too.
    for (const char* minor :
         {"Natural minor (Aeolian)", "Dorian", "Phrygian dominant", "Locrian", "Blues x MINOR"})
        EXPECT_TRUE(scaleIsMinor(minor)) << minor;
    for (const char* major : {"Major (Ionian)", "Lydian", "Mixolydian", "Blues", "Whole tone"})
        EXPECT_FALSE(scaleIsMinor(major)) << major;
}

// n tones give n labels: root position, then 1st to (n−1)th inversion. The power chord "5" has two
// tones and so gets two labels.
TEST(HarmonyChords, InversionsOfferOnePerToneButTheLast) {
    EXPECT_EQ(inversionLabels(2), (Strings{"Root position", "1st inversion"}));
    EXPECT_EQ(inversionLabels(static_cast<int>(chordBy("5")->semis.size())),
              (Strings{"Root position", "1st inversion"}));
    EXPECT_EQ(inversionLabels(5).back(), "4th inversion");
    EXPECT_EQ(inversionLabels(3).size(), 3u);
}

TEST(HarmonyChords, ChordFactsNameTheBassOfAnInversion) {
    struct Case {
        const char* root;
        const char* sym;
        int inversion;
        const char* name;
        std::vector<int> voicing;
    };
    // Each inversion lifts the lowest tone an octave: Cmaj7 in 1st inversion moves 48 up to 60,
    // leaving E (52) as the bass. Inversion 9 on a plain triad gives the G-bass voicing.
    const Case cases[] = {
        {"C", "maj7", 0, "Cmaj7", {48, 52, 55, 59}},
        {"C", "maj7", 1, "Cmaj7/E", {52, 55, 59, 60}},
        {"C", "5", 1, "C5/G", {55, 60}},
        {"F#", "m7b5", 3, "F\u266fm7\u266d5/E", {64, 66, 69, 72}},
        {"C", "add9", 3, "Cadd9", {60, 62, 64, 67}},
        {"C", "", 9, "C/G", {55, 60, 64}},
    };
    for (const auto& c : cases) {
        auto f = chordFacts(c.root, c.sym, c.inversion);
        ASSERT_TRUE(f) << c.root << c.sym;
        EXPECT_EQ(f->name, c.name);
        EXPECT_EQ(f->voicing, c.voicing) << c.name;
    }
    auto f = chordFacts("Eb", "maj7", 0);
    EXPECT_EQ(f->fullName, "E\u266d major 7th");
    EXPECT_EQ(f->formula, "1 3 5 7");
    // Semitones are listed from the root and joined by a middle dot.
    EXPECT_EQ(f->semitones, "0 \u00b7 4 \u00b7 7 \u00b7 11");
    EXPECT_EQ(chordFacts("C", "7b9", 0)->tokens, (Strings{"1", "3", "5", "\u266d7", "\u266d9"}));
    // The empty symbol is the major triad and is labelled "maj".
    EXPECT_EQ(chordTypeLabel(""), "maj \u00b7 Major");
    EXPECT_EQ(chordTypeLabel("m7b5"), "m7\u266d5 \u00b7 Half-diminished 7th");
    // An unknown symbol or root gives an empty result, not a chord.
    EXPECT_FALSE(chordFacts("C", "nope", 0));
    EXPECT_FALSE(chordFacts("Q", "m", 0));
}

} // namespace harmony_test
} // namespace sv
