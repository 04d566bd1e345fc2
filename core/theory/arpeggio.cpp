// Arpeggio patterns over a chord and the arpeggiator's step rule.
#include "core/theory/arpeggio.hpp"

#include "core/theory/chords.hpp"
#include "core/theory/harmony.hpp"
#include "core/theory/voicing.hpp"

#include <algorithm>
#include <optional>

namespace sv {

std::vector<int> arpSeq(const std::vector<int>& notes, std::string_view pattern, int octaves) {
    // octaves is clamped to 1 to 8, so 0 or a negative count still gives one octave.
    const int oct = std::clamp(octaves, 1, 8);
    std::vector<int> a;
    for (int o = 0; o < oct; ++o)
        for (int n : notes)
            a.push_back(n + 12 * o);
    if (a.empty()) return a;
    std::vector<int> rev(a.rbegin(), a.rend());
    // The turning notes are not repeated: the inner part of the way back.
    auto inner = [](const std::vector<int>& v) {
        return v.size() > 2 ? std::vector<int>(v.begin() + 1, v.end() - 1) : std::vector<int>{};
    };
    if (pattern == "up") return a;
    if (pattern == "down") return rev;
    // Example with notes {60, 64, 67} and one octave: a is 60 64 67, the inner part of the
    // reversed list is 64, giving 60 64 67 64.
    if (pattern == "updown") {
        auto back = inner(rev);
        a.insert(a.end(), back.begin(), back.end());
        return a;
    }
    if (pattern == "downup") {
        auto back = inner(a);
        rev.insert(rev.end(), back.begin(), back.end());
        return rev;
    }
    // Reads from both ends inward: 60 64 67 72 gives 60 72 64 67. The hi == 0 break stops the
    // unsigned hi from wrapping below zero when a single note is left.
    if (pattern == "converge") {
        std::vector<int> out;
        size_t lo = 0, hi = a.size() - 1;
        while (lo <= hi) {
            out.push_back(a[lo]);
            if (hi != lo) out.push_back(a[hi]);
            ++lo;
            if (hi == 0) break;
            --hi;
        }
        return out;
    }
    // Example: {48, 52, 55} over one octave gives 48 55 52 55; with one note all four places play
    // it.
    if (pattern == "alberti") {
        if (notes.empty()) return {};
        // Read in the given order: first, last, second, last (a voicing from low to high gives
        // lowest, highest, middle, highest).
        const int low = notes.front(), high = notes.back();
        const int mid = notes.size() > 1 ? notes[1] : notes[0];
        std::vector<int> out;
        for (int o = 0; o < oct; ++o)
            for (int n : {low, high, mid, high})
                out.push_back(n + 12 * o);
        return out;
    }
    return a;
}

std::string_view arpPatternLabel(std::string_view key) {
    for (const auto& p : ARP_PATTERNS)
        if (p.key == key) return p.label;
    return {};
}

double arpStepSeconds(const ArpSettings& s) {
    // At 120 BPM and 4 per beat a step lasts 60 / 120 / 4 = 0.125 s; a tempo or rate below 1 is
    // raised to 1.
    return 60.0 / std::max(1.0, s.tempo) / std::max(1, s.rate);
}

ArpSource arpProgressionSource(const std::string* numerals, std::string_view root, bool minor) {
    ArpSource src;
    std::vector<Chord> chords;
    if (numerals) {
        chords = progChords(*numerals, root, minor);
    } else {
        chords = progChords("I V vi IV", "C", false);
        src.notice = std::string(ARP_NO_PROGRESSION);
    }
    for (const auto& c : chords)
        src.chords.push_back({chordName(c), chordVoicing(c, 0, 48)});
    return src;
}

std::optional<ArpNote> arpStep(int step, const ArpSource& src, const ArpSettings& s, Rng& rng) {
    if (src.chords.empty() || step < 0) return std::nullopt;
    const int rate = std::max(1, s.rate);
    // Example with rate 4: 16 steps per bar, so step 37 is bar 2, place 5; the chord is chords[2 %
    // count], the note is the sequence at 5 modulo its length, so the pattern restarts every bar,
    // and 5 % 4 is not 0, so velocity is 0.6.
    const int perBar = rate * 4;
    const int bar = step / perBar;
    const int i = step % perBar;
    const ArpChord& chord = src.chords[static_cast<size_t>(bar) % src.chords.size()];
    if (chord.notes.empty()) return std::nullopt;
    ArpNote n;
    // "random" has no sequence of its own; it takes the element of the "up" sequence at an index
    // drawn through rng.below.
    if (s.pattern == "random") {
        const auto up = arpSeq(chord.notes, "up", s.octaves);
        n.midi = up[static_cast<size_t>(rng.below(static_cast<int>(up.size())))];
    } else {
        const auto seq = arpSeq(chord.notes, s.pattern, s.octaves);
        n.midi = seq[static_cast<size_t>(i) % seq.size()];
    }
    n.dur = s.gate * arpStepSeconds(s);
    n.vel = i % rate == 0 ? 0.85 : 0.6;
    n.barStart = i == 0;
    n.bar = bar;
    n.chordName = chord.name;
    return n;
}

} // namespace sv
