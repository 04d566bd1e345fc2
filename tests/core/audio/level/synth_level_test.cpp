// The post gain and the flush gate by offline render: a rise takes about a second, a fall is
// immediate, the gate closes within 15 ms and fades in over 120 ms.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/level/synth_level.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace {

constexpr double SR = 48000;

struct Rig {
    OfflineContext ctx{1, int64_t(4 * SR), SR};
    SynthLevel level{ctx};
    Rig() {
        auto one = ctx.make<ConstantSourceNode>(1.0f);
        one->connect(level.input());
        level.output().connect(ctx.destination());
        one->start(0);
    }
    void until(double t) { ctx.renderUntil(int64_t(t * SR)); }
    double at(double t) const { return ctx.result().channel(0)[int64_t(t * SR)]; }
};

TEST(SynthLevel, RaisingTheTrimTakesAboutASecondLoweringIsImmediate) {
    Rig r;
    r.until(0.5);
    double t0 = r.ctx.currentTime();
    r.level.setTrim(12);
    const double up = dbToGain(12);
    r.until(2.0);
    // Time constant 0.35 s: 25% of the way after 0.1 s, 94% after 1 s.
    EXPECT_LT(r.at(t0 + 0.1), 1 + 0.3 * (up - 1));
    EXPECT_GT(r.at(t0 + 1.0), 1 + 0.9 * (up - 1));
    EXPECT_NEAR(r.at(1.99), up, 0.02 * up);

    t0 = r.ctx.currentTime();
    r.level.setTrim(0);
    r.until(3.0);
    // Time constant 0.05 s: within 1% of the way after 0.25 s.
    EXPECT_NEAR(r.at(t0 + 0.25), 1, 0.01 * (up - 1));

    // A small rise (within 1.12x) follows at the quick pace too.
    t0 = r.ctx.currentTime();
    r.level.setTrim(0.9);
    r.until(3.4);
    EXPECT_NEAR(r.at(t0 + 0.25), dbToGain(0.9), 0.01);

    // Not smooth: at once.
    t0 = r.ctx.currentTime();
    r.level.setNormG(2, false);
    r.until(3.6);
    EXPECT_NEAR(r.at(t0 + 0.001), 2 * dbToGain(0.9), 1e-4);
}

TEST(SynthLevel, TrimIsHeldToItsRangeAndBadGainsMeanNone) {
    Rig r;
    r.level.setTrim(40);
    EXPECT_EQ(r.level.trim(), TRIM_MAX);
    r.level.setTrim(-100);
    EXPECT_EQ(r.level.trim(), TRIM_MIN);
    r.level.setNormG(std::nan(""));
    EXPECT_EQ(r.level.normG(), 1);
    r.level.setNormG(-2);
    EXPECT_EQ(r.level.normG(), 1);
}

TEST(SynthLevel, GateClosesWithinFifteenMillisecondsAndFadesIn) {
    Rig r;
    r.until(0.5);
    double t0 = r.ctx.currentTime();
    r.level.gateClose();
    r.until(0.6);
    EXPECT_NEAR(r.at(t0 + FLUSH_TIME / 2), 0.5, 0.01);
    EXPECT_EQ(r.at(t0 + FLUSH_TIME + 0.001), 0);
    t0 = r.ctx.currentTime();
    r.level.gateOpen();
    r.until(1.0);
    EXPECT_EQ(r.at(t0 + 0.004), 0);
    EXPECT_NEAR(r.at(t0 + FADE_DELAY + FADE_TIME / 2), 0.5, 0.01);
    EXPECT_NEAR(r.at(t0 + FADE_DELAY + FADE_TIME + 0.001), 1, 1e-6);
}

} // namespace
} // namespace sv
