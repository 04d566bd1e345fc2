// The drum step sequencer: conditions, ratchets, nudges, the clip and Studio expansions, the
// normaliser, humanize, lock sliders, shown rows, the clock, and hits placed by an offline render.
#include "core/instruments/drums/drum_seq.hpp"
#include "core/instruments/drums/drum_seq_player.hpp"
#include "core/util/manual_loop.hpp"
#include "drum_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace sv;
using namespace sv::drumtest;

namespace drum_seq_test {

// Builds one step: velocity v, condition code c ("" plays on every cycle), ratchet count r, nudge
// n in 24ths of a step (so -6 is a quarter step early), and chance p. The defaults give a single
// on-time hit at 0.9 that always plays.
DsqStep stepWith(double v = 0.9, const std::string& c = "", int r = 1, int n = 0, double p = 1) {
    DsqStep s;
    s.v = v;
    s.c = c;
    s.r = r;
    s.n = n;
    s.p = p;
    return s;
}

// Writes into the slot that dsqEnsure hands back for that voice and step. A step already stored
// there is replaced whole, not merged.
void put(DsqPattern& p, const std::string& key, int i, const DsqStep& s) {
    dsqEnsure(p, key, i) = s;
}

// An "a:b" code sounds on the cycles where cycle % b equals a - 1. For example, 2:4 gives 1, 5, 9.
// A divisor of 0 never sounds. "fill" and "!fill" follow the fill flag, whatever the cycle.
TEST(DrumSeq, ConditionsFollowTheCycle) {
    struct Case {
        const char* code;
        bool fill;
        std::vector<int> sounding; // cycles 0..11 that sound
    };
    const Case cases[] = {
        {"", false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"2:4", false, {1, 5, 9}},
        {"1:3", false, {0, 3, 6, 9}},
        {"3:3", false, {2, 5, 8, 11}},
        {"2:2", false, {1, 3, 5, 7, 9, 11}},
        {"first", false, {0}},
        {"!first", false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"fill", false, {}},
        {"fill", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"!fill", true, {}},
        {"!fill", false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"1:0", false, {}},
    };
    // Twelve cycles are enough because 12 is a common multiple of every divisor in the table (2, 3
    // and 4), so each pattern shows at least one full repeat.
    for (const auto& c : cases) {
        std::vector<int> got;
        for (int cycle = 0; cycle < 12; ++cycle)
            if (dsqCondOK(c.code, cycle, c.fill)) got.push_back(cycle);
        EXPECT_EQ(got, c.sounding) << c.code << (c.fill ? " with fill" : "");
    }
    // The condition menu has 14 entries. The first is the unconditional one, and entry 10 is the
    // "first" code.
    EXPECT_EQ(DSQ_CONDS.size(), 14u);
    EXPECT_STREQ(DSQ_CONDS[0].label, "always");
    EXPECT_STREQ(DSQ_CONDS[10].label, "first cycle only");
}

TEST(DrumSeq, RatchetAndNudgePlaceHitsInsideTheStep) {
    DsqPattern p;
    // Three ratchet hits split step 4 into thirds: the hits start at 0, 1/3 and 2/3 of the step.
    put(p, "snare", 4, stepWith(0.9, "", 3));
    put(p, "kick", 0, stepWith(0.8, "", 1, -6));
    Rng rng(1);
    const auto snare = dsqStepHits(p, 4, 0, false, rng);
    ASSERT_EQ(snare.size(), 3u);
    // Each ratchet repeat is 0.82 times as loud as the one before: 0.9, then 0.9 × 0.82 = 0.738,
    // then 0.738 × 0.82 ≈ 0.605.
    const double vel[] = {0.9, 0.738, 0.605};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(snare[k].at, k / 3.0, 1e-12);
        EXPECT_NEAR(snare[k].v, vel[k], 0.0005);
    }
    // The arguments after the pattern are the step index, the cycle, the fill flag and the random
    // source. The -6 nudge comes back as -6/24 of a step.
    const auto kick = dsqStepHits(p, 0, 0, false, rng);
    ASSERT_EQ(kick.size(), 1u);
    EXPECT_DOUBLE_EQ(kick[0].at, -0.25); // a quarter of a step early
}

