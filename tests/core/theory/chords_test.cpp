// Chord objects: from symbols, from the degrees of a scale and from Roman numerals.
#include "core/theory/chords.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv {
namespace chords_test {

// Formulas are space-separated scale degrees, with "b" marking a flattened degree. Each of these
// has the seven degrees that diatonic requires.
constexpr const char* kMajor = "1 2 3 4 5 6 7";
constexpr const char* kNaturalMinor = "1 2 b3 4 5 b6 b7";
constexpr const char* kHarmonicMinor = "1 2 b3 4 5 b6 7";
constexpr const char* kMelodicMinor = "1 2 b3 4 5 6 7";

// chordName gives the display form, with ♯ and ♭ signs, as the F♯m7♭5 check below shows.
std::vector<std::string> names(const std::vector<Chord>& chords) {
    std::vector<std::string> out;
    for (const auto& c : chords)
        out.push_back(chordName(c));
    return out;
}

std::vector<std::string> numerals(const std::vector<Chord>& chords) {
    std::vector<std::string> out;
    for (const auto& c : chords)
        out.push_back(c.roman);
    return out;
}

// F# with m7b5 gives pitch class 6, semitones 0 3 6 10 and spelling F# A C E. Without a numeral
// the roman stays empty, the tag defaults to "Diatonic" and there is no degree.
TEST(TheoryChords, MkChordBuildsTheRecord) {
    auto c = mkChord("F#", "m7b5");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->root, "F#");
    EXPECT_EQ(c->rootPc, 6);
    EXPECT_EQ(c->sym, "m7b5");
    EXPECT_EQ(c->roman, "");
    EXPECT_EQ(c->tag, "Diatonic");
    EXPECT_EQ(c->semis, (std::vector<int>{0, 3, 6, 10}));
    EXPECT_EQ(c->spelled, (std::vector<std::string>{"F#", "A", "C", "E"}));
    EXPECT_FALSE(c->deg);
    EXPECT_EQ(chordName(*c), "F\u266fm7\u266d5");

    // The extra JSON fields follow the fixed keys in chordToJson's output, in the order they were
    // given.
    auto sec = mkChord("E", "7", "V7/vi", "Secondary dominant", Json{{"target", 9}, {"targetName", "Am"}});
    ASSERT_TRUE(sec);
    EXPECT_EQ(sec->tag, "Secondary dominant");
    EXPECT_EQ(sec->spelled, (std::vector<std::string>{"E", "G#", "B", "D"}));
    Json j = chordToJson(*sec);
    EXPECT_EQ(j.dump(), R"({"root":"E","rootPc":4,"sym":"7","roman":"V7/vi","tag":"Secondary dominant",)"
                        R"("semis":[0,4,7,10],"spelled":["E","G#","B","D"],"target":9,"targetName":"Am"})");

    // An unknown symbol (m11), an unknown root (H) or an empty root each give no chord.
    EXPECT_FALSE(mkChord("F#", "m11"));
    EXPECT_FALSE(mkChord("H", "m"));
    EXPECT_FALSE(mkChord("", ""));
}

// The extra field set on the chord must survive the trip to JSON and back.
TEST(TheoryChords, ChordJsonRoundTripsAndRebuildsNotes) {
    auto c = romanChord("V7", "A", kNaturalMinor, "Harmonic minor");
    ASSERT_TRUE(c);
    c->extra = Json{{"target", 2}};
    auto back = chordFromJson(chordToJson(*c));
    ASSERT_TRUE(back);
    EXPECT_EQ(chordToJson(*back), chordToJson(*c));

    // Stored notes that disagree with root and symbol are rebuilt; a bad degree is dropped.
    Json damaged = chordToJson(*c);
    // The notes are rebuilt from root E and symbol "7" (E G# B D), so the stored arrays carry no
    // weight.
    damaged["spelled"] = {"X"};
    damaged["semis"] = {99};
    damaged["deg"] = 12;
    auto fixed = chordFromJson(damaged);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->spelled, (std::vector<std::string>{"E", "G#", "B", "D"}));
    EXPECT_EQ(fixed->semis, (std::vector<int>{0, 4, 7, 10}));
    EXPECT_FALSE(fixed->deg);

