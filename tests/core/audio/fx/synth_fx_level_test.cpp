// The post gain and the flush gate at the end of a synth's chain, by offline render: a rise takes
// about a second, a fall is immediate, the gate closes within 15 ms and fades in over 120 ms.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/fx/synth_fx.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace synth_fx_level_test {

constexpr double SR = 48000;

// A steady 1 through an idle chain, so the output is the product of the two gains.
struct Rig {
    OfflineContext ctx{1, int64_t(4 * SR), SR};
    Rng rng{1};
    SynthFx fx{ctx, rng};
    Patch patch;
    Rig() {
        fx.apply(patch);
        auto one = ctx.make<ConstantSourceNode>(1.0f);
        one->connect(fx.input());
        fx.output().connect(ctx.destination());
        one->start(0);
    }
    void trim(double db) {
        patch.trim = db;
        fx.apply(patch);
    }
    void until(double t) { ctx.renderUntil(int64_t(t * SR)); }
    double at(double t) const { return ctx.result().channel(0)[int64_t(t * SR)]; }
};

TEST(SynthFx, RaisingTheTrimTakesAboutASecondLoweringIsImmediate) {
    Rig r;
    r.until(0.5);
    ASSERT_NEAR(r.at(0.4), 1, 1e-6);
    double t0 = r.ctx.currentTime();
    r.trim(12);
    const double up = dbToGain(12);
    r.until(2.0);
    // Time constant 0.35 s: 25% of the way after 0.1 s, 94% after 1 s.
    EXPECT_LT(r.at(t0 + 0.1), 1 + 0.3 * (up - 1));
    EXPECT_GT(r.at(t0 + 1.0), 1 + 0.9 * (up - 1));
    EXPECT_NEAR(r.at(1.99), up, 0.02 * up);

    t0 = r.ctx.currentTime();
    r.trim(0);
    r.until(3.0);
    // Time constant 0.05 s: within 1% of the way after 0.25 s.
    EXPECT_NEAR(r.at(t0 + 0.25), 1, 0.01 * (up - 1));

    // A small rise (within 1.12x) follows at the quick pace too.
    t0 = r.ctx.currentTime();
    r.trim(0.9);
    r.until(3.4);
    EXPECT_NEAR(r.at(t0 + 0.25), dbToGain(0.9), 0.01);

    // Not smooth: at once.
    t0 = r.ctx.currentTime();
    r.fx.setNormGain(2, false);
    r.until(3.6);
    EXPECT_NEAR(r.at(t0 + 0.001), 2 * dbToGain(0.9), 1e-4);
}

TEST(SynthFx, TrimIsHeldToItsRangeAndBadGainsMeanNone) {
    Rig r;
    r.trim(40);
    EXPECT_DOUBLE_EQ(r.fx.postGainTarget(), dbToGain(TRIM_MAX));
    r.trim(-100);
    EXPECT_DOUBLE_EQ(r.fx.postGainTarget(), dbToGain(TRIM_MIN));
    r.trim(0);
    for (double bad : {std::nan(""), -2.0, double(INFINITY)}) {
        r.fx.setNormGain(3);
        r.fx.setNormGain(bad);
        EXPECT_EQ(r.fx.postGainTarget(), 1) << bad;
    }
}

TEST(SynthFx, GateClosesWithinFifteenMillisecondsAndFadesIn) {
    Rig r;
    r.until(0.5);
    double t0 = r.ctx.currentTime();
    r.fx.gateClose();
    r.until(0.6);
    EXPECT_NEAR(r.at(t0 + FLUSH_TIME / 2), 0.5, 0.01);
    EXPECT_EQ(r.at(t0 + FLUSH_TIME + 0.001), 0);
    t0 = r.ctx.currentTime();
    r.fx.gateOpen();
    r.until(1.0);
    EXPECT_EQ(r.at(t0 + 0.004), 0);
    EXPECT_NEAR(r.at(t0 + FADE_DELAY + FADE_TIME / 2), 0.5, 0.01);
    EXPECT_NEAR(r.at(t0 + FADE_DELAY + FADE_TIME + 0.001), 1, 1e-6);
}

// The gate follows the post gain: a shut gate silences any trim, and opening it brings back
// the post gain as set meanwhile.
TEST(SynthFx, GateComesAfterThePostGain) {
    Rig r;
    r.until(0.2);
    r.fx.gateClose();
    r.until(0.3);
    r.trim(-6);
    r.fx.setNormGain(4, false);
    r.until(0.5);
    EXPECT_EQ(r.at(0.45), 0);
    r.fx.gateOpen();
    r.until(1.0);
    EXPECT_NEAR(r.at(0.9), 4 * dbToGain(-6), 1e-3);
}

// Opening a gate that was never shut dips it rather than jumping to 0.
TEST(SynthFx, OpeningAnOpenGateDipsSmoothly) {
    Rig r;
    r.until(0.2);
    const double t0 = r.ctx.currentTime();
    r.fx.gateOpen();
    r.until(0.5);
    EXPECT_NEAR(r.at(t0 + FADE_DELAY / 2), 0.5, 0.05);
    EXPECT_NEAR(r.at(t0 + FADE_DELAY), 0, 0.01);
    EXPECT_NEAR(r.at(t0 + FADE_DELAY + FADE_TIME + 0.001), 1, 1e-6);
}

} // namespace synth_fx_level_test
} // namespace sv