// The hat's 0.5 chance should sound on about half of 400 cycles, and the kick at chance 0 adds
// nothing. The same seed must give the same count, because every draw comes from the passed Rng.
TEST(DrumSeq, ChanceIsDrawnFromTheSeededSource) {
    DsqPattern p;
    put(p, "hat", 0, stepWith(0.9, "", 1, 0, 0.5));
    put(p, "kick", 0, stepWith(0.9, "", 1, 0, 0));
    auto count = [&](uint64_t seed) {
        Rng rng(seed);
        int n = 0;
        for (int c = 0; c < 400; ++c)
            n += static_cast<int>(dsqStepHits(p, 0, c, false, rng).size());
        return n;
    };
    EXPECT_EQ(count(9), count(9));
    EXPECT_NEAR(count(9), 200, 40); // the kick at chance 0 never plays
}

// Conditions 1:3 and 2:4 repeat together after 12 cycles. Twelve 16-step cycles at 4 steps a beat
// make 48 beats. Over those cycles the kick plays on 0, 3, 6 and 9 (4 hits), the snare on 1, 5 and
// 9 (3 hits), and the hat every cycle (12 hits): 19 in all.
TEST(DrumSeq, StudioExpansionPlaysTheConditionsOut) {
    DsqPattern p;
    put(p, "kick", 0, stepWith(0.9, "1:3"));
    put(p, "snare", 4, stepWith(0.9, "2:4"));
    put(p, "hat", 2, stepWith(0.9));
    const DsqStudioTake t = dsqStudioTake(p);
    EXPECT_EQ(t.cycles, 12);
    EXPECT_DOUBLE_EQ(t.length, 48);
    int kicks = 0, snares = 0, hats = 0;
    for (const auto& n : t.notes) {
        // The notes carry General MIDI drum numbers: 36 for kick, 38 for snare and 42 for closed
        // hat.
        kicks += n.m == 36;
        snares += n.m == 38;
        hats += n.m == 42;
    }
    EXPECT_EQ(kicks, 4);
    EXPECT_EQ(snares, 3);
    EXPECT_EQ(hats, 12);
    EXPECT_EQ(dsqStudioMessage("A", "Drum seq A", t.notes.size(), t.cycles),
              "Sent pattern A to the Studio as \u201c"
              "Drum seq A\u201d: 19 hits over 12 cycles (so the conditions "
              "play out). Chance and parameter locks travel with every hit; Fill steps are left out.");

    // Fill-only steps: one cycle, without them.
    DsqPattern f;
    put(f, "kick", 0, stepWith(0.9));
    // A "fill" step is dropped from the Studio take. An "!fill" step is kept, because the take
    // plays as if the fill button were off. With no cycle condition left, one cycle is enough.
    put(f, "clap", 4, stepWith(0.9, "fill"));
    put(f, "hat", 6, stepWith(0.9, "!fill"));
    const DsqStudioTake ft = dsqStudioTake(f);
    EXPECT_EQ(ft.cycles, 1);
    ASSERT_EQ(ft.notes.size(), 2u);
    EXPECT_EQ(ft.notes[0].m, 36);
    EXPECT_EQ(ft.notes[1].m, 42);
    // For a single cycle the message says "cycle" and leaves out the note about the conditions
    // playing out.
    EXPECT_EQ(dsqStudioMessage("B", "Drum seq B", 2, 1),
              "Sent pattern B to the Studio as \u201c"
              "Drum seq B\u201d: 2 hits over 1 cycle. Chance and parameter "
              "locks travel with every hit; Fill steps are left out.");

    // Nothing to send.
    DsqPattern e;
    // A pattern whose only steps are fill steps leaves nothing to send.
    put(e, "clap", 0, stepWith(0.9, "fill"));
    EXPECT_TRUE(dsqStudioTake(e).notes.empty());
    EXPECT_STREQ(dsqtext::EMPTY, "The pattern is empty.");
}