    // These are rejected in turn: a non-object, a missing root, a root that is not a string, and
    // an unknown symbol.
    for (const char* bad :
         {R"([])", R"({"sym":"m"})", R"({"root":5,"sym":"m"})", R"({"root":"C","sym":"q"})"})
        EXPECT_FALSE(chordFromJson(parseJson(bad))) << bad;
    // Damaged optional fields fall back to their defaults instead of losing the chord.
    auto partial = chordFromJson(parseJson(R"({"root":"C","roman":7,"tag":null})"));
    // A missing symbol means the major triad, spelled "". A numeric roman and a null tag fall back
    // to "" and "Diatonic".
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->sym, "");
    EXPECT_EQ(partial->roman, "");
    EXPECT_EQ(partial->tag, "Diatonic");
}

// The semitone set is compared regardless of order, so 7 0 4 still matches the major triad "". The
// sizes must agree too: 0 4 7 12 has four entries against the triad's three, so it matches
// nothing, while 14 counts as a distinct ninth and matches add9.
TEST(TheoryChords, MatchChordNeedsSameSetAndSameSize) {
    struct Case {
        std::vector<int> semis;
        std::optional<std::string> sym;
    };
    const std::vector<Case> cases = {
        {{0, 4, 7}, ""},
        {{0, 3, 7, 10}, "m7"},
        {{0, 4, 7, 14}, "add9"},
        {{0, 2, 7}, "sus2"},
        {{0, 7}, "5"},
        {{7, 0, 4}, ""},
        {{0, 3, 6, 9}, "dim7"},
        {{0, 4, 7, 10, 15}, "7#9"},
        {{0, 4, 7, 12}, std::nullopt},
        {{0, 1, 2}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchChord(c.semis), c.sym) << setKey(c.semis);
}

// The index picks the numeral letter and the symbol's quality picks the case and marks (dim as °,
// m7b5 as ø7, aug as +). Semitones above or below the major-scale step of that degree add one
// accidental, however far off they are: index 4 expects 7, so 5 gives just ♭V7. Indexes outside 0
// to 6 give "", and the most negative int still gives ♭I.
TEST(TheoryChords, RomanForMarksTheDegreeAccidentalOnce) {
    struct Case {
        int semis, index;
        const char* sym;
        const char* out;
    };
    const Case cases[] = {
        {0, 0, "", "I"},
        {2, 1, "m", "ii"},
        {3, 2, "", "\u266dIII"},
        {6, 3, "", "\u266fIV"},
        {11, 6, "dim", "vii\u00b0"},
        {5, 4, "7", "\u266dV7"},
        {8, 2, "aug", "\u266fIII+"},
        {1, 1, "m7b5", "\u266dii\u00f87"},
        {9, 5, "m(maj7)", "vi(maj7)"},
        {7, 4, "7b9", "V7b9"},
        {0, 7, "", ""},
        {-2147483647 - 1, 0, "", "\u266dI"},
        {0, -1, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(romanFor(c.semis, c.index, c.sym), c.out) << c.semis << " " << c.index;
}

// Each chord stacks the scale's own third and fifth (and seventh) above its degree. Harmonic
// minor's third degree is therefore C E G#, an augmented chord shown as ♭III+. Every chord's
// degree equals its index and its tag is "Diatonic".
TEST(TheoryChords, DiatonicChordsOfMajorAndTheMinors) {
    struct Case {
        const char* root;
        const char* formula;
        bool sevenths;
        std::vector<std::string> names;
        std::vector<std::string> numerals;
    };
    const std::vector<Case> cases = {
        {"C",
         kMajor,
         false,
         {"C", "Dm", "Em", "F", "G", "Am", "Bdim"},
         {"I", "ii", "iii", "IV", "V", "vi", "vii\u00b0"}},
        {"C",
         kMajor,
         true,
         {"Cmaj7", "Dm7", "Em7", "Fmaj7", "G7", "Am7", "Bm7\u266d5"},
         {"Imaj7", "ii7", "iii7", "IVmaj7", "V7", "vi7", "vii\u00f87"}},
        {"A",
         kNaturalMinor,
         false,
         {"Am", "Bdim", "C", "Dm", "Em", "F", "G"},
         {"i", "ii\u00b0", "\u266dIII", "iv", "v", "\u266dVI", "\u266dVII"}},
        {"A",
         kNaturalMinor,
         true,
         {"Am7", "Bm7\u266d5", "Cmaj7", "Dm7", "Em7", "Fmaj7", "G7"},
         {"i7", "ii\u00f87", "\u266dIIImaj7", "iv7", "v7", "\u266dVImaj7", "\u266dVII7"}},
        {"A",
         kHarmonicMinor,
         false,
         {"Am", "Bdim", "Caug", "Dm", "E", "F", "G\u266fdim"},
         {"i", "ii\u00b0", "\u266dIII+", "iv", "V", "\u266dVI", "vii\u00b0"}},
        {"A",
         kHarmonicMinor,
         true,
         {"Am(maj7)", "Bm7\u266d5", "Cmaj7\u266f5", "Dm7", "E7", "Fmaj7", "G\u266fdim7"},
         {"i(maj7)", "ii\u00f87", "\u266dIII+maj7", "iv7", "V7", "\u266dVImaj7", "vii\u00b07"}},
        {"A",
         kMelodicMinor,
         true,
         {"Am(maj7)", "Bm7", "Cmaj7\u266f5", "D7", "E7", "F\u266fm7\u266d5", "G\u266fm7\u266d5"},
         {"i(maj7)", "ii7", "\u266dIII+maj7", "IV7", "V7", "vi\u00f87", "vii\u00f87"}},
        // Double flats in the spelling carry into the chord roots.
        {"Gb",
         "1 b2 b3 4 b5 b6 b7",
         false,
         {"G\u266ddim", "A\U0001D12B", "B\U0001D12Bm", "C\u266dm", "D\U0001D12B", "E\U0001D12B", "F\u266dm"},
         {"i\u00b0", "\u266dII", "\u266diii", "iv", "\u266dV", "\u266dVI", "\u266dvii"}},
    };
    for (const auto& c : cases) {
        auto chords = diatonic(c.root, c.formula, c.sevenths);
        EXPECT_EQ(names(chords), c.names) << c.root << " " << c.formula << " " << c.sevenths;
        EXPECT_EQ(numerals(chords), c.numerals) << c.root << " " << c.formula << " " << c.sevenths;
        for (size_t i = 0; i < chords.size(); ++i) {
            EXPECT_EQ(chords[i].deg, static_cast<int>(i));
            EXPECT_EQ(chords[i].tag, "Diatonic");
        }
    }
    // Stacking in G# harmonic minor reaches F##, so double sharps stay in the spelling.
    EXPECT_EQ(diatonic("G#", kHarmonicMinor, false)[2].spelled, (std::vector<std::string>{"B", "D#", "F##"}));
}

// Five, six and eight degrees all give no chords, as does the empty formula. A six-degree formula
// with a repeated letter (b5 and 5) also fails, and so does an unknown key.
TEST(TheoryChords, DiatonicNeedsExactlySevenDegrees) {
    for (const char* f :
         {"1 2 3 5 6", "1 b3 4 5 b7", "1 b3 4 b5 5 b7", "1 2 3 #4 #5 b7", "1 2 3 4 5 6 7 8", ""})
        EXPECT_TRUE(diatonic("C", f, false).empty()) << f;
    EXPECT_TRUE(diatonic("H", kMajor, true).empty());
}

TEST(TheoryChords, DiatonicFallsBackWhenNoChordMatches) {
    // Degrees stacked from this formula form no table chord: triads fall back to major, sevenths to "7".
    auto triads = diatonic("C", "1 b2 2 b3 3 4 #4", false);
    auto sevenths = diatonic("C", "1 b2 2 b3 3 4 #4", true);
    ASSERT_EQ(triads.size(), 7u);
    ASSERT_EQ(sevenths.size(), 7u);
    EXPECT_EQ(triads[0].sym, "");
    EXPECT_EQ(triads[0].roman, "I");
    EXPECT_EQ(sevenths[0].sym, "7");
    EXPECT_EQ(sevenths[0].roman, "I7");
}

// The numeral's letters pick a 0-based degree of the formula and its case picks major or minor.
// ASCII "b" and "#" are read in and shown as ♭ and ♯. An unrecognised extension such as "11", or a
// slash target, keeps the plain triad's symbol, while the shown numeral keeps the full text.
TEST(TheoryChords, RomanChordReadsNumeralsInAKey) {
    struct Case {
        const char* numeral;
        const char* key;
        const char* formula;
        const char* root;
        const char* sym;
        const char* shown;
        int deg;
    };
    const Case cases[] = {
        {"ii9", "C", kMajor, "D", "m9", "ii9", 1},
        {"vii\u00b07", "C", kMajor, "B", "dim7", "vii\u00b07", 6},
        {"vii\u00b0", "C", kMajor, "B", "dim", "vii\u00b0", 6},
        {"bVII", "C", kMajor, "Bb", "", "\u266dVII", 6},
        {"ii11", "C", kMajor, "D", "m", "ii11", 1},
        {"V7", "A", kNaturalMinor, "E", "7", "V7", 4},
        {"v", "A", kNaturalMinor, "E", "m", "v", 4},
        {"#iv\u00b0", "C", kMajor, "F#", "dim", "\u266fiv\u00b0", 3},
        {"IV", "C", kMajor, "F", "", "IV", 3},
        {"iv", "C", kMajor, "F", "m", "iv", 3},
        {"vi", "C", kMajor, "A", "m", "vi", 5},
        {"iii", "C", kMajor, "E", "m", "iii", 2},
        {"ii\u00f87", "C", kMajor, "D", "m7b5", "ii\u00f87", 1},
        {"III+", "C", kMajor, "E", "aug", "III+", 2},
        {"III+maj7", "A", kHarmonicMinor, "C", "aug", "III+maj7", 2},
        {"Vsus4", "C", kMajor, "G", "sus4", "Vsus4", 4},
        {"IVmaj7", "C", kMajor, "F", "maj7", "IVmaj7", 3},
        {"vi6", "C", kMajor, "A", "m6", "vi6", 5},
        {"iiadd9", "C", kMajor, "D", "madd9", "iiadd9", 1},
        {"ii7b5", "C", kMajor, "D", "m7b5", "ii7b5", 1},
        {"V7b9", "C", kMajor, "G", "7b9", "V7b9", 4},
        // Figured-bass marks are no symbols: "V6" is the added-sixth chord, "I64" the plain triad.
        {"V6", "C", kMajor, "G", "6", "V6", 4},
        {"I64", "C", kMajor, "C", "", "I64", 0},
        {"V7/vi", "C", kMajor, "G", "", "V7/vi", 4},
        // Alterations move the spelled degree of the key by one accidental.
        {"bII", "F#", kMajor, "G", "", "\u266dII", 1},
        {"#IV", "Gb", kMajor, "C", "", "\u266fIV", 3},
        {"bVI", "Db", kMajor, "Bbb", "", "\u266dVI", 5},
        {"bIII", "C", kMajor, "Eb", "", "\u266dIII", 2},
        {"#vii\u00b07", "A", kNaturalMinor, "G#", "dim7", "\u266fvii\u00b07", 6},
    };
    for (const auto& c : cases) {
        auto chord = romanChord(c.numeral, c.key, c.formula);
        ASSERT_TRUE(chord) << c.numeral;
        EXPECT_EQ(chord->root, c.root) << c.numeral;
        EXPECT_EQ(chord->sym, c.sym) << c.numeral;
        EXPECT_EQ(chord->roman, c.shown) << c.numeral;
        EXPECT_EQ(chord->deg, c.deg) << c.numeral;
        EXPECT_EQ(chord->tag, "Diatonic") << c.numeral;
    }
    // The optional fourth argument replaces the default tag.
    EXPECT_EQ(romanChord("V7", "A", kNaturalMinor, "Harmonic minor")->tag, "Harmonic minor");
    EXPECT_EQ(romanChord("ii9", "C", kMajor)->spelled, (std::vector<std::string>{"D", "F", "A", "C", "E"}));
}

// Input must begin with an ASCII accidental or a numeral letter. "♭", a leading space, a doubled
// "bb", "+" and a lone "°" are all refused.
TEST(TheoryChords, RomanChordRejectsTextThatIsNoNumeral) {
    for (const char* bad : {"X", "", "b", "#", "bb", "7", "\u266dVII", " I", "bbII", "+I", "\u00b0"})
        EXPECT_FALSE(romanChord(bad, "C", kMajor)) << bad;
    // A numeral followed by anything else is a numeral with an unknown suffix: the plain triad.
    struct Case {
        const char* numeral;
        const char* root;
        const char* sym;
    };
    // The longest valid numeral is read and the rest is an unknown suffix: "viiii" is vii (B
    // minor), and "Ib" is I (C major).
    const Case suffixed[] = {{"viiii", "B", "m"}, {"Ib", "C", ""}, {"iI", "C", "m"}, {"Vx7", "G", ""}};
    for (const auto& c : suffixed) {
        auto chord = romanChord(c.numeral, "C", kMajor);
        ASSERT_TRUE(chord) << c.numeral;
        EXPECT_EQ(chord->root, c.root) << c.numeral;
        EXPECT_EQ(chord->sym, c.sym) << c.numeral;
    }
    // A degree the reference formula does not have, and a key outside the grammar.
    EXPECT_FALSE(romanChord("VI", "C", "1 2 3 5 6"));
    EXPECT_TRUE(romanChord("V", "C", "1 2 3 5 6"));
    EXPECT_FALSE(romanChord("I", "H", kMajor));
    EXPECT_FALSE(romanChord("I", "C", "1 x"));
}

} // namespace chords_test
} // namespace sv
