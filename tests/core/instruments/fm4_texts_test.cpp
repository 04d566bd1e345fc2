// The FM4 editor's algorithm labels, signal diagrams and operator roles.
#include "core/audio/synth/synth_tables.hpp"
#include "core/instruments/fm4_texts.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace fm4_texts_test {

// Each case pairs a stored algorithm index with the exact diagram text, so any change to spacing,
// bracketing or the arrow character fails here.
TEST(Fm4Texts, SignalDiagramFollowsTheAlgorithm) {
    struct Case {
        int alg;
        const char* want;
    } cases[] = {
        {1, "Signal: (((4)\u21923)\u21922)\u21921  \u2192  out"},
        {2, "Signal: ((3+4)\u21922)\u21921  \u2192  out"},
        {3, "Signal: (2+(4)\u21923)\u21921  \u2192  out"},
        {4, "Signal: (2)\u21921  +  (4)\u21923  \u2192  out"},
        {5, "Signal: (4)\u21921  +  (4)\u21922  +  (4)\u21923  \u2192  out"},
        {6, "Signal: 1  +  2  +  (4)\u21923  \u2192  out"},
        {7, "Signal: 1  +  2  +  3  +  4  \u2192  out"},
        {8, "Signal: (2+3+4)\u21921  \u2192  out"},
        // A stored index outside 1..8 plays, and therefore reads, as algorithm 1.
        {0, "Signal: (((4)\u21923)\u21922)\u21921  \u2192  out"},
        {9, "Signal: (((4)\u21923)\u21922)\u21921  \u2192  out"},
    };
    // The failure message names the algorithm, so a mismatch points straight at its case.
    for (const auto& c : cases)
        EXPECT_EQ(fm4SignalText(c.alg), c.want) << "algorithm " << c.alg;
}

// Checks two labels by hand, then ties the rest to the synth tables.
TEST(Fm4Texts, AlgorithmLabelsNameEveryEntry) {
    EXPECT_EQ(fm4AlgorithmLabel(1), "Algorithm 1: 4\u21923\u21922\u21921 (one stack)");
    EXPECT_EQ(fm4AlgorithmLabel(7), "Algorithm 7: 1+2+3+4 (additive organ)");
    // An index far outside 1..8 falls back to algorithm 1's label, as the diagram does for 0 and
    // 9.
    EXPECT_EQ(fm4AlgorithmLabel(42), fm4AlgorithmLabel(1));
    // Labels for 1..8 are built from fm4Alg(k).name, so renaming an entry in the synth tables
    // changes its label with it.
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(fm4AlgorithmLabel(k),
                  "Algorithm " + std::to_string(k) + ": " + std::string(fm4Alg(k).name));
}

// The cases cover a lone carrier, a modulator with one target, a modulator with three targets, and
// feedback on and off.
TEST(Fm4Texts, OperatorRoles) {
    struct Case {
        int alg, op;
        double feedback;
        const char* want;
    } cases[] = {
        {1, 1, 0, "carrier (heard)"},
        {1, 2, 0, "modulates OP1"},
        {1, 4, 0, "modulates OP3"},
        {1, 4, 0.4, "modulates OP3 + itself"},
        {5, 4, 0, "modulates OP1, OP2, OP3"},
        {3, 3, 0, "modulates OP1"},
        {4, 3, 0, "carrier (heard)"},
        // A carrier stays a carrier even with feedback on.
        {7, 4, 0.5, "carrier (heard)"},
        // Only operator 4 has the feedback loop.
        {1, 3, 0.5, "modulates OP2"},
    };
    // Feedback is passed per case because it changes the text only for operator 4 when it is a
    // modulator.
    for (const auto& c : cases)
        EXPECT_EQ(fm4OpRole(c.alg, c.op, c.feedback), c.want) << "algorithm " << c.alg << " OP" << c.op;
}

} // namespace fm4_texts_test
} // namespace sv