TEST(DrumSeq, StudioNotesKeepChanceLocksAndNeverStartBeforeZero) {
    DsqPattern p;
    // Ratchet 2 with nudge -6: a step is 0.25 beat, so the first hit falls at -0.0625 and is
    // clamped to 0. The second hit falls at -0.0625 + 0.125 = 0.0625. Each note lasts half a step
    // (0.125), and the repeat is 0.9 × 0.82 = 0.738.
    DsqStep s = stepWith(0.9, "", 2, -6, 0.4);
    s.pl["tune"] = 80;
    put(p, "kick", 0, s);
    const DsqStudioTake t = dsqStudioTake(p);
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(t.notes[0].t, 0); // -6/24 of a step before beat 0 is placed at 0
    EXPECT_DOUBLE_EQ(t.notes[1].t, 0.0625);
    EXPECT_DOUBLE_EQ(t.notes[0].d, 0.125);
    EXPECT_DOUBLE_EQ(t.notes[1].v, 0.738);
    for (const auto& n : t.notes) {
        EXPECT_GE(n.t, 0);
        ASSERT_TRUE(n.prob);
        EXPECT_DOUBLE_EQ(*n.prob, 0.4);
        EXPECT_EQ(n.pl.at("tune"), 80);
    }
    // Voices without a note of their own, including unknown keys, get 63, the same note as perc.
    EXPECT_EQ(dsqGmNote("perc"), 63);
    EXPECT_EQ(dsqGmNote("cowbell"), 56);
    EXPECT_EQ(dsqGmNote("no such voice"), 63);
    // A built-in kit name passes through, and so does a name flagged as a saved kit. An edited
    // copy, or an unflagged unknown name, gives an empty kit name.
    EXPECT_EQ(dsqStudioKit("808-style", false), "808-style");
    EXPECT_EQ(dsqStudioKit("808-style (edited)", false), "");
    EXPECT_EQ(dsqStudioKit("Mine", true), "Mine");
    EXPECT_EQ(dsqStudioKit("Mine", false), "");
}

// This clip has 5 beats × 1 bar = 20 sixteenths, and the pattern becomes 24 steps. The hits at 0
// and 0.1 both land on step 0 and merge into one step with ratchet 2, keeping the louder velocity.
// Hits on an unknown voice or before zero are dropped. The pattern's previous rows, such as ride,
// are cleared.
TEST(DrumSeq, FillFromClipMergesHitsAndPicksTheLength) {
    Clip c;
    c.beats = 5; // bars of 20 sixteenths
    c.bars = 1;
    c.drums = {{0, "kick", 0.5}, {0.1, "kick", 0.9}, {1, "snare", 0.7}, {4.75, "hat", 0.3},
               {5, "hat", 1},    {0, "nope", 1},     {-0.5, "kick", 1}};
    DsqPattern p;
    put(p, "ride", 3, stepWith());
    EXPECT_EQ(dsqFillFromClip(p, c), 24);
    EXPECT_EQ(p.len, 24);
    EXPECT_EQ(p.rows.count("ride"), 0u);
    const DsqStep* k = p.step("kick", 0);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->r, 2);
    EXPECT_DOUBLE_EQ(k->v, 0.9);
    EXPECT_EQ(p.rows.at("kick").size(), 24u);
    ASSERT_TRUE(p.step("snare", 4));
    ASSERT_TRUE(p.step("hat", 19));
    ASSERT_TRUE(p.step("hat", 20)); // beat 5 is step 20, inside the 24-step pattern
    EXPECT_EQ(p.rows.count("nope"), 0u);

    // Nine 4/4 bars hold 144 sixteenths, which is more than the largest pattern, so the length
    // stops at 64.
    Clip big;
    big.beats = 4;
    big.bars = 9;
    EXPECT_EQ(dsqFillFromClip(p, big), 64);
}

TEST(DrumSeq, ClipFromPatternKeepsRatchetsNudgesAndThreeBeatBars) {
    DsqPattern p;
    put(p, "hat", 2, stepWith(0.9, "2:4", 2, 3, 0.5));
    put(p, "kick", 0, stepWith(1));
    // Pattern index 1 is named "Pattern B", and the sequencer swing of 0.3 is written as clip
    // swing 0.15. Hits are ordered by time. The hat's ratchet gives two clip hits a half step
    // (0.125 beat) apart, the second at 0.738. The step's condition and chance are not expanded
    // here.
    const Clip c = clipFromDsq(p, 1, 92, 0.3);
    EXPECT_EQ(c.name, "Pattern B");
    EXPECT_EQ(c.bpm, 92);
    EXPECT_EQ(c.beats, 4);
    EXPECT_EQ(c.spb, 4);
    EXPECT_EQ(c.bars, 1);
    EXPECT_DOUBLE_EQ(c.swing, 0.15);
    ASSERT_EQ(c.drums.size(), 3u);
    EXPECT_EQ(c.drums[0].k, "kick");
    EXPECT_DOUBLE_EQ(c.drums[1].t, 0.53125); // (2 + 3/24) / 4
    EXPECT_DOUBLE_EQ(c.drums[2].t, 0.65625);
    EXPECT_NEAR(c.drums[2].v, 0.738, 1e-9);

    // Lengths that are not whole 4/4 bars are written in bars of three beats.
    const std::pair<int, std::pair<int, int>> forms[] = {
        {12, {3, 1}}, {24, {3, 2}}, {48, {3, 4}}, {16, {4, 1}}, {32, {4, 2}}, {64, {4, 4}}, {8, {4, 1}}};
    for (const auto& [len, form] : forms) {
        DsqPattern q;
        dsqSetLength(q, len);
        const Clip qc = clipFromDsq(q, 0, 120, 0);
        EXPECT_EQ(qc.beats, form.first) << len;
        EXPECT_EQ(qc.bars, form.second) << len;
        if (len != 8) {
            EXPECT_EQ(qc.beats * qc.bars * 4, len);
        }
    }
    // And a 24-step pattern comes back from its clip at 24 steps.
    DsqPattern q;
    // 24 steps make two 3-beat bars, and filling from that clip picks 24 again, so the last step
    // survives the round trip.
    dsqSetLength(q, 24);
    put(q, "snare", 23, stepWith(0.7));
    DsqPattern back;
    EXPECT_EQ(dsqFillFromClip(back, clipFromDsq(q, 0, 120, 0)), 24);
    EXPECT_TRUE(back.step("snare", 23));
}

