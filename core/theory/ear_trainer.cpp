// The ear trainer: questions on intervals and chord qualities, first-answer scoring and feedback.
#include "core/theory/ear_trainer.hpp"

#include "core/theory/tables.hpp"

namespace sv {

// A default-constructed log function is empty, so the trainer falls back to the shared practiceLog
// and every answer is still recorded somewhere.
EarTrainer::EarTrainer(uint64_t seed, PracticeLogFn log) : rng_(seed), log_(std::move(log)) {
    if (!log_) log_ = [](const std::string& d, const std::string& i, bool r) { practiceLog(d, i, r); };
}

std::vector<std::string> EarTrainer::answersFor(EarMode m) {
    std::vector<std::string> out;
    if (m == EarMode::chord) {
        for (const auto& q : EAR_QUALITIES)
            out.emplace_back(q.label);
    } else {
        for (const auto& iv : EAR_INTERVALS)
            out.emplace_back(iv.label);
    }
    return out;
}

const EarQuestion& EarTrainer::newQuestion() {
    EarQuestion q;
    q.mode = mode_;
    q.answers = answersFor(mode_);
    // One base note is drawn for every mode; chord mode stacks the quality's semitones on it, and
    // interval modes add the interval to it.
    const int base = EAR_BASES[static_cast<size_t>(rng_.below(static_cast<int>(EAR_BASES.size())))];
    if (mode_ == EarMode::chord) {
        q.correct = rng_.below(static_cast<int>(EAR_QUALITIES.size()));
        // Relies on chordBy finding each EAR_QUALITIES symbol, since its result is dereferenced
        // without a check.
        for (int s : chordBy(EAR_QUALITIES[static_cast<size_t>(q.correct)].sym)->semis)
            q.notes.push_back(base + s);
    } else {
        q.correct = rng_.below(static_cast<int>(EAR_INTERVALS.size()));
        // The answer index is the interval size minus one, so index 6 (Perfect 5th) on base 55
        // gives notes 55 and 62.
        q.notes = {base, base + q.correct + 1};
    }
    // Counted when a question is drawn rather than when it is answered, so a skipped question
    // still counts against the score.
    ++asked_;
    q_ = std::move(q);
    return *q_;
}

std::optional<EarResult> EarTrainer::answer(int index) {
    if (!q_ || q_->answered || index < 0 || index >= static_cast<int>(q_->answers.size()))
        return std::nullopt;
    // Marked before scoring, so any later call for this question returns nothing.
    q_->answered = true;
    EarResult r;
    r.chosen = index;
    r.correct = q_->correct;
    r.right = index == q_->correct;
    const std::string& label = q_->answers[static_cast<size_t>(q_->correct)];
    r.feedback =
        r.right ? "Correct: " + label + "." : "It was " + label + ". Replay and compare it with your answer.";
    if (r.right) ++right_;
    // Logs the correct label, not the chosen one, together with whether the answer was right.
    log_(q_->mode == EarMode::chord ? "chord" : "interval", label, r.right);
    return r;
}

} // namespace sv
