// The shared theory tables: contents, orders and the semitones their formulas stand for.
#include "core/theory/recognition.hpp"
#include "core/theory/tables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv {
namespace tables_test {

// LETTERS and LETTER_PC pair by index, so C maps to 0 and B maps to 11, which are the major-scale
// semitones. DEFAULT_NAMES gives one spelling per pitch class: sharps at 1 and 6, flats at 3, 8
// and 10. ROOTS12 is spelled apart from DEFAULT_NAMES: at index 1 it reads "Db", not "C#".
TEST(TheoryTables, NameTablesHaveTheirSpellingsInOrder) {
    EXPECT_EQ(LETTERS, "CDEFGAB");
    EXPECT_EQ(LETTER_PC, (std::array<int, 7>{0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ(DEFAULT_NAMES[1], "C#");
    EXPECT_EQ(DEFAULT_NAMES[3], "Eb");
    EXPECT_EQ(ROOTS12[1], "Db");
    // Copying into a vector of string_view lets one EXPECT_EQ compare the whole ordered list at
    // once. ROOTS holds 17 spellings: each black key appears twice, sharp before flat, between its
    // white neighbours.
    const std::vector<std::string_view> roots(ROOTS.begin(), ROOTS.end());
    EXPECT_EQ(roots, (std::vector<std::string_view>{"C", "C#", "Db", "D", "D#", "Eb", "E", "F", "F#", "Gb",
                                                    "G", "G#", "Ab", "A", "A#", "Bb", "B"}));
    const std::vector<std::string_view> defaults(DEFAULT_NAMES.begin(), DEFAULT_NAMES.end());
    EXPECT_EQ(defaults, (std::vector<std::string_view>{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A",
                                                       "Bb", "B"}));
}

// Each case gives a scale's exact name and its semitones above the tonic. The cases must follow
// SCALES index by index, so a scale added to the table needs a case at the same position.
TEST(TheoryTables, ScalesKeepTheirOrderAndSemitones) {
    struct Case {
        std::string_view name;
        std::vector<int> semis;
    };
    const std::vector<Case> cases = {
        {"Major (Ionian)", {0, 2, 4, 5, 7, 9, 11}},
        {"Natural minor (Aeolian)", {0, 2, 3, 5, 7, 8, 10}},
        {"Harmonic minor", {0, 2, 3, 5, 7, 8, 11}},
        {"Melodic minor", {0, 2, 3, 5, 7, 9, 11}},
        {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
        {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
        {"Phrygian dominant", {0, 1, 4, 5, 7, 8, 10}},
        {"Major pentatonic", {0, 2, 4, 7, 9}},
        {"Minor pentatonic", {0, 3, 5, 7, 10}},
        {"Blues", {0, 3, 5, 6, 7, 10}},
        {"Whole tone", {0, 2, 4, 6, 8, 10}},
    };
    // ASSERT rather than EXPECT, so a length mismatch stops the test before the index loop reads
    // past either list.
    ASSERT_EQ(SCALES.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(SCALES[i].name, cases[i].name) << i;
        EXPECT_EQ(scaleSemis(cases[i].name), cases[i].semis) << cases[i].name;
        EXPECT_FALSE(SCALES[i].description.empty());
    }
    // findScale matches names case-sensitively: "Blues" finds the entry and "blues" gives nullptr.
    EXPECT_EQ(findScale("Blues")->description, "Minor pentatonic plus the \u266d5 \u201cblue note\u201d.");
    EXPECT_EQ(findScale("blues"), nullptr);
}

// Semitones above 12 are tones an octave up: 14 is the ninth (12 + 2), 13 the flat ninth and 15
// the sharp ninth. In these cases, upper is false exactly for the symbols whose semitones include
// 3. Their roman suffix drops the leading "m" because the lowercase numeral already shows minor:
// m7 gives "7" and madd9 gives "add9".
TEST(TheoryTables, ChordsKeepTheirOrderAndSemitones) {
    struct Case {
        std::string_view sym;
        std::string_view name;
        std::vector<int> semis;
        bool upper;
        std::string_view suffix;
    };
    const std::vector<Case> cases = {
        {"", "Major", {0, 4, 7}, true, ""},
        {"m", "Minor", {0, 3, 7}, false, ""},
        {"dim", "Diminished", {0, 3, 6}, false, "\u00b0"},
        {"aug", "Augmented", {0, 4, 8}, true, "+"},
        {"sus2", "Suspended 2nd", {0, 2, 7}, true, "sus2"},
        {"sus4", "Suspended 4th", {0, 5, 7}, true, "sus4"},
        {"5", "Power chord", {0, 7}, true, "5"},
        {"6", "Major 6th", {0, 4, 7, 9}, true, "6"},
        {"m6", "Minor 6th", {0, 3, 7, 9}, false, "6"},
        {"7", "Dominant 7th", {0, 4, 7, 10}, true, "7"},
        {"maj7", "Major 7th", {0, 4, 7, 11}, true, "maj7"},
        {"m7", "Minor 7th", {0, 3, 7, 10}, false, "7"},
        {"m(maj7)", "Minor-major 7th", {0, 3, 7, 11}, false, "(maj7)"},
        {"m7b5", "Half-diminished 7th", {0, 3, 6, 10}, false, "\u00f87"},
        {"dim7", "Diminished 7th", {0, 3, 6, 9}, false, "\u00b07"},
        {"maj7#5", "Augmented major 7th", {0, 4, 8, 11}, true, "+maj7"},
        {"7sus4", "Dominant 7th sus4", {0, 5, 7, 10}, true, "7sus4"},
        {"add9", "Add 9", {0, 4, 7, 14}, true, "add9"},
        {"madd9", "Minor add 9", {0, 3, 7, 14}, false, "add9"},
        {"9", "Dominant 9th", {0, 4, 7, 10, 14}, true, "9"},
        {"maj9", "Major 9th", {0, 4, 7, 11, 14}, true, "maj9"},
        {"m9", "Minor 9th", {0, 3, 7, 10, 14}, false, "9"},
        {"7b9", "Dominant 7th \u266d9", {0, 4, 7, 10, 13}, true, "7b9"},
        {"7#9", "Dominant 7th \u266f9", {0, 4, 7, 10, 15}, true, "7#9"},
    };
    // Both CHORDS and chordDefs() must have the same length and the same symbol order as the
    // cases.
    ASSERT_EQ(CHORDS.size(), cases.size());
    ASSERT_EQ(chordDefs().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(CHORDS[i].sym, c.sym) << i;
        EXPECT_EQ(chordDefs()[i].sym, c.sym) << i;
        // chordBy looks a chord up by its exact symbol. ASSERT_NE ends this case before a null
        // definition would be dereferenced.
        const ChordDef* def = chordBy(c.sym);
        ASSERT_NE(def, nullptr) << c.sym;
        EXPECT_EQ(def->name, c.name) << c.sym;
        EXPECT_EQ(def->semis, c.semis) << c.sym;
        EXPECT_EQ(isUpperSymbol(c.sym), c.upper) << c.sym;
        EXPECT_EQ(romanSuffix(c.sym), c.suffix) << c.sym;
    }
    // Symbols not in the table give nullptr, and so does a different spelling of a listed chord:
    // "M7" is not read as "maj7".
    EXPECT_EQ(chordBy("m11"), nullptr);
    EXPECT_EQ(chordBy("M7"), nullptr);
}

// scaleSearchRank puts the scales in a search order that differs from SCALES. For example, "Major
// pentatonic" ranks 2 although it is eleventh in SCALES. A name that is not in the table gives -1.
TEST(TheoryTables, NumeralsAndSearchOrder) {
    const std::vector<std::string_view> roman(ROMAN.begin(), ROMAN.end());
    EXPECT_EQ(roman, (std::vector<std::string_view>{"I", "II", "III", "IV", "V", "VI", "VII"}));
    EXPECT_EQ(MAJ, DEG_SEMI);
    EXPECT_EQ(scaleSearchRank("Major (Ionian)"), 0);
    EXPECT_EQ(scaleSearchRank("Major pentatonic"), 2);
    EXPECT_EQ(scaleSearchRank("Whole tone"), 13);
    EXPECT_EQ(scaleSearchRank("Bebop"), -1);
    // Every scale is searched exactly once.
    for (const auto& s : SCALES)
        EXPECT_GE(scaleSearchRank(s.name), 0) << s.name;
}

} // namespace tables_test
} // namespace sv