TEST(DrumSeq, ShorteningLosesTheStepsBeyond) {
    DsqPattern p;
    dsqSetLength(p, 32);
    put(p, "kick", 3, stepWith());
    put(p, "snare", 20, stepWith());
    // Going to 16 steps drops step 20. The snare row is then empty, so it is removed rather than
    // kept blank.
    dsqSetLength(p, 16);
    EXPECT_EQ(p.rows.count("snare"), 0u);
    // Lengthening again pads the kept rows to 32 empty-tailed steps. It does not bring back what
    // was cut.
    dsqSetLength(p, 32);
    EXPECT_FALSE(p.step("snare", 20));
    EXPECT_TRUE(p.step("kick", 3));
    EXPECT_EQ(p.rows.at("kick").size(), 32u);
    dsqSetLength(p, 20); // not a pattern length: nothing changes
    EXPECT_EQ(p.len, 32);
    // dsqToggle returns true when it adds a step and false when it removes one. Removing the row's
    // only step removes the row too.
    EXPECT_TRUE(dsqToggle(p, "hat", 5));
    EXPECT_FALSE(dsqToggle(p, "hat", 5));
    EXPECT_EQ(p.rows.count("hat"), 0u);
}

TEST(DrumSeq, StoredStateIsNormalised) {
    // This state has six patterns, an out-of-range pattern index and swing, an unknown voice, an
    // unknown condition, an oversized ratchet, a fractional nudge, locks of the wrong type, a zero
    // ratchet, a far nudge, and a bare number where a step should be.
    const Json six = parseJson(R"({"pat": 7, "swing": 0.9, "show": "all", "pats": [
        {"len": 16, "rows": {"kick": [{"v": 3, "p": -1, "c": "5:7x", "r": 12, "n": 3.6,
                                       "pl": {"tune": 60, "decay": "long", "lp": null}},
                                      null, {"r": 0, "n": -40}, 7],
                             "ghost": [{"v": 0.5}], "snare": [null, null]}},
        {"len": 20}, {"len": "x"}, {}, {"len": 64}, {"len": 8}]})");
    const DsqState s = normalizeDsq(six);
    // Only four patterns are kept. The selected index 7 is clamped to the last one, 3, and swing
    // 0.9 is held to 0.5.
    EXPECT_EQ(s.pats.size(), 4u);
    EXPECT_EQ(s.pat, 3);
    EXPECT_DOUBLE_EQ(s.swing, 0.5);
    EXPECT_EQ(s.show, "all");
    const DsqPattern& a = s.pats[0];
    EXPECT_EQ(a.rows.count("ghost"), 0u);
    EXPECT_EQ(a.rows.count("snare"), 0u); // a row without steps is removed
    const DsqStep* k = a.step("kick", 0);
    ASSERT_TRUE(k);
    // Clamping and rounding: v 3 becomes 1, p -1 becomes 0, ratchet 12 becomes 8, and nudge 3.6
    // rounds to 4. Of the locks, only the numeric "tune" survives; the string and null values are
    // dropped.
    EXPECT_DOUBLE_EQ(k->v, 1);
    EXPECT_DOUBLE_EQ(k->p, 0);
    EXPECT_EQ(k->c, ""); // an unknown condition plays always
    EXPECT_EQ(k->r, 8);
    EXPECT_EQ(k->n, 4);
    EXPECT_EQ(k->pl, (DrumParams{{"tune", 60}}));
    const DsqStep* k2 = a.step("kick", 2);
    ASSERT_TRUE(k2);
    // Ratchet 0 is raised to 1, and nudge -40 is held at -11.
    EXPECT_EQ(k2->r, 1);
    EXPECT_EQ(k2->n, -11);
    EXPECT_FALSE(a.step("kick", 3)); // a number is not a step
    // A length of 20 becomes 24. A non-numeric length, or a pattern with no length, becomes 16.
    EXPECT_EQ(s.pats[1].len, 24);
    EXPECT_EQ(s.pats[2].len, 16);
    EXPECT_EQ(s.pats[3].len, 16);

    // Fewer than four stored patterns are padded with empty 16-step patterns. A state with no
    // steps anywhere reports empty, and so does input that is not an object.
    const DsqState two = normalizeDsq(parseJson(R"({"pats": [{"len": 12}, {"len": 48}]})"));
    EXPECT_EQ(two.pats[0].len, 12);
    EXPECT_EQ(two.pats[1].len, 48);
    EXPECT_EQ(two.pats[2].len, 16);
    EXPECT_TRUE(two.pats[3].rows.empty());
    EXPECT_TRUE(two.empty());
    EXPECT_TRUE(normalizeDsq(Json("junk")).empty());

    // What is written reads back the same.
    const DsqState again = normalizeDsq(dsqJson(s));
    EXPECT_EQ(dsqJson(again), dsqJson(s));
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(dsqLibJson(s).size(), 2u);
}

