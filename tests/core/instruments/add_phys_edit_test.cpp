// Phys and Add panel arithmetic: read-outs, spectrum painting, frame editing and how a
// resynthesised note goes into the patch (with the MSEG frame sweep).
#include "core/instruments/add_phys_edit.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace add_phys_edit_test {

TEST(AddPhysEdit, ReadOuts) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {fmtPhysDecay(0.25), "250 ms"},
        {fmtPhysDecay(2.4), "2.40 s"},
        {fmtPhysDecay(12), "12.0 s"},
        {fmtFramePos(0.5, 4), "frame 2.5"},
        {fmtFramePos(0.7, 1), "single frame"},
        {fmtTilt(3), "+3.0 dB/oct"},
        {fmtTilt(-0.01), "0.0 dB/oct"},
        {fmtTilt(-1.5), "-1.5 dB/oct"},
        {fmtOddEven(0.005), "both"},
        {fmtOddEven(-0.4), "odd only 40%"},
        {fmtOddEven(0.25), "even only 25%"},
        {fmtStretch(0.0004), "harmonic"},
        {fmtStretch(0.045), "+4.5%"},
        {fmtStretch(-0.1), "-10.0%"},
        {sharpNoteName(58), "A#3"},
        {sharpNoteName(45), "A2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(AddPhysEdit, PhysNoteNamesTheModelAndTheFallbackOnlyWithoutTheEngine) {
    const std::string reed = physNote("reed", true);
    EXPECT_EQ(reed.rfind("A blown reed on a cylindrical tube", 0), 0u);
    EXPECT_NE(reed.find("Decay is the model\u2019s own ring time"), std::string::npos);
    EXPECT_EQ(reed.find("falls back"), std::string::npos);
    EXPECT_NE(physNote("bar", false).find("falls back to a plain triangle."), std::string::npos);
    // An unknown model explains the string, as the engine plays it.
    EXPECT_EQ(physNote("harp", true), physNote("string", true));
    for (const auto& h : PHYS_HELP)
        EXPECT_FALSE(h.text.empty()) << h.model;
}

TEST(AddPhysEdit, PaintingSetsTheLevelUnderThePointerAndFillsTheWayThere) {
    SpecFrame f{};
    constexpr double W = 640, H = 112; // 10 px per partial, 100 px below the top margin
    // Halfway up the drawable area is a bar of half height: level 0.25.
    EXPECT_EQ(paintPartial(f, 5, SPECTRUM_TOP + 50, W, H, {}), 0);
    EXPECT_DOUBLE_EQ(f[0], 0.25);
    // The top margin and above is full level; below the view is 0; x outside holds to the ends.
    EXPECT_EQ(paintPartial(f, 2000, 0, W, H, {}), 63);
    EXPECT_DOUBLE_EQ(f[63], 1);
    EXPECT_EQ(paintPartial(f, -5, 500, W, H, {}), 0);
    EXPECT_DOUBLE_EQ(f[0], 0);
    // A jump from partial 2 (level 0) to partial 6 (level 1) fills 3..5 on a line of levels.
    f = SpecFrame{};
    const int last = paintPartial(f, 25, H, W, H, {});
    EXPECT_EQ(paintPartial(f, 65, SPECTRUM_TOP, W, H, last), 6);
    EXPECT_DOUBLE_EQ(f[3], 0.25);
    EXPECT_DOUBLE_EQ(f[4], 0.5);
    EXPECT_DOUBLE_EQ(f[5], 0.75);
    EXPECT_DOUBLE_EQ(f[7], 0);
}

TEST(AddPhysEdit, FramesInsertACopyUpToEightAndRemoveDownToOne) {
    Osc o;
    o.spec = {sawSpectrum()};
    int frame = 0;
    EXPECT_FALSE(removeFrame(o, frame));
    o.spec[0][5] = 0.5;
    for (int n = 2; n <= MAX_SPEC_FRAMES; ++n) {
        ASSERT_TRUE(insertFrame(o, frame));
        EXPECT_EQ(frame, n - 1);
    }
    EXPECT_EQ(o.spec.size(), 8u);
    EXPECT_FALSE(insertFrame(o, frame));
    EXPECT_EQ(o.spec.size(), 8u);
    EXPECT_DOUBLE_EQ(o.spec[7][5], 0.5);
    // Removing frame 3 edits frame 2; removing the first keeps editing the (new) first.
    frame = 3;
    o.spec[3][0] = 0.1;
    ASSERT_TRUE(removeFrame(o, frame));
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(o.spec.size(), 7u);
    for (const auto& f : o.spec)
        EXPECT_NE(f[0], 0.1);
    frame = 0;
    ASSERT_TRUE(removeFrame(o, frame));
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(framePos(2, 7), 0.333);
    EXPECT_EQ(framePos(0, 1), 0);
    EXPECT_EQ(clampFrame(o, 40), 5);
}

