// Text outside the note, formula, numeral and symbol grammars gives nothing and never crashes.
#include "core/theory/theory.hpp"
#include "core/util/random.hpp"
#include "fuzz/theory_parser_checks.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace sv {
namespace malformed_input_test {

using namespace std::string_literals;

// The major scale's degrees, used as the valid formula so that only the note under test varies.
constexpr const char* kMajor = "1 2 3 4 5 6 7";

TEST(TheoryMalformedInput, NotesOutsideTheGrammarGiveNothing) {
    // The rejected notes include lowercase letters, H, a leading space, lone accidentals, display
    // symbols in place of # and b, stray bytes and a leading NUL. The s suffix keeps the NUL
    // inside the string.
    const std::string bad[] = {"",  "H", "c",  "\xff",   "\0C"s,      "\xef\xbc\xa3",
                               "#", "b", " C", "\u266f", "\U0001D12A"};
    for (const auto& s : bad) {
        EXPECT_FALSE(parseNote(s)) << s;
        EXPECT_FALSE(alter(s, 1)) << s;
        EXPECT_TRUE(spell(s, kMajor).empty()) << s;
        EXPECT_FALSE(mkChord(s, "m")) << s;
        EXPECT_TRUE(diatonic(s, kMajor, true).empty()) << s;
        EXPECT_FALSE(romanChord("IV", s, kMajor)) << s;
        EXPECT_TRUE(scaleMidis(s, "Blues", 0, 127).empty()) << s;
        // A spelling that cannot be read is ignored, so pitch class 6 falls back to its default
        // name.
        EXPECT_EQ(nameInContext(6, {s}), "F#") << s;
    }
}

TEST(TheoryMalformedInput, MalformedFormulasGiveNothing) {
    // Rejected are letters, a zero degree, trailing or lone accidentals, signs, commas, numbers
    // above 1000 and very long flat runs. "1\0" "3" are separate literals so the 3 cannot join the
    // NUL into one octal escape; the result is 1, NUL, 3.
    const std::string bad[] = {"1 3 x",
                               "b",
                               "#",
                               "0",
                               "5b",
                               "1 -3",
                               "1,3",
                               "b0",
                               "99999999999999999999",
                               "1 1001",
                               "1\0"s
                               "3",
                               "\u0661",
                               "1 3 5 \xff",
                               "\u266d3",
                               "3 +5",
                               std::string(2000, 'b') + "3"};
    for (const auto& f : bad) {
        EXPECT_TRUE(parseFormula(f).empty()) << f;
        EXPECT_TRUE(spell("C", f).empty()) << f;
        EXPECT_TRUE(diatonic("C", f, false).empty()) << f;
        EXPECT_FALSE(romanChord("I", "C", f)) << f;
    }
    // Large but bounded degrees and runs still read.
    ASSERT_EQ(parseFormula("1000").size(), 1u);
    EXPECT_EQ(parseFormula("1000")[0].semis, DEG_SEMI[(1000 - 1) % 7] + 12 * ((1000 - 1) / 7));
    // Each sharp adds one semitone, so a run of 1000 sharps still reads, as +1000.
    EXPECT_EQ(parseFormula(std::string(1000, '#') + "1")[0].semis, 1000);
}

TEST(TheoryMalformedInput, UnknownSymbolsAndNumeralsGiveNothing) {
    // Symbols must match exactly: case variants, spelled-out names and a trailing space all fail.
    for (const char* sym : {"m11", "M7", "maj", "\xff", " ", "7 ", "Major", "min"}) {
        EXPECT_EQ(chordBy(sym), nullptr) << sym;
        EXPECT_FALSE(mkChord("C", sym)) << sym;
    }
    // Unknown letters, empty text, a leading NUL, stray or partial byte sequences before the
    // numeral, and mixed or doubled accidentals all give no chord.
    const std::string numerals[] = {"X",
                                    "",
                                    "\0V"s,
                                    "\xc2",
                                    "\xc2\xb0I",
                                    "b#I",
                                    "bbVII",
                                    "\xe2\x99\xad"
                                    "VII"};
    for (const auto& numeral : numerals)
        EXPECT_FALSE(romanChord(numeral, "C", kMajor)) << numeral;
    // A truncated mark after a numeral is only an unknown suffix.
    auto truncated = romanChord("vii\xc2", "C", kMajor);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->sym, "m");
}

TEST(TheoryMalformedInput, LongRunsStayBounded) {
    // 100000 = 12 × 8333 + 4, so C with that many sharps is pitch class 4.
    const std::string sharps = "C" + std::string(100000, '#');
    auto p = parseNote(sharps);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pc, 100000 % 12);
    // The note parses, but alter gives no result for this accidental count.
    EXPECT_FALSE(alter(sharps, 1)); // beyond any spelling the program writes
    // Only the start of the output is checked: pairs of sharps turn into the double-sharp sign.
    EXPECT_EQ(pn(sharps).rfind("C\U0001D12A", 0), 0u);
    // Only the b directly before the digit becomes a three-byte flat sign. The other 4999 b's stay
    // single bytes, so the size is 4999 + 3 + 1.
    EXPECT_EQ(psym(std::string(5000, 'b') + "9").size(), 4999 + 3 + 1);
}

TEST(TheoryMalformedInput, SeedCorpusHoldsEveryProperty) {
    // Each seed file is read whole as raw bytes. checkTheoryParsers returns an empty text when
    // every property holds, and otherwise a message naming the failure.
    const std::filesystem::path dir = std::filesystem::path(sv::test::fixturesDir()) / "theory_parser_seeds";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(checkTheoryParsers(text), "") << entry.path();
        ++files;
    }
    // Requiring at least one file stops an empty or missing seed folder from passing with nothing
    // checked.
    EXPECT_GT(files, 0);
}

TEST(TheoryMalformedInput, RandomTextHoldsEveryProperty) {
    // Mostly grammar characters, so valid and nearly valid inputs both come up often.
    const std::string alphabet[] = {"C",  "D",   "E",   "F", "G",      "A",      "B",
                                    "H",  "c",   "#",   "b", "bb",     " ",      " ",
                                    "\n", "1",   "3",   "5", "7",      "9",      "0",
                                    "I",  "V",   "i",   "v", "\u00b0", "\u00f8", "+",
                                    "m",  "maj", "sus", "/", "\xff",   "\xc3",   std::string(1, '\0')};
    // Seed 42 makes any failing text reproducible. Lengths stay below 24 pieces, and the repeated
    // space doubles its weight in the draw.
    Rng rng(42);
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        int len = rng.below(24);
        for (int i = 0; i < len; ++i)
            text += alphabet[rng.below(static_cast<int>(std::size(alphabet)))];
        ASSERT_EQ(checkTheoryParsers(text), "") << text;
    }
}

} // namespace malformed_input_test
} // namespace sv