// Three starting points test the ranges: a ghost hat at 0.05, a kick nudged to the +11 end, and a
// snare at the -11 end.
TEST(DrumSeq, HumanizeKeepsGhostNotesAndNudgesInRange) {
    DsqPattern p;
    put(p, "hat", 0, stepWith(0.05));
    put(p, "kick", 0, stepWith(1, "", 1, 11));
    put(p, "snare", 4, stepWith(0.5, "", 1, -11));
    Rng rng(42);
    bool moved = false;
    for (int i = 0; i < 50; ++i) {
        dsqHumanize(p, rng);
        for (const auto& [key, row] : p.rows)
            for (const auto& s : row)
                if (s) {
                    // Across 50 passes, velocity must stay within 0.05..1 and nudge within
                    // -11..11.
                    EXPECT_GE(s->v, 0.05);
                    EXPECT_LE(s->v, 1);
                    EXPECT_GE(s->n, -11);
                    EXPECT_LE(s->n, 11);
                    moved = moved || s->n != 11;
                }
    }
    EXPECT_TRUE(moved);
    // A ghost note stays a ghost note: it is never lifted to a louder floor.
    DsqPattern g;
    put(g, "hat", 0, stepWith(0.05));
    dsqHumanize(g, rng);
    EXPECT_LE(g.step("hat", 0)->v, 0.15 + 1e-9);
}

TEST(DrumSeq, LockSlidersMapBothWays) {
    const DrumParamSpec* tune = dsParamSpec("kick", "tune");   // 25..160 log, step 1
    const DrumParamSpec* decay = dsParamSpec("kick", "decay"); // 0.05..3 log, step 0.01
    const DrumParamSpec* click = dsParamSpec("kick", "click"); // 0..1 linear
    ASSERT_TRUE(tune && decay && click);
    // A log slider maps position x to min × (max/min)^x. For tune this is 25 × 6.4^0.5 ≈ 63.2,
    // which rounds to the whole-Hz step, 63. Going back, 63.2456 maps to position 0.5.
    EXPECT_DOUBLE_EQ(dsqLockValue(*tune, 0), 25);
    EXPECT_DOUBLE_EQ(dsqLockValue(*tune, 1), 160);
    EXPECT_DOUBLE_EQ(dsqLockValue(*tune, 0.5), 63); // 25 x 6.4^0.5 = 63.2, to the whole step
    EXPECT_NEAR(dsqLockPos(*tune, 63.2456), 0.5, 1e-4);
    // Decay: 0.05 × 60^0.5 ≈ 0.3873. The text shows two decimals and the unit.
    EXPECT_DOUBLE_EQ(dsqLockValue(*decay, 0.5), 0.3873);
    // A linear slider maps position straight onto 0..1. Its text has two decimals and no unit.
    EXPECT_DOUBLE_EQ(dsqLockValue(*click, 0.25), 0.25);
    EXPECT_EQ(dsqLockText(*tune, 63), "63 Hz");
    EXPECT_EQ(dsqLockText(*decay, 0.3873), "0.39 s");
    EXPECT_EQ(dsqLockText(*dsParamSpec("snare", "ncolor"), 4500), "4500 Hz");
    EXPECT_EQ(dsqLockText(*click, 0.2), "0.20");
}

