// Baking FM Lab patches into wavetables: settle time, sweep ends, frames measured from offline
// renders, the inharmonic share, the saved table and its texts; and the Synthesis tab's summary.
#include "core/audio/wavetable/wt_tables.hpp"
#include "core/instruments/fmlab/fml_bake.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "core/instruments/fmlab/fmx_summary.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sv {
namespace fml_bake_test {

// Returns the preset's patch by reference. A missing name is recorded as a test failure by the
// EXPECT.
const Json& preset(const char* name) {
    const FmlPreset* p = findFmlPreset(name);
    EXPECT_NE(p, nullptr) << name;
    return p->patch;
}

// The magnitude of harmonic k, taken from the frame's real and imaginary parts.
double harmonic(const WtFrame& f, int k) {
    return std::hypot(f.re[size_t(k)], f.im[size_t(k)]);
}

// The settle times follow 0.002 + 0.7 × the decay of the heard operators, held between 0.15 s and
// 1.5 s. Classic 2-op gives 0.002 + 0.56 = 0.562 s. A 0.05 s decay gives 0.037 s, which is raised
// to 0.15 s.
TEST(FmlBake, SettleTimeAndSweepEnds) {
    // The default patch with every operator's output level set to zero, so nothing sounds.
    Json quiet = fmxNorm(Json());
    for (auto& o : quiet["ops"])
        o["l"] = 0;
    const struct {
        Json patch;
        double settle;
    } settles[] = {
        {preset("Classic 2-op"), 0.002 + 0.7 * 0.8}, // only operator 1 is heard
        {preset("Bell cascade"), 1.5},               // 0.002 + 0.7 × 7 s, held to 1.5 s
        {quiet, 0.15},                               // nothing heard
        {fmxNorm(Json::parse(R"({"ops":[{"r":1,"l":0.9,"a":0.01,"d":0.05}]})")), 0.15},
    };
    for (const auto& c : settles)
        EXPECT_NEAR(fmlBakeSettle(c.patch), c.settle, 1e-12);

    // The top index of each sweep. idx1 keeps the patch index but never below 0.05. idx2 doubles
    // it and holds it within 0.5 to 16, so 0.1 gives 0.5 and 12 gives 16. warp is always 3.
    const struct {
        const char* sweep;
        double index, max;
    } maxima[] = {
        {"idx1", 1, 1},     {"idx1", 0.01, 0.05}, {"idx2", 1, 2},
        {"idx2", 0.1, 0.5}, {"idx2", 12, 16},     {"warp", 3, 3},
    };
    for (const auto& c : maxima)
        EXPECT_EQ(fmlBakeMaxIndex(fmxNorm(Json{{"index", c.index}}), c.sweep), c.max)
            << c.sweep << " " << c.index;

    // idx2 runs frames 0 to 15 from index 0 to twice 1.5. idx1 follows index × (frame/15)^1.5, so
    // frame 5 gives 1.5 × (1/3)^1.5 ≈ 0.289. warp goes from 0.5 to 2. Each sweep leaves the other
    // field as it was.
    const Json p = fmxNorm(Json{{"index", 1.5}, {"warp", 1.2}});
    EXPECT_EQ(fmlBakeFramePatch(p, "idx2", 0)["index"].get<double>(), 0);
    EXPECT_NEAR(fmlBakeFramePatch(p, "idx2", 15)["index"].get<double>(), 3, 1e-12);
    EXPECT_NEAR(fmlBakeFramePatch(p, "idx1", 5)["index"].get<double>(), 1.5 * std::pow(1.0 / 3, 1.5), 1e-12);
    EXPECT_EQ(fmlBakeFramePatch(p, "idx1", 5)["warp"].get<double>(), 1.2);
    EXPECT_NEAR(fmlBakeFramePatch(p, "warp", 0)["warp"].get<double>(), 0.5, 1e-12);
    EXPECT_NEAR(fmlBakeFramePatch(p, "warp", 15)["warp"].get<double>(), 2, 1e-12);
    EXPECT_EQ(fmlBakeFramePatch(p, "warp", 15)["index"].get<double>(), 1.5);
}

TEST(FmlBake, AveragedCycleAndTheShareThatDoesNotRepeat) {
    const int period = 64, cycles = 16;
    // The 10 extra samples let a start offset of 10 still cover 16 full periods: 10 + 1024 ≤ 1034.
    std::vector<float> x(size_t(period * cycles + 10));
    const auto fill = [&](double perPeriod) {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * perPeriod * double(i) / period));
    };
    fill(3); // repeats every period
    // Averages cycles periods starting at sample 10. The sampled point period / 12 = 5 must match
    // the signal at 10 + 5.
    FmlCycle c = fmlAverageCycle(x.data(), 10, period, cycles);
    EXPECT_LT(c.inharmonic, 1e-6);
    EXPECT_NEAR(c.peak, 1, 1e-3);
    EXPECT_NEAR(c.cycle[size_t(period / 12)],
                std::sin(2 * std::numbers::pi * 3 * (10 + period / 12) / period), 1e-5);
    fill(1.5); // repeats every second period: averaging cancels it
    // A sine at 1.5 cycles per period flips sign from one period to the next, so 16 averaged
    // periods cancel, and nearly all of the energy counts as not repeating.
    c = fmlAverageCycle(x.data(), 0, period, cycles);
    EXPECT_GT(c.inharmonic, 0.99);
    std::fill(x.begin(), x.end(), 0.0f);
    // Silence must report exactly 0 for both the inharmonic share and the peak.
    c = fmlAverageCycle(x.data(), 0, period, cycles);
    EXPECT_EQ(c.inharmonic, 0);
    EXPECT_EQ(c.peak, 0);
}

