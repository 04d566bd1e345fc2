// The four-operator FM editor's texts: algorithm names, the signal diagram and each operator's role.
#pragma once

#include <string>

namespace sv {

// "Algorithm 1: 4→3→2→1 (one stack)"; indices outside 1..8 read as algorithm 1, as the engine plays them.
std::string fm4AlgorithmLabel(int alg);
// "Signal: " + the carriers joined by "  +  " + "  →  out". An operator reads as its number when
// nothing feeds it, else "(" + its feeders (ascending) joined by "+" + ")→" + its number.
std::string fm4SignalText(int alg);
// An operator box's role line: "carrier (heard)", or "modulates " + its targets ("OP1, OP3" or
// "nothing"), with " + itself" for operator 4 when its feedback is on.
std::string fm4OpRole(int alg, int op, double feedback);

} // namespace sv