TEST(DrumSeq, ShownRowsAndCellTexts) {
    DsqPattern p;
    // A pattern using fewer than three voices shows all 14 rows.
    EXPECT_EQ(dsqUsedVoices(p, false).size(), 14u);
    put(p, "cowbell", 0, stepWith());
    put(p, "perc", 0, stepWith());
    EXPECT_EQ(dsqUsedVoices(p, false).size(), 14u); // fewer than three voices used
    put(p, "rim", 0, stepWith());
    // With three voices in use, the shown rows are kick, snare and hat plus the used voices, in
    // pad order. Passing true shows all 14 again.
    EXPECT_EQ(dsqUsedVoices(p, false),
              (std::vector<std::string>{"kick", "snare", "rim", "hat", "perc", "cowbell"}));
    EXPECT_EQ(dsqUsedVoices(p, true).size(), 14u);

    DsqStep s = stepWith(0.8, "first", 1, -3, 0.5);
    s.pl = {{"decay", 0.2}, {"tune", 60}};
    // For a single hit the cell shows the condition's short form. Once the ratchet is above 1 the
    // cell shows ×r instead. The tooltip lists velocity, chance, condition, nudge and the locked
    // parameter names.
    EXPECT_EQ(dsqCellText(&s), "1st");
    EXPECT_EQ(dsqCellTip(&s),
              "Velocity 80% \u00b7 50% chance \u00b7 first \u00b7 nudge -3/24 \u00b7 locked: decay, "
              "tune\nClick: on/off \u00b7 Shift-click or right-click: edit");
    s.r = 3;
    EXPECT_EQ(dsqCellText(&s), "\u00d73");
    EXPECT_EQ(dsqCellText(nullptr), "");
    EXPECT_EQ(dsqCellTip(nullptr), "Click to add \u00b7 Shift-click or right-click: add and edit");
    // Step indexes are zero-based; the labels count from 1.
    EXPECT_EQ(dsqCellLabel("Kick", 0, true), "Kick step 1 on");
    EXPECT_EQ(dsqCellLabel("Snare", 15, false), "Snare step 16 off");
    // Up to 16 steps need no pages. Longer patterns split into pages of 16, and the last page may
    // be shorter (17–24).
    EXPECT_TRUE(dsqPages(16).empty());
    EXPECT_EQ(dsqPages(48), (std::vector<std::string>{"1\u201316", "17\u201332", "33\u201348"}));
    EXPECT_EQ(dsqPages(24), (std::vector<std::string>{"1\u201316", "17\u201324"}));
}

// A clock on a manual loop whose audio time is the loop's time.
struct ClockBench {
    // Its timers fire only when advance is called. The player's audio clock reads the same time,
    // converted from ms to seconds.
    ManualLoop loop;
    DsqState state;
    Drums drums;
    std::vector<DsqPlayed> hits;
    std::unique_ptr<DrumSeqPlayer> player;
    ClockBench() {
        DrumSeqPlayer::Options o;
        o.audioNow = [this] { return loop.nowMs() / 1000; };
        // At 120 BPM a sixteenth-note step lasts 0.125 s.
        o.bpm = [] { return 120.0; };
        player = std::make_unique<DrumSeqPlayer>(state, drums, loop, o);
        // Every hit the player schedules is recorded, so tests can check keys and times.
        player->onHit = [this](const DsqPlayed& h) { hits.push_back(h); };
    }
};

