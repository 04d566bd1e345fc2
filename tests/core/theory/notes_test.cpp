// Note names, display forms, degree formulas and spelling.
#include "core/theory/notes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sv {
namespace notes_test {

// Letters count C = 0 up to B = 6. Each # adds 1 and each b subtracts 1, and the pitch class wraps
// modulo 12: Cb gives 0 − 1 = 11, Dbb gives 2 − 2 = 0, and E#b cancels back to 4.
TEST(TheoryNotes, ParseNoteReadsLetterAccidentalsAndPitchClass) {
    struct Case {
        const char* name;
        int letter, acc, pc;
    };
    const Case cases[] = {
        {"C", 0, 0, 0},
        {"F#", 3, 1, 6},
        {"Cb", 0, -1, 11},
        {"B#", 6, 1, 0},
        {"G##", 4, 2, 9},
        {"Dbb", 1, -2, 0},
        {"A", 5, 0, 9},
        {"E#b", 2, 0, 4},
        // Characters other than "#" and "b" after the letter are ignored.
        {"F\u266f", 3, 0, 5},
        {"Bb4", 6, -1, 10},
    };
    for (const auto& c : cases) {
        auto p = parseNote(c.name);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->letter, c.letter) << c.name;
        EXPECT_EQ(p->accidentals, c.acc) << c.name;
        EXPECT_EQ(p->pc, c.pc) << c.name;
        EXPECT_EQ(pcOf(c.name), c.pc) << c.name;
    }
    // A lowercase letter, H, a leading accidental, a leading space and "bb" (lowercase b is not a
    // letter) all fail.
    for (const char* bad : {"", "c", "H", "#C", " C", "bb"}) {
        EXPECT_FALSE(parseNote(bad)) << bad;
        EXPECT_FALSE(pcOf(bad)) << bad;
    }
}

TEST(TheoryNotes, DisplayNamesUseMusicSymbols) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Pairs of # become the double-sharp sign and pairs of b the double-flat sign. A leftover
    // single accidental becomes the plain sign, so B### gives a double sharp plus a sharp.
    const Case names[] = {
        {"G##", "G\U0001D12A"},
        {"Dbb", "D\U0001D12B"},
        {"Bb", "B\u266d"},
        {"F#", "F\u266f"},
        {"", ""},
        {"C", "C"},
        {"B###", "B\U0001D12A\u266f"},
        {"Cbbb", "C\U0001D12B\u266d"},
        {"C##bb", "C\U0001D12A\U0001D12B"},
        // The first character is never rewritten.
        {"bb", "b\u266d"},
    };
    for (const auto& c : names)
        EXPECT_EQ(pn(c.in), c.out) << c.in;

    // In these rows b and # change only where a digit follows. Words like dim, lone accidentals
    // and the empty symbol stay as they are.
    const Case syms[] = {
        {"m7b5", "m7\u266d5"},
        {"maj7#5", "maj7\u266f5"},
        {"7#9", "7\u266f9"},
        {"7b9", "7\u266d9"},
        {"dim", "dim"},
        {"add9", "add9"},
        {"sus4", "sus4"},
        {"", ""},
        {"b", "b"},
        {"#", "#"},
    };
    for (const auto& c : syms)
        EXPECT_EQ(psym(c.in), c.out) << c.in;
}

