// The step clock on a manual loop, the offline render queue, and the sound helpers.
#include "core/audio/clock.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/master_bus.hpp"
#include "core/audio/render_queue.hpp"
#include "core/audio/input_meter.hpp"
#include "core/audio/sound.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace clock_test {

// The audio clock follows the loop's time here (as a running device does).
struct Fixture {
    ManualLoop loop;
    // Audio time in seconds comes from the loop's milliseconds, so advancing the loop also moves
    // the clock's notion of now.
    double audioNow() const { return loop.nowMs() / 1000; }
    // Each call records a step index and the time the step was placed at.
    std::vector<std::pair<int, double>> steps;
    // The step length is read through a lambda for every step, so a test can change the tempo by
    // assigning to this field.
    double stepDur = 0.1;
    ClockSet set;
    // Members are built in the order they are declared, so the loop, steps, stepDur and set
    // already exist when the clock captures them. The clock is registered in the set, as the later
    // set.all() and stopAll() checks show.
    Clock clock{loop, [this] { return audioNow(); },
                {[this] { return stepDur; }, [this](int s, double t, double) { steps.push_back({s, t}); },
                 nullptr, nullptr},
                &set};
};

TEST(Clock, FirstStepAt80msAndLookAheadWindow) {
    Fixture f;
    // The loop is moved to 1 s first, so the first step is measured from a start time other than
    // zero.
    f.loop.advance(1000);
    f.clock.start();
    // At start (t = 1.0): limit 1.13, steps at 1.08 only.
    ASSERT_EQ(f.steps.size(), 1u);
    EXPECT_NEAR(f.steps[0].second, 1.08, 1e-9);
    f.loop.advance(25); // t = 1.025, limit 1.155: 1.18 not yet
    EXPECT_EQ(f.steps.size(), 1u);
    f.loop.advance(25); // t = 1.05, limit 1.18: still not (strictly before)
    f.loop.advance(25); // t = 1.075, limit 1.205: 1.18 scheduled
    ASSERT_EQ(f.steps.size(), 2u);
    EXPECT_NEAR(f.steps[1].second, 1.18, 1e-9);
    // Each step recorded so far lies at most LOOK_AHEAD beyond the latest loop time.
    for (auto [s, t] : f.steps) EXPECT_LE(t - 1.075, Clock::LOOK_AHEAD + 1e-9);
    // A second start does not place any new steps.
    f.clock.start(); // already running: nothing happens
    EXPECT_EQ(f.steps.size(), 2u);
    f.clock.stop();
    f.loop.advance(1000);
    // After stop, a full second of loop time places no more steps.
    EXPECT_EQ(f.steps.size(), 2u);
    EXPECT_FALSE(f.clock.running());
}

TEST(Clock, SwingDelaysOddStepsOnly) {
    Fixture f;
    // With swing 0.5 and 0.1 s steps, each odd step is pushed 0.05 s later than its place on the
    // grid.
    f.clock.swing = 0.5;
    f.clock.start();
    f.loop.advance(500);
    ASSERT_GE(f.steps.size(), 4u);
    EXPECT_NEAR(f.steps[0].second, 0.08, 1e-9);
    EXPECT_NEAR(f.steps[1].second, 0.08 + 0.1 + 0.05, 1e-9);
    // Even steps stay on the grid at 0.08 + n × 0.1, so the swing delay never builds up.
    EXPECT_NEAR(f.steps[2].second, 0.28, 1e-9); // back on the grid
    EXPECT_NEAR(f.steps[3].second, 0.38 + 0.05, 1e-9);
}

TEST(Clock, TempoChangeAppliesFromTheNextStep) {
    Fixture f;
    f.clock.start();
    // 100 ms in, the limit is 0.23 s, which covers only the steps at 0.08 and 0.18.
    f.loop.advance(100); // steps at 0.08 and 0.18 are scheduled (limit 0.23)
    const size_t before = f.steps.size();
    ASSERT_EQ(before, 2u);
    // The clock sees the new length through the lambda, with no call needed.
    f.stepDur = 0.05;
    f.loop.advance(200);
    // The next step was already placed at 0.28 by the old spacing; after it, 0.05 apart.
    EXPECT_NEAR(f.steps[2].second, 0.28, 1e-9);
    EXPECT_NEAR(f.steps[3].second, 0.33, 1e-9);
    EXPECT_NEAR(f.steps[4].second, 0.38, 1e-9);
    // The clock is the only member of its set, and stopAll stops it.
    EXPECT_EQ(f.set.all().size(), 1u);
    f.set.stopAll();
    EXPECT_FALSE(f.clock.running());
}

// At most two jobs run at once. Waiting jobs start in the order they were queued, whichever
// running job finishes first.
TEST(RenderQueue, FiveRendersRunTwoAtATimeInOrder) {
    ManualLoop loop;
    RenderQueue q(loop);
    std::vector<int> started;
    std::vector<std::function<void()>> finish(5);
    for (int i = 0; i < 5; ++i)
        q.enqueue([&, i](std::function<void()> done) {
            started.push_back(i);
            finish[static_cast<size_t>(i)] = done;
        });
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(q.waiting(), 3u);
    // Job 1 finishing before job 0 still frees a slot, and job 2 starts in it.
    finish[1]();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    // If the repeated call counted, the queue would show fewer than two running jobs.
    finish[1](); // a second done() is ignored
    EXPECT_EQ(q.running(), 2);
    finish[0]();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
    finish[2]();
    finish[3]();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    finish[4]();
    EXPECT_EQ(q.running(), 0);
}

