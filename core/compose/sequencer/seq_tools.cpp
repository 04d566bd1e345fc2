// Pattern tools.
#include "core/compose/sequencer/seq_tools.hpp"

#include "core/compose/sequencer/seq_scale.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

SqPattern& patOf(SqDoc& d, int t, int p) {
    return d.tracks[size_t(t)].pats[size_t(p)];
}

std::string n2s(double v) {
    return numText(v);
}

void rotateLanes(SqPattern& p, int dir) {
    for (auto& [k, l] : p.autos) {
        // The lane is resized to the pattern length first, so the rotation wraps at the last step.
        l.v.resize(size_t(p.len));
        if (dir > 0)
            std::rotate(l.v.rbegin(), l.v.rbegin() + 1, l.v.rend());
        else
            std::rotate(l.v.begin(), l.v.begin() + 1, l.v.end());
    }
}

double r2(double v) {
    // Two decimals, rounded half up: 0.876 gives 0.88.
    return roundHalfUp(v * 100) / 100;
}

} // namespace

int sqViewLo(const SqDoc& d) {
    const auto it = d.view.find("lo");
    // A missing or non-numeric "lo" gives 48. Any other value is held to 12-96.
    return it != d.view.end() && it->is_number() ? std::clamp(it->get<int>(), 12, 96) : 48;
}

void SqUndo::push(const SqDoc& d, int track, int pattern) {
    // The whole pattern is copied, and the oldest entries drop off beyond SQ_UNDO_DEPTH.
    stack_.push_back({track, pattern, d.tracks[size_t(track)].pats[size_t(pattern)]});
    while (stack_.size() > size_t(SQ_UNDO_DEPTH))
        stack_.pop_front();
}

std::string SqUndo::undo(SqDoc& d) {
    if (stack_.empty()) return "Nothing to undo.";
    SqUndoEntry e = std::move(stack_.back());
    stack_.pop_back();
    // The snapshot goes back to the track and pattern it came from, whichever pattern is being
    // edited now.
    d.tracks[size_t(e.track)].pats[size_t(e.pattern)] = std::move(e.before);
    return "Undone.";
}

std::string SqTools::euclid(int t, int pi, int hits, int rotate, const std::string& drumRow) {
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    const int len = p.len;
    // At least one hit is placed, and never more than there are steps.
    const int k = std::clamp(hits, 1, len);
    const bool drum = sqIsDrum(doc.tracks[size_t(t)]);
    // On drums only the chosen row is replaced. On other tracks the whole pattern is.
    if (drum)
        std::erase_if(p.notes, [&](const SqNote& n) { return n.k == drumRow; });
    else
        p.notes.clear();
    const SqScale sc = sqScaleSet(doc.key, doc.scale);
    const int root = sqRootAtOrAbove(sc, sqViewLo(doc));
    for (int i = 0; i < len; ++i) {
        const int j = mod(i - rotate, len);
        // A step hits where floor(j·k/len) moves up. For len 8 and k 3, hits fall on j = 0, 3, 6.
        // `rotate` shifts them later, wrapping at the end.
        const bool hit = static_cast<int>(std::floor(double(j) * k / len)) !=
                         static_cast<int>(std::floor(double(j - 1) * k / len));
        if (!hit) continue;
        SqNote n;
        n.s = i;
        if (drum) {
            n.k = drumRow;
            // Every fourth step is accented.
            n.v = i % 4 == 0 ? 0.95 : 0.75;
        } else {
            n.m = root;
            n.v = 0.85;
        }
        p.notes.push_back(n);
    }
    std::string msg = "Euclidean rhythm: " + n2s(k) + " hits spread evenly over " + n2s(len) + " steps";
    if (rotate) msg += ", rotated " + n2s(rotate);
    return msg + ".";
}

std::string SqTools::randomMelody(int t, int pi, double density) {
    if (sqIsDrum(doc.tracks[size_t(t)])) return "";
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    density = clamp(density, 0.15, 1);
    const SqScale sc = sqScaleSet(doc.key, doc.scale);
    const int root = sqRootAtOrAbove(sc, sqViewLo(doc));
    static const int MOVES[] = {-2, -1, -1, 1, 1, 2, 0, 3, -3};
    p.notes.clear();
    int pitch = root;
    for (int s = 0; s < p.len;) {
        // Step 0 always gets a note. Each later free step gets one with chance `density`.
        if (s != 0 && rng.next() >= density) {
            ++s;
            continue;
        }
        SqNote n;
        n.s = s;
        n.m = std::clamp(pitch, 0, 127);
        // A note is 2 steps long a quarter of the time, cut to fit before the pattern end. `s`
        // then jumps past it, so notes never overlap.
        n.l = std::min(rng.next() < 0.25 ? 2 : 1, p.len - s);
        n.v = r2(rng.range(0.65, 0.95));
        p.notes.push_back(n);
        s += n.l;
        // MOVES favours single scale steps, giving a mostly stepwise walk. Straying above root +
        // 14 or below root - 5 pulls the pitch back 4 scale steps.
        pitch = sqScaleStep(sc, pitch, MOVES[rng.below(9)]);
        if (pitch > root + 14) pitch = sqScaleStep(sc, pitch, -4);
        if (pitch < root - 5) pitch = sqScaleStep(sc, pitch, 4);
    }
    return "Random melody in " + doc.key + " " + doc.scale +
           ": a random walk mostly in steps, so it sounds sung rather than scattered.";
}

