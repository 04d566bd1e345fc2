// The MSEG schedule on a parameter: stages, sustain hold, loops with and without a sustain point,
// and the release.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/synth/modulation.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace {

// 128-frame quanta of 0.1 s: a release lands exactly on a quantum boundary.
constexpr double RATE = 1280;

Mseg mseg(std::vector<std::pair<double, double>> pts, int sus, int loop) {
    Mseg m;
    m.pts.clear();
    for (auto [d, v] : pts) m.pts.push_back({d, v, {}});
    m.sus = sus;
    m.loop = loop;
    return m;
}

// The MSEG started at 0 (and released at `off` when given), sampled over `seconds`.
AudioBuffer render(const Mseg& m, double seconds, std::optional<double> off = std::nullopt, double rate = RATE) {
    OfflineContext ctx(1, static_cast<int64_t>(seconds * rate), rate);
    auto src = ctx.make<ConstantSourceNode>(0.0f);
    msegStart(src->offset, m, 0);
    src->connect(ctx.destination());
    src->start(0);
    if (off) {
        ctx.renderUntil(static_cast<int64_t>(*off * rate));
        msegRelease(src->offset, m, *off);
    }
    return ctx.render();
}

// The value at t, interpolated between frames.
double at(const AudioBuffer& b, double t, double rate = RATE) {
    const double x = t * rate;
    const auto i = static_cast<int64_t>(x);
    const double f = x - static_cast<double>(i);
    return b.channel(0)[i] * (1 - f) + b.channel(0)[i + 1] * f;
}

TEST(Mseg, LoopWithoutSustainRepeatsForAboutAMinuteThenRests) {
    // Stage times 0.5 and 0.002 (the shortest stage) plus the 0.5 ms gap: 0.5025 s, 120 times.
    const Mseg m = mseg({{0, 0}, {0.5, 1}, {0.001, 0}}, -1, 1);
    const AudioBuffer b = render(m, 62);
    const double per = 0.5025;
    for (int k : {0, 1, 57, 119}) EXPECT_NEAR(at(b, k * per + 0.25), 0.5, 0.002) << "cycle " << k;
    EXPECT_NEAR(at(b, 120 * per + 0.25), 0, 1e-6);
    EXPECT_NEAR(at(b, 61.5), 0, 1e-6);
}

TEST(Mseg, SustainPointHoldsUntilReleaseThenRunsTheRest) {
    const Mseg swell = mseg({{0, 0}, {1.5, 1}, {0.5, 0.8}, {1.5, 0}}, 2, 0);
    const AudioBuffer held = render(swell, 6);
    EXPECT_NEAR(at(held, 0.75), 0.5, 0.002);
    EXPECT_NEAR(at(held, 1.75), 0.9, 0.002);
    EXPECT_NEAR(at(held, 5.5), 0.8, 1e-6); // held at the sustain point
    const AudioBuffer released = render(swell, 6, 3.0);
    EXPECT_NEAR(at(released, 3.75), 0.4, 0.002);
    EXPECT_NEAR(at(released, 5.0), 0, 1e-6);
    // Released during the attack: the release starts from where the level is.
    const AudioBuffer early = render(swell, 4, 0.7);
    EXPECT_NEAR(at(early, 0.7 + 0.75), 0.7 / 1.5 / 2, 0.003);
}

TEST(Mseg, LoopWithSustainCyclesUpToTheSustainPointWhileHeld) {
    const Mseg m = mseg({{0, 0}, {0.1, 1}, {0.1, 0.5}, {0.2, 0}}, 2, 1);
    const AudioBuffer b = render(m, 3, 2.0);
    const double per = 0.2005;
    for (int k : {0, 3, 8}) {
        EXPECT_NEAR(at(b, k * per + 0.05), 0.5, 0.01) << "cycle " << k;
        EXPECT_NEAR(at(b, k * per + 0.15), 0.75, 0.01) << "cycle " << k;
    }
    EXPECT_NEAR(at(b, 2.5), 0, 1e-6); // released at 2 s: down to 0 within 0.2 s
}

TEST(Mseg, SustainAtTheFirstPointHoldsItsLevelAndZeroStagesStillRamp) {
    const Mseg first = mseg({{0, 0.3}, {0.5, 1}, {0.5, 0}}, 0, 1);
    const AudioBuffer b = render(first, 2, 1.0);
    EXPECT_NEAR(at(b, 0.9), 0.3, 1e-6);
    EXPECT_NEAR(at(b, 1.25), 0.65, 0.003);
    const Mseg zero = mseg({{0, 0}, {0, 1}}, -1, 0);
    const AudioBuffer z = render(zero, 0.01, std::nullopt, 48000);
    EXPECT_NEAR(at(z, 0.0005, 48000), 0.25, 0.01); // a 2 ms ramp, not a jump
    EXPECT_NEAR(at(z, 0.005, 48000), 1, 1e-6);
}

} // namespace
} // namespace sv
