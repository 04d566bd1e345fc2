// Every audition pattern plays exactly its events, wraps at its length, and tempo maps to step time.
#include "core/instruments/audition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace sv {
namespace audition_test {

using Steps = std::map<int, std::vector<AuditionNote>>;

// Describes one menu pattern: its exact menu name, its length in bars of 16 steps, and the notes
// expected at each step.
struct PatternCase {
    const char* name;
    int bars;
    Steps expected; // with r = 60; steps not listed play nothing
};

// With r = 60 this is a minor-seventh stack (root, +3, +7, +10 semitones), every note the same
// length.
std::vector<AuditionNote> chord(double len) {
    return {{60, len}, {63, len}, {67, len}, {70, len}};
}

std::vector<PatternCase> cases() {
    // The eight-note up-and-down figure runs twice over the 16 steps, each note 0.9 long.
    Steps arp;
    const int notes[] = {60, 63, 67, 70, 72, 70, 67, 63};
    for (int i = 0; i < 16; ++i)
        arp[i] = {{notes[i % 8], 0.9}};
    // The order of this list must match AUDITION_PATTERNS, which the first check compares index by
    // index.
    return {
        {"Audition: note", 1, {{0, {{60, 12}}}}},
        {"Audition: chord", 1, {{0, chord(14)}}},
        {"Audition: offbeat stabs", 1, {{2, chord(1)}, {6, chord(1)}, {10, chord(1)}, {14, chord(1)}}},
        {"Audition: 16th arp", 1, arp},
        {"Audition: bass line",
         1,
         {{0, {{48, 1.5}}},
          {2, {{48, 0.8}}},
          {3, {{60, 0.8}}},
          {6, {{48, 1.5}}},
          {8, {{48, 0.8}}},
          {10, {{51, 1}}},
          {11, {{48, 0.8}}},
          {14, {{55, 1.5}}}}},
        {"Audition: lead phrase",
         2,
         {{0, {{72, 3}}},
          {4, {{75, 2}}},
          {6, {{74, 2}}},
          {8, {{70, 6}}},
          {16, {{67, 3}}},
          {20, {{70, 2}}},
          {22, {{72, 8}}}}},
    };
}

TEST(Audition, PatternsInMenuOrder) {
    const auto all = cases();
    ASSERT_EQ(AUDITION_PATTERNS().size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(AUDITION_PATTERNS()[i].name, all[i].name);
        EXPECT_EQ(AUDITION_PATTERNS()[i].bars, all[i].bars) << all[i].name;
    }
}

TEST(Audition, EveryStepPlaysItsEventsAndWraps) {
    for (const auto& c : cases()) {
        // Each bar is 16 steps, so the lead phrase is 32.
        const int len = c.bars * 16;
        // Three passes: the step index keeps counting while the pattern repeats.
        for (int step = 0; step < 3 * len; ++step) {
            // step % len folds the ever-growing step back into the pattern, so step 37 of a
            // one-bar pattern plays step 5.
            const auto it = c.expected.find(step % len);
            const std::vector<AuditionNote> want =
                it == c.expected.end() ? std::vector<AuditionNote>{} : it->second;
            EXPECT_EQ(auditionStep(c.name, 60, step), want) << c.name << " step " << step;
        }
    }
}

TEST(Audition, RootFollowsTheKeyboard) {
    // r moves every note: the bass line's low note sits an octave under r.
    EXPECT_EQ(auditionStep("Audition: bass line", 36, 0), (std::vector<AuditionNote>{{24, 1.5}}));
    // Step 22 of the lead phrase is r + 12: 72 at r = 60, so 108 at r = 96.
    EXPECT_EQ(auditionStep("Audition: lead phrase", 96, 22), (std::vector<AuditionNote>{{108, 8}}));
}

TEST(Audition, UnknownPatternPlaysNothing) {
    // An unmatched name, including the empty string, yields no notes rather than an error.
    EXPECT_TRUE(auditionStep("Audition: polka", 60, 0).empty());
    EXPECT_TRUE(auditionStep("", 60, 0).empty());
    EXPECT_EQ(findAuditionPattern("nope"), nullptr);
}

TEST(Audition, StepSecondsFromTempoWithinLimits) {
    struct Case {
        double bpm, seconds;
    } const table[] = {
        {120, 0.125}, {40, 0.375},   {200, 0.075}, {90, 60.0 / 90 / 4},
        {10, 0.375},  {1000, 0.075}, {-5, 0.375},  {std::nan(""), 0.375},
    };
    // A step is a sixteenth note, 60 / bpm / 4. Tempo is held to 40–200 bpm, so 10, −5 and NaN all
    // give 0.375 s and 1000 gives 0.075 s.
    for (const auto& c : table)
        EXPECT_DOUBLE_EQ(auditionStepSeconds(c.bpm), c.seconds) << c.bpm;
}

} // namespace audition_test
} // namespace sv