TEST(DrumSeq, ClockPlaysCyclesSwingAndSwitchesPatternAtTheNextStep) {
    ClockBench b;
    // Under "2:2" the kick sounds only on odd cycles, so the first pass through the pattern has no
    // kick.
    put(b.state.pats[0], "kick", 0, stepWith(0.9, "2:2"));
    put(b.state.pats[0], "hat", 1, stepWith(0.9));
    put(b.state.pats[1], "snare", 0, stepWith(0.9));
    b.state.swing = 0.4;
    // Setting len directly skips the resizing that dsqSetLength does, so the rows are cut to 8 by
    // hand next.
    b.state.pats[0].len = 8;
    for (auto& [k, row] : b.state.pats[0].rows)
        row.resize(8);
    b.player->start();
    b.loop.advance(900); // steps 0..7 of 0.125 s: one pass, the kick waits for the second
    std::vector<std::string> keys;
    for (const auto& h : b.hits)
        keys.push_back(h.key);
    ASSERT_FALSE(b.hits.empty());
    EXPECT_EQ(b.hits[0].key, "hat");
    // The odd step is late by 0.5 x swing of a step.
    EXPECT_NEAR(b.hits[0].t, 0.08 + 0.125 + 0.2 * 0.125, 1e-9);
    const size_t before = b.hits.size();
    b.loop.advance(150);
    ASSERT_GT(b.hits.size(), before);
    EXPECT_EQ(b.hits[before].key, "kick"); // step 8: cycle 1
    // Step 8 starts the second cycle with no swing: 0.08 + 8 × 0.125 = 1.08 s.
    EXPECT_NEAR(b.hits[before].t, 0.08 + 8 * 0.125, 1e-9);
    // The selection changes while the player runs. Hits scheduled after it must all come from
    // pattern 1.
    b.state.pat = 1;
    b.hits.clear();
    b.loop.advance(1000);
    ASSERT_FALSE(b.hits.empty());
    for (const auto& h : b.hits)
        EXPECT_EQ(h.key, "snare");
    // While playing, the current column is an index; after stop it is -1.
    EXPECT_GE(b.player->playingColumn(), 0);
    b.player->stop();
    EXPECT_EQ(b.player->playingColumn(), -1);
    EXPECT_FALSE(b.player->running());
}

TEST(DrumSeq, LocksApplyToTheirHitOnlyAndFillFollowsTheButton) {
    ClockBench b;
    DsqStep s = stepWith(0.9);
    s.pl = {{"tune", 80}};
    put(b.state.pats[0], "kick", 0, s);
    put(b.state.pats[0], "clap", 1, stepWith(0.9, "fill"));
    put(b.state.pats[0], "hat", 2, stepWith(0.9, "!fill"));
    Rng rng(1);
    // 2 channels and 4410 frames make 0.1 s at 44.1 kHz, enough for a step at 0.01 s.
    OfflineContext ctx(2, 4410, SR);
    DrumEngine e = makeDrumEngine(ctx, 9, b.drums.rng());
    // The arguments after the step index are the hit time (0.01 s), the step length (0.125 s), the
    // cycle and the fill flag. After the kick plays with its tune lock, the scope's lock map is
    // empty again, so the lock touched only that hit.
    const auto kick = dsqPlayStep(b.drums, &e, b.state.pats[0], 0, 0.01, 0.125, 0, false, rng);
    EXPECT_EQ(kick.size(), 1u);
    EXPECT_TRUE(b.drums.scope().plock.empty());
    // The "fill" clap plays only when fill is on. The "!fill" hat is silent when fill is on.
    EXPECT_TRUE(dsqPlayStep(b.drums, &e, b.state.pats[0], 1, 0.01, 0.125, 0, false, rng).empty());
    EXPECT_EQ(dsqPlayStep(b.drums, &e, b.state.pats[0], 1, 0.01, 0.125, 0, true, rng).size(), 1u);
    EXPECT_TRUE(dsqPlayStep(b.drums, &e, b.state.pats[0], 2, 0.01, 0.125, 0, true, rng).empty());
}

TEST(DrumSeq, StepsDueLongAgoAreSkippedAndCountedNotBurst) {
    ClockBench b;
    put(b.state.pats[0], "hat", 0, stepWith());
    double audio = 0;
    DrumSeqPlayer::Options o;
    o.audioNow = [&audio] { return audio; };
    o.bpm = [] { return 120.0; };
    DrumSeqPlayer p(b.state, b.drums, b.loop, o);
    int played = 0;
    p.onHit = [&played](const DsqPlayed&) { ++played; };
    // The first step, due at 0.08 s, is scheduled during start itself, so one hit is already
    // recorded.
    p.start(); // first step at 0.08, scheduled at once
    EXPECT_EQ(played, 1);
    // The audio clock has jumped to 2 s, but the loop has moved only 25 ms. Every step due between
    // 0.08 and 2 s, about 15 at 0.125 s each, is already past.
    audio = 2.0; // the page timer was held up for two seconds
    b.loop.advance(25);
    EXPECT_GT(p.lateSteps(), 10);
    EXPECT_EQ(played, 2); // only the step that is still ahead plays; the late ones do not pile up
    p.stop();
}

