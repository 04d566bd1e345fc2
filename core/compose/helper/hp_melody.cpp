// The melody generator.
#include "core/compose/helper/hp_melody.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/recognition.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sv {
namespace {

// Onset steps of one bar.
std::array<bool, 16> drawBar(double den, Rng& rng) {
    std::array<bool, 16> bar{};
    for (int j = 0; j < 16; ++j) {
        double p = 0;
        // Onset chances: 0.92 on steps 0 and 8, 0.45 + 0.45·den on 4 and 12, 0.75·den on other
        // even steps, and 1.4·(den − 0.7) on odd steps only above 0.7. A den of 1 gives 0.9, 0.75
        // and 0.42.
        if (j == 0 || j == 8)
            p = 0.92;
        else if (j % 4 == 0)
            p = 0.45 + 0.45 * den;
        else if (j % 2 == 0)
            p = 0.75 * den;
        else
            p = den > 0.7 ? 1.4 * (den - 0.7) : 0;
        bar[size_t(j)] = rng.next() < p;
    }
    return bar;
}

// Matches by pitch class, so any octave of a chord tone counts.
bool chordHas(const Chord& c, int midi) {
    for (int st : c.semis)
        if (mod(c.rootPc + st, 12) == mod(midi, 12)) return true;
    return false;
}

} // namespace

MelodyRange melodyRange(const std::string& rng) {
    if (rng == "low") return {52, 69};
    if (rng == "high") return {67, 86};
    // Any name other than "low" or "high" takes this middle range.
    return {60, 79};
}

double melodyContour(const std::string& con, double x) {
    if (con == "rise") return 2 * x - 1;
    if (con == "fall") return 1 - 2 * x;
    if (con == "wave") return std::sin(2 * std::numbers::pi * x);
    if (con == "flat") return 0;
    // The default arch runs from -1 at both ends to 1 mid-loop.
    return 2 * std::sin(std::numbers::pi * x) - 1;
}

std::vector<StepNote> genMelody(const HpState& s, Rng& rng) {
    // An empty progression becomes one bar on the tonic; otherwise each chord gets one bar.
    const std::vector<Chord> chords = s.prog.empty() ? std::vector<Chord>{hpTonic(s)} : s.prog;
    const int bars = static_cast<int>(chords.size());
    const int steps = 16 * bars;
    const MelodyRange range = melodyRange(s.rng);
    const std::vector<int> pool = scaleMidis(s.root, s.scale, range.low, range.high);
    if (pool.empty()) return {};
    const double centre = (range.low + range.high) / 2.0;
    const double den = clamp(s.den, 0.1, 1);

    std::vector<std::array<bool, 16>> rhythm;
    // With four bars, bar 0 is drawn, bar 1 copies bar 0 half the time, bar 2 always copies bar 0,
    // and bar 3 copies bar 2 half the time.
    for (int b = 0; b < bars; ++b) {
        if (b >= 2 && b % 2 == 0)
            rhythm.push_back(rhythm[0]);
        else if (b % 2 == 1 && rng.next() < 0.5)
            rhythm.push_back(rhythm[size_t(b - 1)]);
        else
            rhythm.push_back(drawBar(den, rng));
    }
    std::vector<int> onsets;
    for (int b = 0; b < bars; ++b)
        for (int j = 0; j < 16; ++j)
            if (rhythm[size_t(b)][size_t(j)]) onsets.push_back(16 * b + j);

    // The first reference pitch: the pool note nearest the centre, the lower on a tie.
    int prev = pool.front();
    for (int m : pool)
        if (std::abs(m - centre) < std::abs(prev - centre)) prev = m;
    const int keyPc = pcOf(s.root).value_or(9);

    std::vector<StepNote> out;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const int st = onsets[i];
        const bool last = i + 1 == onsets.size();
        const Chord& chord = chords[size_t(mod(st / 16, bars))];
        // The contour moves the target up to 7 semitones from centre. With range 60–79 the centre
        // is 69.5, so "rise" starts aiming at 62.5.
        const double target = centre + 7 * melodyContour(s.con, double(st) / steps);
        std::vector<int> cands;
        // The last note lands on a key-root pitch class. Beat steps, and 40% of other steps, take
        // chord tones; the rest may take any pool note, and an empty choice falls back to the
        // pool.
        if (last) {
            for (int m : pool)
                if (mod(m, 12) == keyPc) cands.push_back(m);
        } else if (st % 4 == 0 || rng.next() < 0.4) {
            for (int m : pool)
                if (chordHas(chord, m)) cands.push_back(m);
        } else {
            cands = pool;
        }
        if (cands.empty()) cands = pool;
        std::vector<double> w;
        double total = 0;
        for (int m : cands) {
            // A note 2 semitones from prev, sitting on the target, weighs exp(-2/2.6) ≈ 0.46.
            // Repeats are cut to 35% and leaps over 7 semitones to 20%.
            double x = std::exp(-std::abs(m - prev) / 2.6) * std::exp(-std::abs(m - target) / 5);
            if (m == prev) x *= 0.35;
            if (std::abs(m - prev) > 7) x *= 0.2;
            w.push_back(x);
            total += x;
        }
        double draw = rng.next() * total;
        int pick = cands.back();
        for (size_t c = 0; c < cands.size(); ++c) {
            draw -= w[c];
            if (draw < 0) {
                pick = cands[c];
                break;
            }
        }
        // The last note lasts to the loop's end; it never runs past it.
        const int next = last ? steps : onsets[i + 1];
        // A note lasts until the next onset, capped at 4 steps on beat steps and 2 elsewhere: an
        // onset on 4 with the next on 12 lasts 4, and one on 6 with the next on 7 lasts 1.
        const int len = last ? steps - st : std::min(next - st, st % 4 == 0 ? 4 : 2);
        out.push_back({double(st), double(len), pick});
        prev = pick;
    }
    return out;
}

} // namespace sv