// Classic 2-op swept over idx2 runs from index 0 to 2. Frame 0 is a plain sine, with harmonics 2
// to 8 each below 1 % of the fundamental. The last frame carries the third harmonic above 10 % of
// the first, while the even harmonics stay near zero.
TEST(FmlBake, IndexSweepGoesFromSineToOddHarmonics) {
    // Carrier 1 and modulator 2: the sidebands sit at 1, 3, 5... times the note.
    auto baked = fmlBake(preset("Classic 2-op"), "idx2");
    ASSERT_TRUE(baked) << baked.error();
    const FmlBaked& b = baked.value();
    ASSERT_EQ(b.frames.size(), 16u);
    EXPECT_EQ(b.maxIndex, 2);
    EXPECT_LT(b.inharmonic, FML_BAKE_INHARMONIC);
    EXPECT_GT(b.peak, 0.05);
    const WtFrame& first = b.frames.front();
    ASSERT_GT(harmonic(first, 1), 0.05);
    for (int k = 2; k <= 8; ++k)
        EXPECT_LT(harmonic(first, k), 0.01 * harmonic(first, 1)) << k;
    const WtFrame& last = b.frames.back();
    EXPECT_GT(harmonic(last, 3), 0.1 * harmonic(last, 1));
    for (int k : {2, 4, 6})
        EXPECT_LT(harmonic(last, k), 0.02 * (harmonic(last, 1) + harmonic(last, 3))) << k;
    // Brightness grows along the sweep.
    const auto upper = [](const WtFrame& f) {
        double e = 0;
        for (int k = 2; k <= WT_H; ++k)
            e += harmonic(f, k) * harmonic(f, k);
        return e;
    };
    EXPECT_LT(upper(b.frames[4]), upper(b.frames[10]));
    EXPECT_LT(upper(b.frames[10]), upper(b.frames[15]));
}

TEST(FmlBake, NonWholeRatiosReportTheirInharmonicShare) {
    // Ring of six must bake above the inharmonic threshold, and the save message must then append
    // the "About N%" warning.
    auto baked = fmlBake(preset("Ring of six"), "idx1");
    ASSERT_TRUE(baked) << baked.error();
    EXPECT_GT(baked.value().inharmonic, FML_BAKE_INHARMONIC);
    auto store = Store::inMemory();
    Library lib(*store);
    const FmlBakeSaved s = fmlBakeSave(lib, baked.value(), "", "Ring of six");
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_NE(s.message.find(" About "), std::string::npos) << s.message;
    EXPECT_NE(
        s.message.find("% of this sound is inharmonic (non-integer ratios, fixed-frequency operators or "
                       "detune), which one repeating cycle cannot hold, so the table is an approximation: "
                       "bells and clangs lose their shimmer."),
        std::string::npos);
    // Saving registers the table among the user wavetables, which findUserWt reads. Clearing them
    // keeps later tests from seeing it.
    setUserWavetables({});
}