TEST(TheoryNotes, AlterMovesTheAccidentalOfTheSameLetter) {
    struct Case {
        const char* name;
        int change;
        const char* out;
    };
    // The letter stays while the accidental count moves: F# −2 gives Fb. A trailing unread
    // character is dropped, so F#x +1 gives F##.
    const Case cases[] = {
        {"F#", -1, "F"},     {"F#", -2, "Fb"}, {"Bb", 1, "B"},    {"C", 2, "C##"},
        {"Dbb", -1, "Dbbb"}, {"E", 0, "E"},    {"F#x", 1, "F##"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alter(c.name, c.change), std::optional<std::string>(c.out)) << c.name;
    EXPECT_FALSE(alter("H", 1));
    EXPECT_FALSE(alter("", 0));
    // A change of 1 << 30 gives no result.
    EXPECT_FALSE(alter("C", 1 << 30));
}

TEST(TheoryNotes, MidiNamesCarryTheOctave) {
    struct Case {
        int midi;
        const char* name;
    };
    // The octave is the floor of midi / 12, minus 1: 60 gives C4, 0 gives C−1 and −1 gives B−2.
    // Black keys are spelled C♯ and B♭.
    const Case cases[] = {{60, "C4"}, {61, "C\u266f4"}, {70, "B\u266d4"}, {59, "B3"},
                          {0, "C-1"}, {-1, "B-2"},      {127, "G9"},      {69, "A4"}};
    for (const auto& c : cases)
        EXPECT_EQ(midiName(c.midi), c.name) << c.midi;
}

TEST(TheoryNotes, ParseFormulaGivesDegreesSemitonesAndTokens) {
    auto f = parseFormula("1 3 5 b7 9");
    ASSERT_EQ(f.size(), 5u);
    std::vector<int> degrees, semis;
    std::vector<std::string> tokens;
    for (const auto& s : f) {
        degrees.push_back(s.degree);
        semis.push_back(s.semis);
        tokens.push_back(s.token);
    }
    EXPECT_EQ(degrees, (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(semis, (std::vector<int>{0, 4, 7, 10, 14}));
    EXPECT_EQ(tokens, (std::vector<std::string>{"1", "3", "5", "b7", "9"}));

    struct Case {
        const char* token;
        int semis;
    };
    // bb7 is 11 − 2 = 9, b9 is 14 − 1 = 13 and #11 is 17 + 1 = 18. Degrees above 7 add octaves (8
    // gives 12, 15 gives 24). #b5 cancels to 7, ##4 gives 5 + 2 = 7, b1 gives −1, and 05 reads as
    // 5.
    const Case single[] = {{"bb7", 9}, {"b9", 13}, {"#11", 18}, {"13", 21}, {"8", 12},
                           {"15", 24}, {"#b5", 7}, {"##4", 7},  {"b1", -1}, {"05", 7}};
    for (const auto& c : single) {
        auto p = parseFormula(c.token);
        ASSERT_EQ(p.size(), 1u) << c.token;
        EXPECT_EQ(p[0].semis, c.semis) << c.token;
    }
    // Spaces, tabs and newlines all separate tokens, and runs of them count once.
    EXPECT_EQ(parseFormula("  1   3\t5\n").size(), 3u);
    EXPECT_TRUE(parseFormula("").empty());
    EXPECT_TRUE(parseFormula("   ").empty());
}

TEST(TheoryNotes, SpellUsesOneLetterPerDegree) {
    struct Case {
        const char* root;
        const char* formula;
        std::vector<std::string> notes;
    };
    // Each degree takes the letter that many steps above the root's letter, then the accidentals
    // needed to hit its pitch: G# with a 3 lands on B#, and with #5 on D##.
    const std::vector<Case> cases = {
        {"G#", "1 3 #5", {"G#", "B#", "D##"}},
        {"F", "1 2 3 4 5 6 7", {"F", "G", "A", "Bb", "C", "D", "E"}},
        {"Gb", "1 b2 b3 4 b5 b6 b7", {"Gb", "Abb", "Bbb", "Cb", "Dbb", "Ebb", "Fb"}},
        {"C#", "1 2 3 4 5 6 7", {"C#", "D#", "E#", "F#", "G#", "A#", "B#"}},
        {"Eb", "1 b3 5 bb7", {"Eb", "Gb", "Bb", "Dbb"}},
        {"D", "1 3 5 b7 9 #11 13", {"D", "F#", "A", "C", "E", "G#", "B"}},
        // The accidental count stays within -6..+5: six sharps on C are written as six flats.
        {"C", "######1", {"Cbbbbbb"}},
        {"B", "#####1", {"B#####"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spell(c.root, c.formula), c.notes) << c.root << " " << c.formula;
    EXPECT_TRUE(spell("H", "1 3 5").empty());
    EXPECT_TRUE(spell("C", "1 3 x").empty());
}

TEST(TheoryNotes, NameInContextPrefersTheGivenSpellings) {
    struct Case {
        int pc;
        std::vector<std::string> names;
        const char* out;
    };
    // The first given name that matches the pitch class wins. Names that cannot be read are
    // skipped. With no match, 6 gives F#, 1 gives C# and −2 wraps to 10, giving Bb.
    const std::vector<Case> cases = {
        {6, {"Gb", "Ab"}, "Gb"}, {6, {"F#"}, "F#"},      {6, {}, "F#"},  {1, {"C", "D"}, "C#"},
        {10, {"A#"}, "A#"},      {0, {"H", "B#"}, "B#"}, {-2, {}, "Bb"}, {8, {"G#", "Ab"}, "G#"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameInContext(c.pc, c.names), c.out) << c.pc;
}

TEST(TheoryNotes, SetKeyIsTheSortedDistinctPitchClasses) {
    // Values are reduced modulo 12 (−1 gives 11, 14 gives 2), duplicates are dropped and the rest
    // sorted ascending, then joined with commas. An empty set gives empty text.
    EXPECT_EQ(setKey({0, 4, 7}), "0,4,7");
    EXPECT_EQ(setKey({7, 0, 4, 12}), "0,4,7");
    EXPECT_EQ(setKey({}), "");
    EXPECT_EQ(setKey({14, -1}), "2,11");
    EXPECT_EQ(setKey({0, 4, 7, 14}), "0,2,4,7");
    EXPECT_EQ(setKey({9, 0, 4, 7}), "0,4,7,9");
}

} // namespace notes_test
} // namespace sv