TEST(DrumSeq, HitsAskedForThePastSoundAtOnce) {
    // A hit whose time has passed is clamped to the engine's clock instead of being lost.
    Drums d;
    d.setWorkingKit(*dsBuiltinKit("808-style"));
    // A hat asked for 50 ms before the engine's time zero must still sound within the first 10 ms
    // of the render.
    const auto x = renderWith(d, 0.3, [&](DrumEngine& e) { d.trigger(e, "hat", -0.05, 1); });
    EXPECT_GT(peak(x, 0, 0.01), 0.01);
}

TEST(DrumSeq, RenderPutsEveryHitOnItsSample) {
    // 16 closed hats at 120 BPM with swing and one nudged step: every hit starts at its
    // scheduled frame (exactly, since sources start on the first frame at or after their time).
    Drums d;
    d.setWorkingKit(*dsBuiltinKit("808-style"));
    DsqState s;
    for (int i = 0; i < 16; ++i)
        put(s.pats[0], "hat", i, stepWith(1, "", 1, i == 6 ? -6 : 0));
    s.swing = 0.2;
    // The arguments are pattern index 0, 120 BPM, 1 cycle and seed 5.
    const DsqRender r = dsqRender(d, s, 0, 120, 1, 5);
    ASSERT_EQ(r.hits.size(), 16u);
    const double step = 0.125;
    const auto& L = r.audio.L;
    for (int i = 0; i < 16; ++i) {
        // With swing 0.2, odd steps are late by 0.1 step, and step 6 is early by 6/24 step. For
        // example, step 1 falls at 0.08 + 0.125 + 0.0125 = 0.2175 s, which is frame ceil(9591.75)
        // = 9592.
        const double t = 0.08 + i * step + (i % 2 ? 0.1 * step : 0) + (i == 6 ? -0.25 * step : 0);
        EXPECT_NEAR(r.hits[static_cast<size_t>(i)].t, t, 1e-9);
        // The 1e-9 keeps a product that should be a whole frame, such as 0.08 × 44100 = 3528, from
        // being pushed up one frame by rounding error.
        const auto expected = static_cast<int64_t>(std::ceil(t * SR - 1e-9));
        EXPECT_EQ(r.audio.starts[static_cast<size_t>(i)], expected);
        // Silence before the hit, sound within its first frames.
        const auto at = static_cast<size_t>(expected);
        double before = 0, after = 0;
        // The first hit is at frame 3528, so the 200-frame window before each hit stays inside the
        // buffer.
        for (size_t k = at - 200; k < at; ++k)
            before = std::max(before, static_cast<double>(std::abs(L[k])));
        size_t first = at;
        // The hit is found by searching up to 400 frames for the first sample above 1e-3, and it
        // must lie no more than 2 frames after the scheduled one.
        while (first < at + 400 && std::abs(L[first]) < 1e-3)
            ++first;
        for (size_t k = at; k < at + 64; ++k)
            after = std::max(after, static_cast<double>(std::abs(L[k])));
        EXPECT_LT(before, 1e-3) << "step " << i;
        EXPECT_GT(after, 1e-2) << "step " << i;
        EXPECT_LE(first - at, 2u) << "step " << i;
    }
    for (float x : L)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(DrumSeq, RenderDrawsChanceFromTheSeedAndCyclesConditions) {
    Drums d;
    d.setWorkingKit(*dsBuiltinKit("909-style"));
    DsqState s;
    // Pattern 2 holds a kick at 0.5 chance and a snare on 1:2, which sounds on cycles 0, 2, 4 and
    // 6: 4 of the 8 rendered.
    put(s.pats[2], "kick", 0, stepWith(0.9, "", 1, 0, 0.5));
    put(s.pats[2], "snare", 4, stepWith(0.9, "1:2"));
    auto count = [](const DsqRender& r, const std::string& key) {
        int n = 0;
        for (const auto& h : r.hits)
            n += h.key == key;
        return n;
    };
    // Two renders with the same seed (11) must draw the same chances. The kick count must lie
    // strictly between none and all 8.
    const DsqRender a = dsqRender(d, s, 2, 100, 8, 11);
    const DsqRender b = dsqRender(d, s, 2, 100, 8, 11);
    EXPECT_EQ(count(a, "snare"), 4);
    EXPECT_EQ(count(a, "kick"), count(b, "kick"));
    EXPECT_GT(count(a, "kick"), 0);
    EXPECT_LT(count(a, "kick"), 8);
}

} // namespace drum_seq_test
