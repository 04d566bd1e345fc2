// The ear trainer: questions on intervals and chord qualities, first-answer scoring and feedback.
#pragma once

#include "core/learn/practice_log.hpp"
#include "core/util/random.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

struct EarInterval {
    std::string_view code;
    std::string_view label; // semitones = index + 1
};
inline constexpr std::array<EarInterval, 12> EAR_INTERVALS = {{
    {"m2", "Minor 2nd"},
    {"M2", "Major 2nd"},
    {"m3", "Minor 3rd"},
    {"M3", "Major 3rd"},
    {"P4", "Perfect 4th"},
    {"TT", "Tritone"},
    {"P5", "Perfect 5th"},
    {"m6", "Minor 6th"},
    {"M6", "Major 6th"},
    {"m7", "Minor 7th"},
    {"M7", "Major 7th"},
    {"P8", "Octave"},
}};

struct EarQuality {
    std::string_view sym;
    std::string_view label;
};
inline constexpr std::array<EarQuality, 8> EAR_QUALITIES = {{
    {"", "Major"},
    {"m", "Minor"},
    {"dim", "Diminished"},
    {"aug", "Augmented"},
    {"maj7", "Major 7th"},
    {"7", "Dominant 7th"},
    {"m7", "Minor 7th"},
    {"m7b5", "Half-diminished"},
}};

inline constexpr std::array<int, 8> EAR_BASES = {48, 50, 52, 53, 55, 57, 59, 60};

enum class EarMode { melodic, harmonic, chord };
inline constexpr std::array<std::string_view, 3> EAR_MODE_LABELS = {
    "Intervals \u00b7 melodic", "Intervals \u00b7 harmonic", "Chord quality"};

struct EarQuestion {
    EarMode mode = EarMode::melodic;
    std::vector<int> notes;           // MIDI notes, lowest first
    std::vector<std::string> answers; // labels offered
    int correct = 0;                  // index into answers
    bool answered = false;
};

struct EarResult {
    bool right = false;
    int chosen = 0;
    int correct = 0;
    std::string feedback;
};

class EarTrainer {
  public:
    // Answers go to `log` (the shared practice log when none is given).
    explicit EarTrainer(uint64_t seed, PracticeLogFn log = {});

    // A new mode drops the open question: its answers belong to the old one.
    void setMode(EarMode m) {
        if (m != mode_) q_.reset();
        mode_ = m;
    }
    EarMode mode() const { return mode_; }
    // Draws a base note and an interval or quality for the current mode.
    const EarQuestion& newQuestion();
    const std::optional<EarQuestion>& question() const { return q_; }
    // Only the first answer to a question counts; later ones (and answers without a question or
    // outside the list) give nothing and change nothing.
    std::optional<EarResult> answer(int index);

    int right() const { return right_; }
    int asked() const { return asked_; }
    std::string scoreText() const { return std::to_string(right_) + " / " + std::to_string(asked_); }

    // The answer labels a mode offers.
    static std::vector<std::string> answersFor(EarMode m);

  private:
    Rng rng_;
    PracticeLogFn log_;
    EarMode mode_ = EarMode::melodic;
    std::optional<EarQuestion> q_;
    int right_ = 0;
    int asked_ = 0;
};

} // namespace sv