ResynthResult measured(size_t frames, double harm = 0.93, double dur = 1.23456) {
    ResynthResult r;
    r.ok = true;
    r.f0 = 233.08;
    r.midi = 58;
    r.harm = harm;
    r.dur = dur;
    r.frames.assign(frames, SpecFrame{});
    for (size_t j = 0; j < frames; ++j)
        r.frames[j][0] = 1.0 / double(j + 1);
    return r;
}

TEST(AddPhysEdit, ResynthFillsTheFramesAndRoutesTheSweepToAFreeSlot) {
    Patch p;
    Osc& o = p.osc[2];
    o.pos = 0.4, o.astretch = 0.02, o.atilt = 3, o.aodd = 0.5, o.adamp = 0.3;
    p.mods[0] = ModSlot{"lfo1", "pitch", 0.1, "lin", {}};
    const std::string msg = applyResynth(p, 2, measured(8), true, "cello");
    EXPECT_EQ(
        msg, "\u201ccello\u201d: pitch \u2248 233.1 Hz (A#3), 8 frames, 93% of the energy sits on harmonics. "
             "MSEG now sweeps the frames over 1.24 s, like the original.");
    EXPECT_EQ(o.spec.size(), 8u);
    EXPECT_DOUBLE_EQ(o.spec[3][0], 0.25);
    EXPECT_EQ(o.pos, 0);
    EXPECT_EQ(o.astretch, 0);
    EXPECT_EQ(o.atilt, 0);
    EXPECT_EQ(o.aodd, 0);
    EXPECT_EQ(o.adamp, 0.3); // damping is the player's choice, not the sample's
    EXPECT_EQ(p.mods[0].src, "lfo1");
    EXPECT_EQ(p.mods[1], (ModSlot{"mseg", "wtpos", 1, "lin", {}}));
    ASSERT_EQ(p.mseg.pts.size(), 2u);
    EXPECT_EQ(p.mseg.pts[0].d, 0);
    EXPECT_EQ(p.mseg.pts[0].v, 0);
    EXPECT_DOUBLE_EQ(p.mseg.pts[1].d, 1.235);
    EXPECT_EQ(p.mseg.pts[1].v, 1);
    EXPECT_EQ(p.mseg.sus, 1);
    EXPECT_EQ(p.mseg.loop, 0);
}

TEST(AddPhysEdit, ResynthSweepRules) {
    // The MSEG already drives the cutoff: it is left alone and the message says so.
    Patch busy;
    busy.mods[4] = ModSlot{"mseg", "cutoff", 0.5, "lin", {}};
    const Mseg before = busy.mseg;
    const std::string msg = applyResynth(busy, 0, measured(8), true, "x");
    EXPECT_NE(msg.find(" MSEG is already used elsewhere, so the frame sweep was not routed."),
              std::string::npos);
    EXPECT_EQ(busy.mseg, before);
    EXPECT_EQ(busy.mods[0].src, "none");

    // A slot already sending the MSEG to the position is the one used.
    Patch routed;
    routed.mods[0] = ModSlot{"lfo1", "pitch", 0.1, "lin", {}};
    routed.mods[6] = ModSlot{"mseg", "wtpos", 0.3, "exp", {}};
    applyResynth(routed, 0, measured(4, 0.9, 0.01), true, "x");
    EXPECT_EQ(routed.mods[6], (ModSlot{"mseg", "wtpos", 1, "lin", {}}));
    EXPECT_EQ(routed.mods[1].src, "none");
    EXPECT_DOUBLE_EQ(routed.mseg.pts[1].d, 0.05); // at least 50 ms

    // No free slot: nothing is routed and nothing said about it.
    Patch full;
    for (auto& s : full.mods)
        s = ModSlot{"lfo2", "pan", 0.1, "lin", {}};
    const Mseg fullBefore = full.mseg;
    EXPECT_EQ(applyResynth(full, 0, measured(8), true, "x").find("MSEG"), std::string::npos);
    EXPECT_EQ(full.mseg, fullBefore);

    // One frame, or the sweep unchecked: no routing; a low harmonic share is called a sketch.
    Patch one;
    const std::string single = applyResynth(one, 0, measured(1, 0.4), true, "bell");
    EXPECT_NE(single.find("), 1 frame, 40% of the energy sits on harmonics. That is low:"),
              std::string::npos);
    EXPECT_EQ(single.find("MSEG"), std::string::npos);
    EXPECT_EQ(one.mods[0].src, "none");
    Patch off;
    applyResynth(off, 0, measured(8), false, "x");
    EXPECT_EQ(off.mods[0].src, "none");
}

} // namespace add_phys_edit_test
} // namespace sv