std::string SqTools::randomBeat(int t, int pi) {
    if (!sqIsDrum(doc.tracks[size_t(t)])) return "";
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    p.notes.clear();
    const auto add = [&](int s, const char* k, double v) {
        SqNote n;
        n.s = s;
        n.k = k;
        n.v = v;
        p.notes.push_back(n);
    };
    for (int s = 0; s < p.len; ++s) {
        // Kicks land every 8 steps, often on step 10 of each 16, and now and then on other even
        // steps.
        if (s % 8 == 0 || (s % 16 == 10 && rng.next() < 0.6) || (s % 2 == 0 && rng.next() < 0.1))
            add(s, "kick", 0.95);
        // The backbeat falls on step 4 of each 8, a snare 70% of the time and otherwise a clap.
        if (s % 8 == 4) add(s, rng.next() < 0.7 ? "snare" : "clap", 0.9);
        if (s % 2 == 0)
            add(s, "hat", s % 4 == 0 ? 0.8 : 0.55);
        else if (rng.next() < 0.25)
            add(s, "hat", 0.35);
        if (s % 16 == 14 && rng.next() < 0.5) add(s, "ohat", 0.7);
    }
    return "A random beat: kick on the downbeats, backbeat on 2 and 4, eighth-note hats with a few ghosts.";
}

std::string SqTools::mutate(int t, int pi) {
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    const bool drum = sqIsDrum(doc.tracks[size_t(t)]);
    const SqScale sc = sqScaleSet(doc.key, doc.scale);
    int count = 0;
    for (SqNote& n : p.notes) {
        // Each note changes with a 30% chance. Drums move one step, wrapping at the pattern end;
        // pitched notes move 1 or 2 scale steps.
        if (rng.next() >= 0.3) continue;
        ++count;
        const int dir = rng.next() < 0.5 ? -1 : 1;
        if (drum)
            n.s = mod(n.s + dir, p.len);
        else
            n.m = std::clamp(sqScaleStep(sc, n.m, dir * (rng.next() < 0.5 ? 1 : 2)), 0, 127);
        // Velocity moves by up to ±0.15 and is held to 0.2-1.
        n.v = clamp(r2(n.v + rng.range(-0.15, 0.15)), 0.2, 1);
    }
    return "Mutated " + n2s(count) + " of " + n2s(double(p.notes.size())) +
           " notes. Press again for more change, or Undo.";
}

std::string SqTools::humanise(int t, int pi) {
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    for (SqNote& n : p.notes) {
        n.v = clamp(r2(n.v + rng.range(-0.12, 0.12)), 0.2, 1);
        // The nudge offset changes by `rng.below(5) - 2` and is held to -11..11.
        n.n = std::clamp(n.n + rng.below(5) - 2, -11, 11);
    }
    return "Velocities and timing nudged slightly (\u00b12/24 of a step).";
}

std::string SqTools::shift(int t, int pi, int dir) {
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    // Any negative direction is one step earlier, and anything else one step later.
    dir = dir < 0 ? -1 : 1;
    for (SqNote& n : p.notes)
        n.s = mod(n.s + dir, p.len);
    // Automation lanes move with the notes, so values stay under the same notes.
    rotateLanes(p, dir);
    return "";
}

std::string SqTools::transpose(int t, int pi, int dir) {
    if (sqIsDrum(doc.tracks[size_t(t)])) return "";
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    const SqScale sc = sqScaleSet(doc.key, doc.scale);
    for (SqNote& n : p.notes)
        n.m = std::clamp(sqScaleStep(sc, n.m, dir < 0 ? -1 : 1), 0, 127);
    return dir < 0 ? "Down one scale step." : "Up one scale step.";
}

std::string SqTools::reverse(int t, int pi) {
    undo.push(doc, t, pi);
    SqPattern& p = patOf(doc, t, pi);
    for (SqNote& n : p.notes)
        n.s = mod(p.len - (n.s + n.l), p.len);
    return "Reversed.";
}

std::string SqTools::doubled(int t, int pi) {
    SqPattern& p = patOf(doc, t, pi);
    if (p.len >= SQ_MAX_LEN) return "Already at the 256-step maximum.";
    // Only lengths up to half the maximum can double; say so rather than claim the maximum.
    if (p.len * 2 > SQ_MAX_LEN)
        return "Doubling " + n2s(p.len) + " steps would make " + n2s(p.len * 2) + "; the maximum is 256.";
    undo.push(doc, t, pi);
    const int len = p.len;
    // The count is taken before the loop because push_back grows the vector. Only the original
    // notes are copied, each shifted by the old length.
    const size_t count = p.notes.size();
    for (size_t i = 0; i < count; ++i) {
        SqNote n = p.notes[i];
        n.s += len;
        p.notes.push_back(n);
    }
    p.len = len * 2;
    for (auto& [k, l] : p.autos) {
        // Each lane is fitted to the old length, then repeated as the second half.
        l.v.resize(size_t(len));
        const auto half = l.v;
        l.v.insert(l.v.end(), half.begin(), half.end());
    }
    return "Doubled to " + n2s(p.len) + " steps; change the second half to make a variation.";
}

std::string SqTools::copyTo(int t, int pi, int dest) {
    // An out-of-range destination, or the source itself, returns "" and records no undo.
    if (dest < 0 || dest >= SQ_PATS || dest == pi) return "";
    undo.push(doc, t, dest);
    patOf(doc, t, dest) = patOf(doc, t, pi);
    return "Copied to pattern " + n2s(dest + 1) + ".";
}

std::string SqTools::clear(int t, int pi) {
    undo.push(doc, t, pi);
    // Only the notes go. Length and automation lanes stay.
    patOf(doc, t, pi).notes.clear();
    return "Cleared.";
}

} // namespace sv
