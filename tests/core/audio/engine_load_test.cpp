// Render-load figures, the patch cost estimate and the load line.
#include "core/audio/engine_load.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace engine_load_test {

TEST(RenderLoad, AveragesBusyTimeOverBufferTimeAndCountsLateBuffers) {
    RenderLoad load;
    // Arguments are busy time, buffer length and whether the device ran dry.
    load.record(0.001, 0.004, false);
    load.record(0.003, 0.004, false);
    load.record(0.005, 0.004, false); // took longer than it lasts
    load.record(0.001, 0.004, true);  // the device ran dry
    // take() returns the figures for everything recorded and starts a new count. Average = total
    // busy / total length = 0.010 / 0.016 = 0.625. Peak is the worst single ratio, 0.005 / 0.004 =
    // 1.25. Late counts both the overlong buffer and the dry one: 2 of 4 = 0.5.
    const LoadFigures f = load.take();
    EXPECT_EQ(f.blocks, 4);
    EXPECT_NEAR(f.average, 0.010 / 0.016, 1e-6);
    EXPECT_NEAR(f.peak, 1.25, 1e-4);
    EXPECT_DOUBLE_EQ(f.late, 0.5);
    // A negative duration is not recorded, so the next take() shows no blocks.
    load.record(0.002, -1, false); // a broken duration is ignored
    EXPECT_EQ(load.take().blocks, 0);
}

// Switches off every oscillator, then fills the first slots with the given ones in order and sets
// the filter type.
Patch withOscs(std::initializer_list<Osc> oscs, std::string filter = "lowpass") {
    Patch p;
    for (Osc& o : p.osc) o.on = false;
    int i = 0;
    for (const Osc& o : oscs) p.osc[i++] = o;
    p.filter.type = std::move(filter);
    return p;
}

// An oscillator that is switched on, with the given wave and unison count.
Osc osc(std::string wave, int uni = 1) {
    Osc o;
    o.on = true;
    o.wave = std::move(wave);
    o.uni = uni;
    return o;
}

TEST(EngineLoad, PatchCostFollowsOscillatorsFilterAndRing) {
    Osc gran = osc("smp");
    gran.gdens = 40;
    gran.gsize = 0.1;
    Osc sample = osc("smp", 2);
    sample.smode = "sample";
    Osc bow = osc("phys", 7);
    bow.pmodel = "bar";
    Osc lofm = osc("fmx", 2);
    lofm.fmx = Json{{"hq", false}};
    struct Case {
        Patch p;
        double cost;
    } cases[] = {
        {withOscs({}), 1.8},
        {withOscs({osc("sawtooth", 3), osc("square")}), 1 + 3 + 1 + 0.8},
        {withOscs({osc("va", 5)}, "ladder"), 1 + 8 + 3},
        {withOscs({osc("wt", 2), osc("pd")}, "svf"), 1 + 4 + 3 + 2.5},
        {withOscs({osc("fm", 3), osc("noise", 7)}, "comb"), 1 + 6 + 0.5 + 3},
        {withOscs({gran, sample}), 1 + 13 + 1.2 + 0.8},
        {withOscs({bow, osc("add"), osc("wc"), osc("chip", 3)}), 1 + 10 + 4 + 4 + 1 + 0.8},
        {withOscs({lofm, osc("fmx")}, "formant"), 1 + 6 + 5 + 2.5},
    };
    // The empty patch costs 1.8, which is the base 1 plus 0.8 for the default lowpass, as the
    // second case's 1 + 3 + 1 + 0.8 shows.
    for (const auto& c : cases) EXPECT_NEAR(dspPatchCost(c.p), c.cost, 1e-9);
    Patch ring = withOscs({osc("sine"), osc("sine")});
    ring.ring.mode = "am";
    // Ring mode "am" adds 0.3 to the cost of two sines and the lowpass.
    EXPECT_NEAR(dspPatchCost(ring), 1 + 2 + 0.8 + 0.3, 1e-9);
    Patch off = ring;
    off.osc[1].on = false;
    // Switching the second oscillator off removes its 1 but keeps the ring mode's 0.3.
    EXPECT_NEAR(dspPatchCost(off), 1 + 1 + 0.8 + 0.3, 1e-9);
}

TEST(EngineLoad, LinePrefersTheMeasurement) {
    const LoadEstimate est{84, 3};
    // With no measurement the line shows the estimate, and the per-note cost of 12.5 is rounded to
    // 13.
    EXPECT_EQ(engineLoadLine(est, std::nullopt, 12.5),
              "3 voices \u00b7 \u224820% (estimate) \u00b7 this patch \u2248 13 units per note");
    LoadFigures f;
    f.average = 0.374;
    f.blocks = 10;
    // With figures given, the measured average (0.374 → 37%) replaces the estimate, and 4.4 is
    // rounded to 4.
    EXPECT_EQ(engineLoadLine(est, f, 4.4), "3 voices \u00b7 measured 37% \u00b7 this patch \u2248 4 units per note");
}

} // namespace engine_load_test
} // namespace sv
