// Automation values at given times for every method, event ordering, cancel and hold.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace sv {
namespace automation_test {

// At 1000 frames a second, frame n is time n ms, so 0.1 s is frame 100.
constexpr double RATE = 1000; // 1 ms per frame keeps the expected values readable

// Renders a ConstantSource whose offset is automated by `setup` and answers the samples.
AudioBuffer renderOffset(const std::function<void(AudioParam&)>& setup, double seconds = 1) {
    // One channel, seconds × RATE frames: 1000 frames by default.
    OfflineContext ctx(1, static_cast<int64_t>(seconds * RATE), RATE);
    // The offset starts at 0, so frames before the first event read 0.
    auto src = ctx.make<ConstantSourceNode>(0.0f);
    setup(src->offset);
    src->connect(ctx.destination());
    src->start(0);
    return ctx.render();
}

// One named schedule and the values expected at chosen frames after rendering it.
struct Case {
    const char* name;
    std::function<void(AudioParam&)> setup;
    std::vector<std::pair<int, double>> expect; // frame -> value
};

TEST(Automation, ValuesAtTimesForEveryMethod) {
    // For setTarget, the value is 1/e of the way from the start to the target after one time
    // constant, and 1/e² after two.
    const double e = std::exp(1.0);
    const std::vector<Case> cases = {
        {"setValue", [](AudioParam& p) { p.setValueAtTime(0.5f, 0.1); },
         {{0, 0}, {99, 0}, {100, 0.5}, {999, 0.5}}},
        {"linear from previous event",
         [](AudioParam& p) {
             p.setValueAtTime(1, 0.1);
             // From 1 at 0.1 s to 3 at 0.3 s: frame 250 is three quarters of the way, giving 1 +
             // 0.75 × 2 = 2.5.
             p.linearRampToValueAtTime(3, 0.3);
         },
         {{100, 1}, {200, 2}, {250, 2.5}, {300, 3}, {900, 3}}},
        {"exponential", [](AudioParam& p) {
             p.setValueAtTime(1, 0);
             // The value grows by the same factor in equal times: 1 × 100^(t/0.2). So t = 0.1
             // gives 10 and t = 0.15 gives 10^1.5.
             p.exponentialRampToValueAtTime(100, 0.2);
         },
         {{0, 1}, {100, 10}, {150, std::pow(10.0, 1.5)}, {200, 100}}},
        {"exponential touching zero holds then jumps", [](AudioParam& p) {
             p.setValueAtTime(0, 0);
             // An exponential ramp cannot start from 0. The value stays 0 until the ramp's end
             // time, then jumps to 1.
             p.exponentialRampToValueAtTime(1, 0.2);
         },
         {{0, 0}, {199, 0}, {200, 1}}},
        {"exponential across a sign change holds", [](AudioParam& p) {
             p.setValueAtTime(-1, 0);
             // Start and end have opposite signs, so the value likewise stays -1 until 0.2 s.
             p.exponentialRampToValueAtTime(1, 0.2);
         },
         {{100, -1}, {200, 1}}},
        {"setTarget", [](AudioParam& p) {
             p.setValueAtTime(1, 0);
             // The decay begins at 0.1 s with a time constant of 0.1 s. At frame 200 one time
             // constant has passed, giving 1/e.
             p.setTargetAtTime(0, 0.1, 0.1);
         },
         {{100, 1}, {200, 1 / e}, {300, 1 / (e * e)}}},
        {"setTarget with zero time constant jumps", [](AudioParam& p) {
             p.setValueAtTime(1, 0);
             // A zero time constant switches straight to the target at the start time, frame 100.
             p.setTargetAtTime(0.25f, 0.1, 0);
         },
         {{99, 1}, {100, 0.25}}},
        {"curve", [](AudioParam& p) {
             const float c[] = {0, 1, 0.5f};
             // Three points spread over 0.1–0.3 s are 0.1 s apart and interpolated in straight
             // lines: frame 250 lies halfway between 1 and 0.5, giving 0.75. After the curve ends,
             // the last point, 0.5, holds.
             p.setValueCurveAtTime(c, 0.1, 0.2);
         },
         {{100, 0}, {150, 0.5}, {200, 1}, {250, 0.75}, {300, 0.5}, {600, 0.5}}},
        {"ramp after target starts from the target's value", [](AudioParam& p) {
             p.setValueAtTime(1, 0);
             p.setTargetAtTime(0, 0, 0.1);
             p.setValueAtTime(0.5f, 0.2);
             // The ramp runs from the 0.5 set at 0.2 s to 1 at 0.4 s, so frame 300 reads 0.75.
             // Before that, the target decay gives 1/e at frame 100.
             p.linearRampToValueAtTime(1, 0.4);
         },
         {{100, 1 / e}, {200, 0.5}, {300, 0.75}}},
        {"same-time events keep insertion order", [](AudioParam& p) {
             p.setValueAtTime(0.2f, 0.1);
             // Of two events at the same time, the one added later decides the value.
             p.setValueAtTime(0.7f, 0.1);
         },
         {{100, 0.7}}},
        {"first ramp starts at the call time from the initial value", [](AudioParam& p) {
             // With no earlier event, the ramp starts from the current value at the current time
             // (0 here). Frame 100 is halfway from 2 to 4.
             p.setValue(2);
             p.linearRampToValueAtTime(4, 0.2);
         },
         {{0, 2}, {100, 3}, {200, 4}}},
    };
    for (const auto& c : cases) {
        const AudioBuffer b = renderOffset(c.setup);
        // The tolerance is 1e-4 for values up to 1 and grows with larger ones, e.g. 0.01 for 100.
        for (auto [frame, v] : c.expect)
            EXPECT_NEAR(b.channel(0)[frame], v, 1e-4 * std::max(1.0, std::abs(v)))
                << c.name << " at frame " << frame;
    }
}

TEST(Automation, CancelScheduledValuesRemovesLaterEvents) {
    const AudioBuffer b = renderOffset([](AudioParam& p) {
        p.setValueAtTime(1, 0.1);
        p.setValueAtTime(2, 0.2);
        p.linearRampToValueAtTime(4, 0.4);
        // The cancel removes the events at 0.2 s and later, the set to 2 and the ramp, so the
        // value set at 0.1 s holds from then on.
        p.cancelScheduledValues(0.2);
    });
    EXPECT_FLOAT_EQ(b.channel(0)[150], 1);
    EXPECT_FLOAT_EQ(b.channel(0)[500], 1);
}

TEST(Automation, CancelAndHoldFreezesRampsTargetsAndCurves) {
    // Linear ramp cut halfway holds its value at the cut.
    AudioBuffer b = renderOffset([](AudioParam& p) {
        p.setValueAtTime(0, 0);
        p.linearRampToValueAtTime(1, 0.4);
        // Without the cut, the ramp would reach 1 at 0.4 s. At 0.2 s it is at 0.5, which then
        // holds. Frame 100 is before the cut, so the ramp still reads 0.25 there.
        p.cancelAndHoldAtTime(0.2);
    });
    EXPECT_NEAR(b.channel(0)[100], 0.25, 1e-5);
    EXPECT_NEAR(b.channel(0)[200], 0.5, 1e-5);
    EXPECT_NEAR(b.channel(0)[800], 0.5, 1e-5);
    // A target holds where it was at the cut.
    b = renderOffset([](AudioParam& p) {
        p.setValueAtTime(1, 0);
        p.setTargetAtTime(0, 0, 0.1);
        // After one time constant, 0.1 s, the decay from 1 toward 0 stands at e^-1, and that value
        // is frozen.
        p.cancelAndHoldAtTime(0.1);
    });
    EXPECT_NEAR(b.channel(0)[500], std::exp(-1.0), 1e-5);
    // A curve holds the value it had at the cut.
    b = renderOffset([](AudioParam& p) {
        const float c[] = {0, 1};
        p.setValueCurveAtTime(c, 0, 0.4);
        // A two-point curve over 0.4 s is a straight line, so the cut at 0.1 s freezes 0.25. Frame
        // 50 lies before the cut and reads 0.125.
        p.cancelAndHoldAtTime(0.1);
    });
    EXPECT_NEAR(b.channel(0)[50], 0.125, 1e-5);
    EXPECT_NEAR(b.channel(0)[700], 0.25, 1e-5);
}

TEST(Automation, RejectsInvalidCallsWithoutChange) {
    OfflineContext ctx(1, 128, RATE);
    auto g = ctx.make<GainNode>();
    const float one[] = {1};
    const float two[] = {0, 1};
    // Each rejected call returns false and adds nothing. The final check counts only the accepted
    // curve. Rejected calls are: a negative time, a NaN value, a negative time constant, a curve
    // with one point, a curve lasting zero, and an event inside a curve's span.
    EXPECT_FALSE(g->gain.setValueAtTime(1, -1));
    EXPECT_FALSE(g->gain.setValueAtTime(NAN, 0));
    EXPECT_FALSE(g->gain.setTargetAtTime(1, 0, -1));
    EXPECT_FALSE(g->gain.setValueCurveAtTime(one, 0, 1));
    EXPECT_FALSE(g->gain.setValueCurveAtTime(two, 0, 0));
    EXPECT_TRUE(g->gain.setValueCurveAtTime(two, 0, 1));
    EXPECT_FALSE(g->gain.setValueAtTime(0.5f, 0.5)); // inside the curve
    EXPECT_EQ(g->gain.timeline().events().size(), 1u);
}

TEST(Automation, SumsAudioInputsWithTheAutomatedValue) {
    OfflineContext ctx(1, 256, RATE);
    auto src = ctx.make<ConstantSourceNode>(0.25f);
    auto mod = ctx.make<ConstantSourceNode>(0.5f);
    // Connecting a node to a parameter adds its output to the parameter's own value: 0.25 + 0.5 =
    // 0.75.
    mod->connect(src->offset);
    src->connect(ctx.destination());
    src->start(0);
    mod->start(0);
    const AudioBuffer b = ctx.render();
    EXPECT_FLOAT_EQ(b.channel(0)[10], 0.75f);
}

} // namespace automation_test
} // namespace sv
