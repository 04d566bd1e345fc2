// Chords as MIDI notes: close voicings, inversions and smooth voice leading.
#include "core/theory/voicing.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace sv {
namespace {

// Voice-leading keeps every candidate inside this range so chords stay in a comfortable register.
constexpr int kLowestVoice = 50;
constexpr int kHighestVoice = 79;

double mean(const std::vector<int>& notes) {
    double sum = 0;
    for (int n : notes)
        sum += n;
    return sum / static_cast<double>(notes.size());
}

// Sum over `from` of the distance to the nearest note of `to`.
double nearestDistanceSum(const std::vector<int>& from, const std::vector<int>& to) {
    double total = 0;
    for (int a : from) {
        int64_t best = std::numeric_limits<int64_t>::max();
        for (int b : to)
            best = std::min(best, std::abs(static_cast<int64_t>(a) - b));
        total += static_cast<double>(best);
    }
    return total;
}

// Chord tones are semitones from a table; a hand-made record with absurd values must still not
// overflow, so each tone is kept within a few octaves of the root.
int safeTone(int semis) {
    return std::clamp(semis, -96, 96);
}

} // namespace

int rootMidi(int pc, int lowest) {
    // Half the int range leaves room for chord tones and octaves on top without overflow.
    lowest = std::clamp(lowest, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2);
    return lowest + mod(mod(pc, 12) - lowest, 12);
}

std::vector<int> chordVoicing(const Chord& chord, int inversion, int lowest) {
    const int n = static_cast<int>(chord.semis.size());
    const int raised = std::clamp(inversion, 0, n);
    const int r = rootMidi(chord.rootPc, lowest);
    std::vector<int> notes;
    notes.reserve(chord.semis.size());
    for (int i = 0; i < n; ++i)
        notes.push_back(r + safeTone(chord.semis[static_cast<size_t>(i)]) + (i < raised ? 12 : 0));
    std::sort(notes.begin(), notes.end());
    return notes;
}

std::vector<int> voiceLead(const Chord& chord, const std::optional<std::vector<int>>& previous,
                           double centre) {
    const int n = static_cast<int>(chord.semis.size());
    if (n == 0) return {};
    const bool hasPrevious = previous && !previous->empty();
    if (!std::isfinite(centre)) centre = 62;
    const int r = rootMidi(chord.rootPc, 48);
    std::vector<int> best;
    double bestCost = std::numeric_limits<double>::infinity();
    std::vector<int> cand;
    for (int k = 0; k < n; ++k) {
        for (int offset : {-12, 0, 12}) {
            cand.clear();
            for (int i = 0; i < n; ++i)
                cand.push_back(r + safeTone(chord.semis[static_cast<size_t>(i)]) + offset + (i < k ? 12 : 0));
            std::sort(cand.begin(), cand.end());
            if (cand.front() < kLowestVoice || cand.back() > kHighestVoice) continue;
            const double m = mean(cand);
            double cost = hasPrevious
                              ? nearestDistanceSum(cand, *previous) + nearestDistanceSum(*previous, cand)
                              : 2 * std::abs(m - centre);
            cost += 0.15 * std::abs(m - centre);
            // Strictly lower only: on a tie the earlier candidate stays.
            if (cost < bestCost) {
                bestCost = cost;
                best = cand;
            }
        }
    }
    if (best.empty()) return chordVoicing(chord, 0, 48);
    return best;
}

std::vector<std::vector<int>> voiceProgression(const std::vector<Chord>& chords, bool smooth) {
    std::vector<std::vector<int>> out;
    out.reserve(chords.size());
    std::optional<std::vector<int>> previous;
    for (const auto& c : chords) {
        out.push_back(smooth ? voiceLead(c, previous) : chordVoicing(c, 0, 52));
        previous = out.back();
    }
    return out;
}

} // namespace sv
