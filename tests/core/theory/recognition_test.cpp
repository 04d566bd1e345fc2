// Naming played notes as chords and finding the scales that hold them.
#include "core/theory/recognition.hpp"
#include "core/theory/tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sv {
namespace recognition_test {

// Keeps only the names so that whole match orders can be compared.
std::vector<std::string> matchNames(const std::vector<ChordMatch>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches)
        out.push_back(m.name);
    return out;
}

TEST(TheoryRecognition, IdentifyChordsOrdersRootPositionThenShorterSymbols) {
    struct Case {
        std::vector<int> notes;
        std::optional<int> bass;
        std::vector<std::string> names;
    };
    // Without an explicit bass, the lowest MIDI note is not taken as bass: 57 is A, yet C6 still
    // comes first. A given bass outside the chord tones (40 is E) makes a slash chord. A bass
    // equal to the root (48 is C) gives root position.
    const std::vector<Case> cases = {
        {{9, 0, 4, 7}, std::nullopt, {"C6", "Am7"}},
        {{9, 0, 4, 7}, 9, {"Am7", "C6/A"}},
        {{57, 60, 64, 67}, std::nullopt, {"C6", "Am7"}},
        {{0, 4, 7}, 4, {"C/E"}},
        {{60, 64, 67, 72}, 48, {"C"}},
        {{60, 64, 67}, 40, {"C/E"}},
        {{0, 2, 7}, std::nullopt, {"Csus2", "Gsus4"}},
        {{0, 7}, std::nullopt, {"C5"}},
        // Symmetric chords: every root matches and the order of first appearance decides.
        {{0, 3, 6, 9}, std::nullopt, {"Cdim7", "E\u266ddim7", "F\u266fdim7", "Adim7"}},
        {{9, 0, 3, 6}, std::nullopt, {"Adim7", "Cdim7", "E\u266ddim7", "F\u266fdim7"}},
        {{6, 10, 1, 4}, 6, {"F\u266f7"}},
        {{0, 1, 2}, std::nullopt, {}},
        {{}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchNames(identifyChords(c.notes, c.bass)), c.names);
}

TEST(TheoryRecognition, IdentifyChordsCarriesRootSymbolAndFullName) {
    // The E bass marks the C major match as an inversion while its root stays 0.
    auto m = identifyChords({0, 4, 7}, 4);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].rootPc, 0);
    EXPECT_EQ(m[0].sym, "");
    EXPECT_TRUE(m[0].inversion);
    EXPECT_EQ(m[0].fullName, "Major");

    // Read from D, the five notes form Dm9 in root position.
    auto n = identifyChords({2, 5, 9, 0, 4});
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n[0].name, "Dm9");
    EXPECT_EQ(n[0].fullName, "Minor 9th");
    EXPECT_FALSE(n[0].inversion);
}

// An empty set fits everywhere: 14 scales × 12 roots = 168 matches, ordered by SCALE_SEARCH_ORDER
// and then by root 0 to 11, none marked tonic.
TEST(TheoryRecognition, ScalesContainingTheEmptySetIsEveryScaleAtEveryRoot) {
    auto all = scalesContaining({});
    ASSERT_EQ(all.size(), 14u * 12u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_FALSE(all[i].tonic);
        EXPECT_EQ(all[i].scale, SCALE_SEARCH_ORDER[i / 12]) << i;
        EXPECT_EQ(all[i].rootPc, static_cast<int>(i % 12)) << i;
        EXPECT_EQ(all[i].rootName, ROOTS12[i % 12]) << i;
    }
}

// In the listed rows, each tonic match has its root among the given notes (C, G, E). Each
// non-tonic match has a root outside them (F, D, A).
TEST(TheoryRecognition, ScalesContainingPutsTonicMatchesFirst) {
    auto found = scalesContaining({0, 4, 7});
    auto it = std::find_if(found.begin(), found.end(), [](const ScaleMatch& m) { return !m.tonic; });
    ASSERT_NE(it, found.end());
    std::vector<std::string> tonic, rest;
    for (auto i = found.begin(); i != it; ++i)
        tonic.push_back(i->rootName + " " + i->scale);
    for (auto i = it; i != found.end() && rest.size() < 4; ++i)
        rest.push_back(i->rootName + " " + i->scale);
    ASSERT_GE(tonic.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(tonic.begin(), tonic.begin() + 4),
              (std::vector<std::string>{"C Major (Ionian)", "G Major (Ionian)", "E Natural minor (Aeolian)",
                                        "C Major pentatonic"}));
    EXPECT_EQ(rest, (std::vector<std::string>{"F Major (Ionian)", "D Natural minor (Aeolian)",
                                              "A Natural minor (Aeolian)", "A Minor pentatonic"}));
    // No non-tonic match comes before a tonic one, and every match holds all the notes.
    EXPECT_TRUE(std::none_of(it, found.end(), [](const ScaleMatch& m) { return m.tonic; }));
    for (const auto& m : found) {
        auto semis = scaleSemis(m.scale);
        for (int pc : {0, 4, 7}) {
            bool in =
                std::any_of(semis.begin(), semis.end(), [&](int s) { return (s + m.rootPc) % 12 == pc; });
            EXPECT_TRUE(in) << m.rootName << " " << m.scale;
        }
    }
    // Twelve notes fit no scale; MIDI notes count by pitch class.
    EXPECT_TRUE(scalesContaining({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}).empty());
    // 60, 64 and 67 reduce to 0, 4 and 7, so they find the same number of scales.
    EXPECT_EQ(scalesContaining({60, 64, 67}).size(), found.size());
}

TEST(TheoryRecognition, ScaleMidisListsTheScaleNotesInRange) {
    struct Case {
        const char* root;
        const char* scale;
        int low, high;
        std::vector<int> notes;
    };
    // Both ends of the range are included (60 and 72). F# blues over 0 to 11 comes back in
    // ascending pitch order. Gb whole tone between 61 and 63 holds only 62. A range with no scale
    // note, a reversed range, an unknown scale or an unknown root all give nothing.
    const std::vector<Case> cases = {
        {"C", "Major (Ionian)", 60, 72, {60, 62, 64, 65, 67, 69, 71, 72}},
        {"A", "Minor pentatonic", 57, 69, {57, 60, 62, 64, 67, 69}},
        {"F#", "Blues", 0, 11, {0, 1, 4, 6, 9, 11}},
        {"Gb", "Whole tone", 61, 63, {62}},
        {"C", "Major (Ionian)", 61, 61, {}},
        {"C", "Major (Ionian)", 72, 60, {}},
        {"C", "Bebop", 60, 72, {}},
        {"H", "Blues", 60, 72, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaleMidis(c.root, c.scale, c.low, c.high), c.notes) << c.root << " " << c.scale;
    // Absurd ranges are cut to the notes any instrument could have.
    auto wide = scaleMidis("C", "Major pentatonic", -2000000000, 2000000000);
    ASSERT_FALSE(wide.empty());
    EXPECT_GE(wide.front(), -128);
    EXPECT_LE(wide.back(), 255);
}

} // namespace recognition_test
} // namespace sv