// The same library takes every case in order, and the second case relies on this: "Classic 2-op"
// is already taken, so it gets " 2". A typed name is trimmed and used without the "FM · " prefix,
// and with no names at all the table is "FM · Lab sound". A share of 0.05 adds no warning, while
// 0.234 prints as 23 %. Both idx sweeps print "index 0 → maxIndex".
TEST(FmlBake, SavedTablesAndTheirTexts) {
    auto store = Store::inMemory();
    Library lib(*store);
    FmlBaked b;
    b.frames.resize(16);
    b.frames[0].im[1] = 0.5;
    b.peak = 0.4;
    b.maxIndex = 2;
    b.sweep = "idx2";
    const struct {
        const char* sweep;
        double inharmonic;
        const char* typed;
        const char* patchName;
        const char* name;
        const char* message;
    } cases[] = {
        {"idx2", 0, "", "Classic 2-op", "FM \u00B7 Classic 2-op",
         "Saved as wavetable \u201C\u2605 FM \u00B7 Classic 2-op\u201D (index 0 \u2192 2 across 16 frames)."},
        {"idx2", 0.05, "", "Classic 2-op", "FM \u00B7 Classic 2-op 2",
         "Saved as wavetable \u201C\u2605 FM \u00B7 Classic 2-op 2\u201D (index 0 \u2192 2 across 16 "
         "frames)."},
        {"warp", 0, "  Glass  ", "", "Glass",
         "Saved as wavetable \u201C\u2605 Glass\u201D (ratio warp 0.5 \u2192 2 across 16 frames)."},
        {"idx1", 0.234, "", "", "FM \u00B7 Lab sound",
         "Saved as wavetable \u201C\u2605 FM \u00B7 Lab sound\u201D (index 0 \u2192 2 across 16 frames). "
         "About "
         "23% of this sound is inharmonic (non-integer ratios, fixed-frequency operators or detune), which "
         "one "
         "repeating cycle cannot hold, so the table is an approximation: bells and clangs lose their "
         "shimmer."},
    };
    for (const auto& c : cases) {
        b.sweep = c.sweep;
        b.inharmonic = c.inharmonic;
        const FmlBakeSaved s = fmlBakeSave(lib, b, c.typed, c.patchName);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.message, c.message);
        EXPECT_TRUE(lib.has("wt", c.name));
    }
    // The saved table can be read back by name with its frames intact.
    const auto found = findUserWt("Glass");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->frames.size(), 16u);
    EXPECT_EQ(found->frames[0].im[1], 0.5);
    EXPECT_EQ(
        fmlBakeUseMessage("Glass"),
        "OSC 1 of the synth now plays \u201C\u2605 Glass\u201D. Sweep Position (or modulate \u201CWavetable "
        "position\u201D) to move through the index sweep.");
    setUserWavetables({});
}

// A silent patch bakes without error but with a peak below 1e-4, so saving is refused and the
// library stays empty. An unknown sweep is rejected earlier, by fmlBake itself.
TEST(FmlBake, SilenceAndFailuresStoreNothing) {
    auto store = Store::inMemory();
    Library lib(*store);
    Json quiet = fmxNorm(Json());
    for (auto& o : quiet["ops"])
        o["l"] = 0;
    auto baked = fmlBake(quiet, "idx2");
    ASSERT_TRUE(baked) << baked.error();
    EXPECT_LT(baked.value().peak, 1e-4);
    const FmlBakeSaved s = fmlBakeSave(lib, baked.value(), "Nothing", "quiet");
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, "Nothing came out: does any operator have an Out level?");
    EXPECT_TRUE(lib.list("wt").empty());
    const auto bad = fmlBake(preset("Classic 2-op"), "pitch");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "unknown sweep \"pitch\"");
}

TEST(FmxSummary, DescribesThePatchAndMapsTheIndexSlider) {
    // With hq off, the summary drops "2× oversampled".
    Json noHq = preset("Through-zero growl");
    noHq["hq"] = false;
    const struct {
        Json patch;
        const char* text;
    } cases[] = {
        {fmxNorm(Json()), "6 operators \u00B7 1 heard (1) \u00B7 1 modulation link \u00B7 Phase (DX-style) "
                          "\u00B7 2\u00D7 oversampled"},
        {preset("Ring of six"),
         "6 operators \u00B7 6 heard (1, 2, 3, 4, 5, 6) \u00B7 6 modulation links \u00B7 "
         "Phase (DX-style) \u00B7 2\u00D7 oversampled"},
        {noHq, "6 operators \u00B7 1 heard (1) \u00B7 2 modulation links \u00B7 Through-zero FM"},
        {fmxNorm(Json::parse(R"({"ops":[{"l":0}],"m":[],"mode":1})")),
         "6 operators \u00B7 0 heard \u00B7 0 modulation links \u00B7 Linear FM \u00B7 2\u00D7 oversampled"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmxSummary(c.patch), c.text);
    // The slider maps 0 to 1 geometrically onto 0.01 to 16: 0.01 × 1600^0.5 = 0.4. Positions above
    // 1 stay at 16. fmxIndexPos inverts the mapping within 1e-3, and an index of 0 maps to
    // position 0.
    EXPECT_EQ(fmxIndexAt(0), 0.01);
    EXPECT_EQ(fmxIndexAt(1), 16);
    EXPECT_EQ(fmxIndexAt(0.5), 0.4);
    EXPECT_EQ(fmxIndexAt(2), 16);
    for (double v : {0.01, 0.4, 1.0, 2.5, 16.0})
        EXPECT_NEAR(fmxIndexAt(fmxIndexPos(v)), v, 1e-3);
    EXPECT_EQ(fmxIndexPos(0), 0);
}

} // namespace fml_bake_test
} // namespace sv
