// Test grooves: rows of step characters per voice, and the hits one step plays.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sv {

struct DrumGroove {
    std::string name;
    int res = 16;  // steps per bar
    int beats = 4; // beats per bar
    int bars = 1;
    double swing = 0;
    double bpm = 0;                                        // 0: keep the chosen tempo
    std::vector<std::pair<std::string, std::string>> rows; // voice key -> step characters
    int steps() const { return res * bars; }
};

// The seven built-in grooves.
const std::vector<DrumGroove>& dsBuiltinGrooves();
const DrumGroove* dsFindGroove(const std::string& name);

// One hit of a step: voice, offset within the step (fraction of a step), velocity.
struct GrooveHit {
    std::string key;
    double offset = 0;
    double velocity = 0;
};
// "." rest, "X" 1, "x" 0.75, "g" 0.4, "r" 2 hits at 0.6, "t" 3 at 0.55, "q" 4 at 0.55, anything
// else 0.75; roll hits spread evenly over the step, each after the first at 0.85 of the velocity.
std::vector<GrooveHit> dsGrooveStep(const DrumGroove& g, int step);
// Seconds per step at a tempo: 60 / bpm / (res / beats).
double dsGrooveStepDur(const DrumGroove& g, double bpm);

} // namespace sv
