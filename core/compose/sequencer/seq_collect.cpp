// Collecting the Sequencer's music as timed notes.
#include "core/compose/sequencer/seq_collect.hpp"

#include "core/compose/sequencer/seq_auto.hpp"
#include "core/compose/sequencer/seq_player.hpp"
#include "core/compose/sequencer/seq_scale.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sv {

namespace {

// If any track is soloed, only soloed tracks sound, even if muted. Otherwise every unmuted track
// sounds.
bool audibleIn(const SqDoc& d, int ti) {
    bool anySolo = false;
    for (const auto& t : d.tracks)
        anySolo = anySolo || t.solo;
    return anySolo ? d.tracks[size_t(ti)].solo : !d.tracks[size_t(ti)].mute;
}

// "first" and "!first" repeat every 2 cycles. A condition with a colon uses the number after it,
// so "1:4" gives 4; a non-number or 0 after the colon becomes 1. Anything else has period 1.
int condPeriod(const std::string& c) {
    if (c == "first" || c == "!first") return 2;
    const auto at = c.find(':');
    if (at != std::string::npos) return std::max(1, std::atoi(c.c_str() + at + 1));
    return 1;
}

// Takes the longest pattern that has notes and rounds it up to whole bars, with at least 1. A
// pattern 1.5 bars long gives 2. Patterns without notes never lengthen the row.
int barsOf(const SqDoc& d, const std::array<int, SQ_TRACKS>& pats) {
    int ticks = 0;
    for (int ti = 0; ti < SQ_TRACKS; ++ti) {
        const SqPattern& p = d.tracks[size_t(ti)].pats[size_t(pats[size_t(ti)])];
        if (p.notes.empty()) continue;
        ticks = std::max(ticks, sqPatTicks(p));
    }
    return std::max(1, (ticks + SQ_BAR_TICKS - 1) / SQ_BAR_TICKS);
}

} // namespace

// Only notes count. A collection holding nothing but automation points is still empty.
bool SqCollection::empty() const {
    return std::all_of(tracks.begin(), tracks.end(), [](const auto& t) { return t.notes.empty(); });
}

// Raises c to the next multiple of each note's period in turn, across the current pattern of every
// track, then caps it at 4. For example, periods 2 then 4 take c from 1 to 2 to 4.
int sqCollectCycles(const SqDoc& d) {
    int c = 1;
    for (const auto& t : d.tracks)
        for (const auto& n : t.pats[size_t(t.pat)].notes) {
            const int per = condPeriod(n.c);
            while (c % per != 0)
                ++c;
        }
    return std::min(c, 4);
}