TEST(RenderQueue, RendersOfflineContextsAndAnswersOnTheLoop) {
    ManualLoop loop;
    RenderQueue q(loop);
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        // Contexts of 256 frames at 8000 Hz, each holding a constant of 0.5, 1.0 or 1.5.
        auto ctx = std::make_shared<OfflineContext>(1, 256, 8000);
        auto src = ctx->make<ConstantSourceNode>(0.5f * (i + 1));
        src->connect(ctx->destination());
        src->start(0);
        // The callback receives a Result and checks frame 100 against the constant that context
        // was given.
        q.render(ctx, [&, i](Result<AudioBuffer> r) {
            ASSERT_TRUE(r.ok());
            EXPECT_FLOAT_EQ(r.value().channel(0)[100], 0.5f * (i + 1));
            ++answered;
        });
    }
    // Only two renders start at once. The third waits.
    EXPECT_EQ(q.running(), 2);
    // Answers arrive through the loop, so the test both advances the loop and sleeps in real time.
    // It gives up after 400 rounds.
    for (int k = 0; k < 400 && answered < 3; ++k) {
        loop.advance(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(answered, 3);
}

TEST(Sound, StartsOnTheNullDeviceAndKeepsTime) {
    ManualLoop loop;
    SoundSettings s;
    s.forceNullDevice = true;
    Sound sound(loop, s);
    EXPECT_FALSE(sound.started());
    // The sound starts only when audio() is first called, as the two started() checks around this
    // line show.
    Context& ctx = sound.audio();
    EXPECT_TRUE(sound.started());
    EXPECT_TRUE(sound.context()->usingNullDevice());
    // Master gain starts at 0.7, and the noise buffer holds 2 seconds at 48000 Hz.
    EXPECT_FLOAT_EQ(sound.bus().master->gain.value(), 0.7f);
    EXPECT_EQ(sound.bus().noiseBuf->length(), 2 * 48000);
    const double t0 = ctx.currentTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // The null device keeps real time: after a 120 ms sleep the context has moved on more than 50
    // ms and less than 1 s.
    EXPECT_GT(ctx.currentTime(), t0 + 0.05); // real-time pace
    EXPECT_LT(ctx.currentTime(), t0 + 1.0);
    // The "playback" setting selects a 2048-frame buffer.
    EXPECT_EQ(sound.setLatency("playback"), "Audio buffer set to Stable (bigger buffer).");
    EXPECT_EQ(sound.context()->bufferFrames(), 2048);
    ASSERT_TRUE(sound.latencyMs().has_value());
    // The reported latency is the buffer length in ms (2048 / 48 ≈ 42.7) plus ocapLatency() in ms,
    // rounded.
    EXPECT_EQ(*sound.latencyMs(), std::round(2048 / 48.0 + sound.ocapLatency() * 1000));
}

TEST(Sound, InputMonitorWithoutAnInputReportsIt) {
    ManualLoop loop;
    SoundSettings s;
    s.forceNullDevice = true;
    Sound sound(loop, s);
    EXPECT_EQ(sound.device().micStream().error, "No microphone or line input was found.");
    // start() reports MIC_NONE when there is no input and does not start the monitor.
    EXPECT_EQ(sound.monitor().start(), MIC_NONE);
    EXPECT_FALSE(sound.monitor().running());
    EXPECT_EQ(micUnavailable("device vanished"), "Microphone unavailable: device vanished.");
    // Choosing an input returns its confirmation text even on the null device.
    EXPECT_EQ(sound.device().chooseInput("x"), "Input set. The Sampler and Studio recording use it.");
}

TEST(Sound, DriveCurveAndMeterText) {
    // At drive 0.005 the curve is a straight line with 1024 points from -1 to 1. Point i is -1 +
    // 2i/1023, so point 700 ≈ 0.3685.
    const auto id = driveCurve(0.005);
    EXPECT_EQ(id.size(), 1024u);
    EXPECT_FLOAT_EQ(id[0], -1);
    EXPECT_NEAR(id[700], -1 + 2.0 * 700 / 1023, 1e-6);
    const auto d = driveCurve(0.5);
    // At drive 0.5 each point goes through tanh(20.0001·x), divided by tanh(20.0001), so the ends
    // stay at ±1.
    EXPECT_NEAR(d[700], std::tanh(20.0001 * (-1 + 2.0 * 700 / 1023)) / std::tanh(20.0001), 1e-6);
    InputMeter m;
    const float loud[] = {0.5f, -0.25f};
    // The peak is 0.5, and 20·log10(0.5) ≈ -6.02, shown as "-6 dB" with the device name.
    m.update(loud, 2);
    EXPECT_EQ(m.text("USB Mic"), "-6 dB · USB Mic");
    const float quiet[] = {0};
    // 200 silent updates let the meter fall to nothing. An empty device name is then shown as
    // "default input", and the fill is 0.
    for (int i = 0; i < 200; ++i) m.update(quiet, 1);
    EXPECT_EQ(m.text(""), "no signal · −∞ dB · default input");
    EXPECT_EQ(m.fill(), 0);
}

} // namespace clock_test
} // namespace sv
