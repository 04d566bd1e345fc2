// Audition loops: short fixed patterns that play the current patch on a step clock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Steps in one bar of an audition loop (sixteenth notes).
inline constexpr int AUDITION_BAR_STEPS = 16;
inline constexpr double AUDITION_DEFAULT_TEMPO = 120;
inline constexpr double AUDITION_MIN_TEMPO = 40;
inline constexpr double AUDITION_MAX_TEMPO = 200;
// Every audition note sounds at this velocity.
inline constexpr double AUDITION_VELOCITY = 0.8;

// One note to start on a step; its length is in steps.
struct AuditionNote {
    int note = 0;
    double length = 0;
    bool operator==(const AuditionNote&) const = default;
};

// One event of a pattern: at `step`, every offset above the root sounds for `length` steps.
struct AuditionEvent {
    int step = 0;
    std::vector<int> offsets;
    double length = 0;
};

struct AuditionPattern {
    std::string name;
    int bars = 1;
    std::vector<AuditionEvent> events;
};

// The patterns in menu order.
const std::vector<AuditionPattern>& AUDITION_PATTERNS();
const AuditionPattern* findAuditionPattern(std::string_view name);

// The notes a pattern starts at a clock step (any step count: it wraps at bars x 16), with root r.
// An unknown pattern plays nothing.
std::vector<AuditionNote> auditionStep(std::string_view pattern, int r, int step);

// Seconds per step at a tempo in BPM (sixteenth notes); the tempo is held to 40..200.
double auditionStepSeconds(double bpm);

} // namespace sv