// Each row pairs a pattern per track with a length in bars. Ticks run at 48 per beat (see tick /
// 48.0 below), and rows are laid end to end starting at tick 0.
SqCollection sqCollect(const SqDoc& d, Rng& rng) {
    SqCollection out;
    struct Row {
        std::array<int, SQ_TRACKS> pats;
        int bars;
    };
    std::vector<Row> rows;
    std::array<int, SQ_TRACKS> cur{};
    for (int ti = 0; ti < SQ_TRACKS; ++ti)
        cur[size_t(ti)] = d.tracks[size_t(ti)].pat;
    if (d.mode == "song" && !d.song.empty()) {
        out.song = true;
        for (const auto& r : d.song) {
            const SqScene& sc = d.scenes[size_t(std::clamp(r.sc, 0, SQ_PATS - 1))];
            for (int ti = 0; ti < SQ_TRACKS; ++ti)
                if (sc.pats[size_t(ti)] >= 0) cur[size_t(ti)] = sc.pats[size_t(ti)];
            // The row length is the longest pattern in bars times the repeat count, where a repeat
            // of 0 or less counts as 1.
            rows.push_back({cur, barsOf(d, cur) * std::max(1, r.rep)});
        }
    } else {
        out.cycles = sqCollectCycles(d);
        // In pattern mode there is one row: its bar count times the cycle count, clamped to 1–64
        // bars.
        rows.push_back({cur, std::clamp(barsOf(d, cur) * out.cycles, 1, 64)});
    }
    const SqScale sc = sqScaleSet(d.key, d.scale);
    // Automation: the parameters with a lane in any of a track's patterns.
    std::array<std::vector<SqAutoParam>, SQ_TRACKS> autoParams;
    // Holds the last emitted value per track and key across all rows, so an unchanged value adds
    // no point at a row boundary.
    std::array<std::map<std::string, double>, SQ_TRACKS> last;
    // A parameter gets points when any pattern of the track has a lane for it. It is then written
    // in every row, falling back to the knob where that row's pattern has no lane.
    for (int ti = 0; ti < SQ_TRACKS; ++ti) {
        const SqTrack& t = d.tracks[size_t(ti)];
        for (const auto& p : sqAutoParams(t))
            for (const auto& pat : t.pats)
                if (pat.autos.count(p.key)) {
                    autoParams[size_t(ti)].push_back(p);
                    break;
                }
    }
    int64_t rowStart = 0;
    for (const Row& row : rows) {
        out.rowTicks.push_back(rowStart);
        const int64_t rowLen = int64_t(row.bars) * SQ_BAR_TICKS;
        for (int ti = 0; ti < SQ_TRACKS; ++ti) {
            const SqTrack& t = d.tracks[size_t(ti)];
            const SqPattern& p = t.pats[size_t(row.pats[size_t(ti)])];
            const int st = sqStepTicks(p.spd);
            const double stepBeats = st / 48.0;
            const bool hear = audibleIn(d, ti);
            // Each track walks steps at its own speed, so patterns of different lengths and speeds
            // loop independently within the row.
            for (int64_t since = 0; since < rowLen; since += st) {
                const int64_t tick = rowStart + since;
                // k counts steps from the row start. step wraps by the pattern length, and cycle
                // counts completed passes, restarting at 0 in every row.
                const int64_t k = since / st;
                const int step = static_cast<int>(k % p.len);
                const int cycle = static_cast<int>(k / p.len);
                const double beat = tick / 48.0;
                // Automation is collected before the audibility check, so muted tracks still
                // produce their points.
                for (const SqAutoParam& ap : autoParams[size_t(ti)]) {
                    auto lane = p.autos.find(ap.key);
                    double v = sqKnob(t, ap);
                    bool smooth = false;
                    if (lane != p.autos.end()) {
                        if (auto u = sqLaneAt(lane->second, step)) v = sqDenorm(ap, *u);
                        smooth = lane->second.smooth;
                    }
                    auto& pts = out.tracks[size_t(ti)].autos[ap.key];
                    auto lv = last[size_t(ti)].find(ap.key);
                    if (lv != last[size_t(ti)].end() && std::abs(lv->second - v) < 1e-12) continue;
                    // A stepped lane gets an extra point holding the old value 0.002 beats
                    // earlier, so the change is a jump. For example, 0.2 → 0.7 at beat 4 gives
                    // (3.998, 0.2) and (4, 0.7). The first point has no hold.
                    if (lv != last[size_t(ti)].end() && !smooth)
                        pts.push_back({roundDecimals(std::max(0.0, beat - 0.002), 4), lv->second});
                    pts.push_back({roundDecimals(beat, 4), v});
                    last[size_t(ti)][ap.key] = v;
                }
                if (!hear) continue;
                // Swing delays every odd step by swing × half a step.
                const double swingBeats = k % 2 == 1 ? d.swing * 0.5 * stepBeats : 0;
                for (const SqNote& n : p.notes) {
                    if (n.s != step || !dsqCondOK(n.c, cycle, false)) continue;
                    // Ratchets are clamped to 1–8 hits. Random pitch moves the note by
                    // rng.below(2·rnd+1) − rnd scale steps, and the result is clamped to MIDI
                    // 0–127.
                    const int R = std::clamp(n.r, 1, 8);
                    int pitch = sqIsDrum(t) ? dsqGmNote(n.k) : sqPitch(t, n.m);
                    if (!sqIsDrum(t) && n.rnd > 0)
                        pitch = std::clamp(sqScaleStep(sc, pitch, rng.below(2 * n.rnd + 1) - n.rnd), 0, 127);
                    for (int r = 0; r < R; ++r) {
                        SqCollectedNote c;
                        // Onset = step start + nudge in 24ths of a step + the ratchet's share of
                        // the step + swing. With stepBeats 0.25 and R = 2, the hits fall at +0 and
                        // +0.125. A single note of length 2 lasts 0.49 beats, or 0.51 with slide
                        // so that it overlaps the next note.
                        c.beat = beat + n.n / 24.0 * stepBeats + double(r) / R * stepBeats + swingBeats;
                        c.dur = R > 1 ? std::min(n.l, 1) / double(R) * 0.9 * stepBeats
                                      : n.l * (n.sl ? 1.02 : 0.98) * stepBeats;
                        c.vel = clamp(sqHitVel(n.v, r, R, n.ramp), 0.02, 1);
                        c.pitch = pitch;
                        // A chance is recorded only when it is below 1.
                        if (n.p && *n.p < 1) c.prob = n.p;
                        c.pl = n.pl;
                        out.tracks[size_t(ti)].notes.push_back(std::move(c));
                    }
                }
            }
        }
        rowStart += rowLen;
        out.bars += row.bars;
    }
    // Nudge and swing can move notes out of step order. The stable sort restores beat order and
    // keeps simultaneous notes in the order they were made.
    for (auto& t : out.tracks)
        std::stable_sort(t.notes.begin(), t.notes.end(),
                         [](const auto& a, const auto& b) { return a.beat < b.beat; });
    return out;
}

