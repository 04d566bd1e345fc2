// Texts derived from the FM4 algorithm table, so the editor always describes what the engine wires.
#include "core/instruments/fm4_texts.hpp"

#include "core/audio/synth/synth_tables.hpp"

#include <vector>

namespace sv {

namespace {

// Operators whose output reaches `op` (from = true) or that `op` feeds (from = false), ascending.
std::vector<int> linked(const Fm4Alg& a, int op, bool feeders) {
    std::vector<int> out;
    for (int other = 1; other <= 4; ++other)
        for (int e = 0; e < a.edgeCount; ++e) {
            const Fm4Edge& edge = a.edges[static_cast<size_t>(e)];
            if (feeders ? (edge.to == op && edge.from == other) : (edge.from == op && edge.to == other))
                out.push_back(other);
        }
    return out;
}

// The table holds no cycles, so the recursion ends at the operators nothing feeds.
std::string term(const Fm4Alg& a, int op) {
    const auto feeders = linked(a, op, true);
    if (feeders.empty()) return std::to_string(op);
    std::string s = "(";
    for (size_t i = 0; i < feeders.size(); ++i)
        s += (i ? "+" : "") + term(a, feeders[i]);
    return s + ")\u2192" + std::to_string(op);
}

} // namespace

std::string fm4AlgorithmLabel(int alg) {
    const int k = alg >= 1 && alg <= 8 ? alg : 1;
    return "Algorithm " + std::to_string(k) + ": " + std::string(fm4Alg(k).name);
}

std::string fm4SignalText(int alg) {
    const Fm4Alg& a = fm4Alg(alg);
    std::string s = "Signal: ";
    for (int i = 0; i < a.carrierCount; ++i)
        s += (i ? "  +  " : "") + term(a, a.carriers[static_cast<size_t>(i)]);
    return s + "  \u2192  out";
}

std::string fm4OpRole(int alg, int op, double feedback) {
    const Fm4Alg& a = fm4Alg(alg);
    if (fm4IsCarrier(a, op)) return "carrier (heard)";
    const auto targets = linked(a, op, false);
    std::string s = "modulates ";
    if (targets.empty()) s += "nothing";
    for (size_t i = 0; i < targets.size(); ++i)
        s += (i ? ", OP" : "OP") + std::to_string(targets[i]);
    // The engine feeds operator 4 back into itself whenever the amount is above zero.
    if (op == 4 && feedback > 0) s += " + itself";
    return s;
}

} // namespace sv
