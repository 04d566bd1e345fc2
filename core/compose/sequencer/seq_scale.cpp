// Scale brain.
#include "core/compose/sequencer/seq_scale.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/util/number.hpp"

#include <cstdlib>

namespace sv {

int sqKeyPc(const std::string& key) {
    static const char* const K[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int i = 0; i < 12; ++i)
        if (key == K[i]) return i;
    return 0;
}

SqScale sqScaleSet(const std::string& key, const std::string& scale) {
    SqScale sc;
    sc.root = sqKeyPc(key);
    std::string_view formula = "1 2 b3 4 5 b6 b7";
    for (const auto& s : SCALES)
        if (s.name == scale) formula = s.formula;
    for (const auto& st : parseFormula(formula))
        sc.pcs[size_t(mod(sc.root + st.semis, 12))] = true;
    return sc;
}

// `mod` folds negative notes into 0-11, so note -1 reads pitch class 11.
bool sqInKey(const SqScale& sc, int note) {
    return sc.pcs[size_t(mod(note, 12))];
}

int sqScaleStep(const SqScale& sc, int note, int steps) {
    int n = note;
    const int dir = steps < 0 ? -1 : 1;
    // Each scale step walks semitones until it lands in key. It gives up after 12 semitones in
    // that step, or once 48 semitones from the start. In C major, 64 up one step gives 65.
    for (int left = std::abs(steps); left > 0; --left) {
        int moved = 0;
        do {
            n += dir;
            ++moved;
        } while (!sqInKey(sc, n) && std::abs(n - note) < 48 && moved < 12);
        // Running out of range answers exactly 48 semitones away in the direction of travel.
        if (std::abs(n - note) >= 48) return note + dir * 48;
    }
    return n;
}

int sqRootAtOrAbove(const SqScale& sc, int lo) {
    // With the root C (0) and lo = 50: 50 + mod(-50, 12) = 50 + 10 = 60, the C above.
    return lo + mod(sc.root - lo, 12);
}

} // namespace sv