// Track numbers are 1-based. Beats = bars × 4. "prob" and "pl" appear only on notes that carry
// them.
Json sqCollectionJson(const SqDoc& d, const SqCollection& c) {
    Json tracks = Json::array();
    for (int ti = 0; ti < SQ_TRACKS; ++ti) {
        const SqTrack& t = d.tracks[size_t(ti)];
        Json notes = Json::array();
        for (const auto& n : c.tracks[size_t(ti)].notes) {
            Json o = {{"beat", jsNum(roundDecimals(n.beat, 4))},
                      {"dur", jsNum(roundDecimals(n.dur, 4))},
                      {"vel", jsNum(roundDecimals(n.vel, 4))},
                      {"pitch", n.pitch}};
            if (n.prob) o["prob"] = jsNum(*n.prob);
            if (!n.pl.empty()) {
                Json pl = Json::object();
                for (const auto& [k, v] : n.pl)
                    pl[k] = jsNum(v);
                o["pl"] = pl;
            }
            notes.push_back(o);
        }
        Json autos = Json::object();
        for (const auto& [k, pts] : c.tracks[size_t(ti)].autos) {
            Json a = Json::array();
            for (const auto& p : pts)
                a.push_back({{"b", jsNum(p.b)}, {"v", jsNum(roundDecimals(p.v, 4))}});
            autos[k] = a;
        }
        tracks.push_back(
            {{"track", ti + 1}, {"name", t.name}, {"kind", t.kind}, {"notes", notes}, {"auto", autos}});
    }
    return {{"mode", c.song ? "song" : "pattern"},
            {"bpm", jsNum(d.bpm)},
            {"bars", c.bars},
            {"beats", c.bars * 4},
            {"cycles", c.cycles},
            {"tracks", tracks}};
}

// Counts tracks with at least one note. Every "fml" track with notes adds its notice. The
// send-lane notice is appended after the closing full stop.
std::string sqSendReport(const SqDoc& d, const SqCollection& c, int sendLanesLeft) {
    if (c.empty()) return "Nothing to send: all patterns are empty (or muted).";
    int n = 0;
    for (const auto& t : c.tracks)
        n += !t.notes.empty();
    std::string msg = "Sent " + std::to_string(n) + " track" + (n == 1 ? "" : "s") + " (" +
                      std::to_string(c.bars) + " bar" + (c.bars == 1 ? "" : "s") +
                      (c.song ? ", the whole song" : "") +
                      ") to the Studio. Chance and locks travel with each note; ratchets, nudge, swing and "
                      "conditions are written out; slides become overlapping notes";
    std::vector<std::string> extra;
    for (int ti = 0; ti < SQ_TRACKS; ++ti)
        if (d.tracks[size_t(ti)].src == "fml" && !c.tracks[size_t(ti)].notes.empty())
            extra.push_back(d.tracks[size_t(ti)].name +
                            " uses the FM Lab sound, which the Studio cannot load; it was set to the current "
                            "Synthesis patch");
    for (size_t i = 0; i < extra.size(); ++i)
        msg += (i == 0 ? ". " : "; ") + extra[i];
    msg += ".";
    if (sendLanesLeft > 0)
        msg += " Send automation stays behind (" + std::to_string(sendLanesLeft) + " lane" +
               (sendLanesLeft == 1 ? "" : "s") + "): the Studio has no send buses.";
    return msg;
}

} // namespace sv
