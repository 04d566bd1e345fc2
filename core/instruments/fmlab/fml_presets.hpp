// The FM Lab's presets, XY pad axes and the parameter keys that motion programs and knob
// recording read.
#pragma once

#include "core/util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace sv {

struct FmlPreset {
    std::string name;
    Json patch; // normalised
};
const std::vector<FmlPreset>& FML_PRESETS();
const FmlPreset* findFmlPreset(const std::string& name);

struct FmlAxis {
    const char* key;
    const char* label;
    double min, max;
    bool log;
};
inline constexpr FmlAxis FML_XY[] = {
    {"index", "Index (all depths)", 0, 8, true}, {"warp", "Ratio warp", 0.5, 2, false},
    {"r2", "OP 2 ratio", 0.25, 16, true},        {"r3", "OP 3 ratio", 0.25, 16, true},
    {"m12", "2 \u2192 1 depth", 0, 16, false},   {"m11", "OP 1 feedback", 0, 16, false},
    {"m22", "OP 2 feedback", 0, 16, false},      {"verb", "Reverb", 0, 0.6, false},
};
const FmlAxis* findFmlAxis(const std::string& key);
// The axis value at position u (0..1); a logarithmic axis from 0 starts at 0.01.
double fmlAxisValue(const FmlAxis& a, double u);
// Sets an axis parameter on the patch (ratios and depths to 3 decimals); "verb" is not in the
// patch and is left to the caller. Answers whether the change is structural (not index or warp).
bool fmlSetAxis(Json& patch, const std::string& key, double v);

// "index", "warp", "m" + row + column digits 1..6, and "r", "l", "d", "f" + operator digit.
const std::vector<std::string>& FML_KEYS();
// Values outside the patch that fmlGetVal also answers.
struct FmlLabValues {
    double verb = 0.15, cutoff = 18000;
    std::optional<double> morph; // when both morph slots are set
};
std::optional<double> fmlGetVal(const Json& patch, const std::string& key, const FmlLabValues& lab = {});

} // namespace sv
