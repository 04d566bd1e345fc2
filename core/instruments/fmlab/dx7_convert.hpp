// Conversion between DX7 voices and FM Lab patches: import of every parameter, and export by a
// search over the 32 algorithms and 720 operator placements for the closest routing.
#pragma once

#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/util/json.hpp"

#include <array>
#include <string>
#include <vector>

namespace sv {

// An FM Lab patch (normalised) playing the voice.
Json dx7ToFML(const Dx7Unpacked& u);

struct Dx7Match {
    int alg = 0;                // 0..31
    std::array<int, 6> place{}; // place[k]: the DX7 operator (0 = OP1) of FM Lab operator k
    int score = 0;
    int links = 0, kept = 0; // modulation links of the patch, and those kept
    int lostCarriers = 0;
    bool feedbackLost = false;
    int extraLinks = 0; // algorithm links the patch does not have
};

struct Dx7Export {
    Dx7Unpacked u{};
    std::vector<std::string> notes; // what changed on the way
    Dx7Match match;
    std::string matchTxt;
};

// name: the voice name (upper-cased, 10 characters; empty gives "SONORVALE").
Dx7Export fmlToDX7(const Json& patch, const std::string& name = "");

// The fit search alone, over a normalised patch.
Dx7Match dx7BestFit(const Json& patch);
std::string dx7MatchText(const Dx7Match& m);

} // namespace sv
