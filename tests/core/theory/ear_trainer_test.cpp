// The ear trainer: base notes, the answers offered, first-answer scoring, feedback and the log.
#include "core/theory/ear_trainer.hpp"

#include "core/theory/tables.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace sv {
namespace ear_trainer_test {

// One record per call to the answer log: the drill name, the answer label and whether the first
// answer was right, so each test can compare the calls it received.
struct Logged {
    std::string drill, item;
    bool right;
};

TEST(EarTrainer, QuestionsUseTheEightBaseNotesAndTheModesIntervalsOrQualities) {
    std::vector<Logged> log;
    // Seed 3 fixes the sequence of questions. The callback only appends, so an empty log at the
    // end shows that asking questions never logs on its own.
    EarTrainer t(3, [&](const std::string& d, const std::string& i, bool r) { log.push_back({d, i, r}); });
    const std::set<int> bases(EAR_BASES.begin(), EAR_BASES.end());
    std::set<int> seenBases;
    // In both interval modes the gap between the two notes is correct + 1 semitones. Index 0 is
    // therefore one semitone and index 11 is twelve; for example, correct 6 means notes seven
    // semitones apart.
    for (auto mode : {EarMode::melodic, EarMode::harmonic}) {
        t.setMode(mode);
        for (int n = 0; n < 100; ++n) {
            const EarQuestion& q = t.newQuestion();
            ASSERT_EQ(q.notes.size(), 2u);
            EXPECT_TRUE(bases.count(q.notes[0])) << q.notes[0];
            seenBases.insert(q.notes[0]);
            ASSERT_EQ(q.answers.size(), 12u);
            EXPECT_EQ(q.notes[1] - q.notes[0], q.correct + 1);
        }
    }
    // Two hundred questions are expected to draw every base in EAR_BASES at least once, so no base
    // is left out of the draw.
    EXPECT_EQ(seenBases, bases);
    t.setMode(EarMode::chord);
    for (int n = 0; n < 50; ++n) {
        const EarQuestion& q = t.newQuestion();
        ASSERT_EQ(q.answers.size(), 8u);
        EXPECT_TRUE(bases.count(q.notes[0]));
        // In chord mode, correct indexes EAR_QUALITIES. The semitones that chordBy holds for that
        // quality's symbol must match each note's distance above notes[0].
        const auto& semis = chordBy(EAR_QUALITIES[static_cast<size_t>(q.correct)].sym)->semis;
        ASSERT_EQ(q.notes.size(), semis.size());
        for (size_t i = 0; i < semis.size(); ++i)
            EXPECT_EQ(q.notes[i] - q.notes[0], semis[i]);
    }
    EXPECT_EQ(EarTrainer::answersFor(EarMode::chord).back(), "Half-diminished");
    // Answer index 5 stands for 5 + 1 = 6 semitones, which is why the sixth label is the tritone.
    EXPECT_EQ(EarTrainer::answersFor(EarMode::melodic)[5], "Tritone");
    EXPECT_TRUE(log.empty());
}

TEST(EarTrainer, OnlyTheFirstAnswerCountsAndIsLogged) {
    std::vector<Logged> log;
    EarTrainer t(11, [&](const std::string& d, const std::string& i, bool r) { log.push_back({d, i, r}); });
    EXPECT_EQ(t.scoreText(), "0 / 0");
    // With no question asked yet, answer gives an empty result and counts nothing.
    EXPECT_FALSE(t.answer(0)); // no question yet

    const EarQuestion& q = t.newQuestion();
    const int right = q.correct;
    const std::string label = q.answers[static_cast<size_t>(right)];
    auto r = t.answer(right);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->right);
    EXPECT_EQ(r->feedback, "Correct: " + label + ".");
    EXPECT_EQ(t.scoreText(), "1 / 1");
    // A second click changes nothing.
    EXPECT_FALSE(t.answer((right + 1) % 12));
    EXPECT_FALSE(t.answer(right));
    EXPECT_EQ(t.scoreText(), "1 / 1");
    ASSERT_EQ(log.size(), 1u);
    // The trainer was never given a mode here, and its answers are logged under the drill name
    // "interval".
    EXPECT_EQ(std::tie(log[0].drill, log[0].item, log[0].right),
              std::make_tuple(std::string("interval"), label, true));

    t.setMode(EarMode::chord);
    const EarQuestion& q2 = t.newQuestion();
    // Adding 3 modulo the eight chord answers always picks an index other than the correct one.
    const int wrong = (q2.correct + 3) % 8;
    const std::string label2 = q2.answers[static_cast<size_t>(q2.correct)];
    auto w = t.answer(wrong);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->right);
    EXPECT_EQ(w->correct, q2.correct);
    EXPECT_EQ(w->feedback, "It was " + label2 + ". Replay and compare it with your answer.");
    // The score reads right over answered, so one right out of two gives "1 / 2".
    EXPECT_EQ(t.scoreText(), "1 / 2");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].drill, "chord");
    EXPECT_EQ(log[1].item, label2);
    EXPECT_FALSE(log[1].right);
    // Once the question has been answered, indices outside the answer list also give an empty
    // result.
    EXPECT_FALSE(t.answer(-1));
    EXPECT_FALSE(t.answer(99));
}

TEST(EarTrainer, AnswersReachTheSharedPracticeLogByDefault) {
    std::vector<Logged> log;
    // setPracticeLog installs a shared receiver. A trainer built without its own callback sends
    // its answers there.
    setPracticeLog([&](const std::string& d, const std::string& i, bool r) { log.push_back({d, i, r}); });
    EarTrainer t(5);
    t.newQuestion();
    t.answer(0);
    // An empty function clears the shared receiver, so the later answer reaches nothing, and later
    // tests start without a receiver.
    setPracticeLog({});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].drill, "interval");
    t.newQuestion();
    t.answer(0); // no receiver: nothing happens
    EXPECT_EQ(log.size(), 1u);
}

} // namespace ear_trainer_test
} // namespace sv
