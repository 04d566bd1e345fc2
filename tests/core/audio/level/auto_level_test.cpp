// Auto level: gains within their limits, the chip's texts, runs that a newer run overtakes,
// failed measurements, the debounce on the loop and the dropped boost on a patch change.
#include "core/audio/level/auto_level.hpp"
#include "core/audio/level/patch_change.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace sv {
namespace auto_level_test {

// Stands in as a measurement that is not finite.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A measurement that answers when the test says so.
struct Deferred {
    // Done callbacks are stored in the order the measurements were asked for, so index i answers
    // the i-th run.
    std::vector<std::function<void(std::optional<double>)>> pending;
    int asked = 0;
    MeasureFn fn() {
        // The patch and note are ignored. Only the callback is kept, so the test decides when a
        // run ends and with what value. The lambda captures this, so the Deferred must outlive
        // every AutoLevel that holds the function.
        return [this](const Patch&, int, std::function<void(std::optional<double>)> done) {
            ++asked;
            pending.push_back(std::move(done));
        };
    }
    // at() throws if run i was never asked for, which makes a missing measurement fail the test
    // loudly.
    void answer(size_t i, std::optional<double> v) { pending.at(i)(v); }
};

// Records the last gain and smooth flag passed to apply. The initial normG of -1 marks a gain that
// was never applied.
struct Applied {
    double normG = -1;
    bool smooth = true;
    int calls = 0;
};

void wire(AutoLevel& level, Applied& a) {
    level.apply = [&a](double g, bool smooth) {
        a.normG = g;
        a.smooth = smooth;
        ++a.calls;
    };
}

TEST(AutoLevel, GainIsTargetMinusLoudnessWithinTheLimits) {
    struct Case {
        double loudness;
        double gain;
        const char* chip;
    };
    // The gain is the target (-20) minus the loudness. For example, -35 gives +15, and -45 gives
    // +25, clamped to the +18 boost limit. -37.96 gives 17.96, which rounds to 18.0 and is within
    // 0.05 dB of the limit, so it is labelled "(limit)"; -37.9 is not. A loudness of +10 gives
    // -30, clamped to -24.
    const Case cases[] = {
        {-35, 15, "auto level +15.0 dB"},
        {-45, 18, "auto level +18.0 dB (limit)"},
        {-37.96, 17.96, "auto level +18.0 dB (limit)"}, // within 0.05 dB of the boost limit
        {-37.9, 17.9, "auto level +17.9 dB"},
        {-8.5, -11.5, "auto level -11.5 dB"},
        {10, -24, "auto level -24.0 dB (limit)"},
        {-20, 0, "auto level +0.0 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loudness);
        ManualLoop loop;
        Deferred d;
        AutoLevel level(loop, "synth", d.fn());
        Applied a;
        wire(level, a);
        level.normRun();
        d.answer(0, c.loudness);
        EXPECT_NEAR(level.gainDb(), c.gain, 1e-9);
        // apply receives a linear factor, 10^(dB/20). For example, +15 dB gives about 5.62.
        EXPECT_NEAR(a.normG, std::pow(10, c.gain / 20), 1e-9);
        EXPECT_EQ(level.chipText(), c.chip);
    }
}

TEST(AutoLevel, ChipTextsAndTooltipFollowTheState) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "fmlab", d.fn());
    Applied a;
    wire(level, a);
    // For the "fmlab" kind, the measurement is taken at note 57.
    EXPECT_EQ(level.note(), 57);
    EXPECT_EQ(level.chipText(), "level: auto");
    EXPECT_EQ(level.chipTip(),
              "This patch measured \u2026; target -20 LUFS. Click to switch auto level on or off. "
              "Target and limits: Options \u2192 Audio & display.");
    level.normRun();
    EXPECT_TRUE(level.busy());
    EXPECT_EQ(level.chipText(), "level: measuring\u2026");
    // -31.24 gives a gain of +11.24 dB, shown as +11.2. The tooltip shows the loudness rounded to
    // -31.2.
    d.answer(0, -31.24);
    EXPECT_FALSE(level.busy());
    EXPECT_EQ(level.chipText(), "auto level +11.2 dB");
    EXPECT_EQ(level.chipTip().substr(0, 45), "This patch measured -31.2 LUFS; target -20 LU");

    // Changing the target only changes the tooltip here. No new measurement is asked for.
    NormCfg c = level.cfg();
    c.target = -14.5;
    level.setCfg(c);
    EXPECT_NE(level.chipTip().find("; target -14.5 LUFS."), std::string::npos);

    // The click: off applies 0 dB at once, on measures again.
    level.toggle();
    EXPECT_EQ(level.chipText(), "level: as designed");
    EXPECT_DOUBLE_EQ(a.normG, 1);
    EXPECT_DOUBLE_EQ(level.normG(), 1);
    // Switching auto level back on asks for a second measurement. Against the new -14.5 target, a
    // loudness of -30 gives +15.5 dB.
    level.toggle();
    EXPECT_EQ(d.asked, 2);
    d.answer(1, -30);
    EXPECT_NEAR(level.gainDb(), 15.5, 1e-9);
}

TEST(AutoLevel, ANewerRunOvertakesAnOlderOne) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    Applied a;
    wire(level, a);
    level.normRun();
    level.normRun();
    EXPECT_EQ(level.runs(), 2);
    // The newer run's -30 gives +10. The older run's -40 would have given +20, but it is ignored,
    // so apply runs exactly once.
    d.answer(1, -30); // the newer answers first
    d.answer(0, -40); // the older one stops
    EXPECT_NEAR(level.gainDb(), 10, 1e-9);
    EXPECT_EQ(a.calls, 1);
}

TEST(AutoLevel, FailedMeasurementsLeaveTheGain) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    Applied a;
    wire(level, a);
    level.normRun();
    d.answer(0, -30);
    ASSERT_NEAR(level.gainDb(), 10, 1e-9);

    // Not finite: the gain stays and the measurement is cleared.
    level.normRun();
    d.answer(1, NaN);
    EXPECT_NEAR(level.gainDb(), 10, 1e-9);
    EXPECT_FALSE(level.loudness().has_value());
    EXPECT_FALSE(level.busy());

    // Thrown: logged with "[norm]", the gain and measurement stay, busy is cleared.
    level.normRun();
    d.answer(2, -25);
    std::vector<std::string> logged;
    // The renderer throws inside normRun. measureWith turns the throw into a log line, so busy is
    // already false when normRun returns, the gain stays 0 and apply is never called.
    NormMeasurer throwing(
        [](const Patch&, int, Rng&) -> RenderResult { throw std::runtime_error("render broke"); });
    AutoLevel other(loop, "synth", measureWith(throwing, [&](const std::string& l) { logged.push_back(l); }));
    Applied b;
    wire(other, b);
    other.normRun();
    EXPECT_FALSE(other.busy());
    EXPECT_EQ(other.gainDb(), 0);
    EXPECT_EQ(b.calls, 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "[norm] render broke");
}

TEST(AutoLevel, AFailedRemeasureAfterALoadKeepsTheDroppedBoost) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    Applied a;
    wire(level, a);
    level.normRun();
    d.answer(0, -32);
    ASSERT_NEAR(level.gainDb(), 12, 1e-9);

    // A boost of +12 dB drops to 0 and is applied unsmoothed.
    level.dropBoost(); // a new patch is loading
    EXPECT_EQ(level.gainDb(), 0);
    EXPECT_DOUBLE_EQ(a.normG, 1);
    EXPECT_FALSE(a.smooth); // at once, before the new patch is heard
    level.normRun();
    // A failed measurement after the drop keeps the gain at 0. Re-applying the gain then still
    // sends 1, not the old +12 dB.
    d.answer(1, NaN);
    EXPECT_EQ(level.gainDb(), 0);
    level.normApplyGain();
    EXPECT_DOUBLE_EQ(a.normG, 1); // the old boost never comes back

    // A cut is kept as it is: only boosts are dropped.
    level.normRun();
    // -14 LUFS gives a -6 dB cut, which dropBoost leaves as it is.
    d.answer(2, -14);
    level.dropBoost();
    EXPECT_NEAR(level.gainDb(), -6, 1e-9);
}

TEST(AutoLevel, NormSoonDebouncesOnTheLoop) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    // normSoon waits 350 ms and restarts the wait on each call. So 349 ms is not enough, and one
    // more millisecond after the second wait triggers the run. NORM_AFTER_TRIM_MS is at most 300
    // ms.
    level.normSoon();
    loop.advance(349);
    EXPECT_EQ(d.asked, 0);
    level.normSoon(); // a second edit starts the wait again
    loop.advance(349);
    EXPECT_EQ(d.asked, 0);
    loop.advance(1);
    EXPECT_EQ(d.asked, 1);
    level.normSoon(NORM_AFTER_TRIM_MS);
    loop.advance(300);
    EXPECT_EQ(d.asked, 2);
}

TEST(AutoLevel, WaitsForSamplesAtMostThreeSeconds) {
    // With readyAfter 3, samplesReady first returns true on the fourth poll, so the run starts
    // after 3 waits. With readyAfter 1000, it never becomes ready, and the run starts anyway after
    // NORM_SAMPLE_WAIT_TRIES waits.
    for (int readyAfter : {3, 1000}) {
        SCOPED_TRACE(readyAfter);
        ManualLoop loop;
        Deferred d;
        AutoLevel level(loop, "synth", d.fn());
        int polls = 0;
        level.samplesReady = [&](const Patch&) { return ++polls > readyAfter; };
        level.normRun();
        const double expectedMs = std::min(readyAfter, NORM_SAMPLE_WAIT_TRIES) * NORM_SAMPLE_WAIT_MS;
        loop.advance(expectedMs - 1);
        EXPECT_EQ(d.asked, 0);
        loop.advance(1);
        EXPECT_EQ(d.asked, 1);
    }
}

TEST(AutoLevel, AnAnswerAfterTheToolIsGoneIsIgnored) {
    ManualLoop loop;
    Deferred d;
    {
        // The run and the debounce timer are both still pending when the AutoLevel is destroyed.
        // The late answer must be ignored, and the timer must not ask again, so asked stays 1.
        AutoLevel level(loop, "synth", d.fn());
        level.normRun();
        level.normSoon();
    }
    d.answer(0, -30); // must not touch the destroyed object
    loop.advance(1000);
    EXPECT_EQ(d.asked, 1);
}

TEST(NormConfig, ClampsAndFillsDefaults) {
    // normalize clamps and fills values. The synth target of -50 clamps to -36, up 40 to 36 and
    // down -3 to 0. fmlab's non-numeric target falls back to -20, and its missing "on" and "down"
    // default to true and 24. A non-object input gives all defaults, and toJson round-trips.
    const NormConfig c = NormConfig::normalize(parseJson(
        R"({"synth": {"on": false, "target": -50, "up": 40, "down": -3}, "fmlab": {"target": "loud", "up": 6}})"));
    EXPECT_FALSE(c.synth.on);
    EXPECT_EQ(c.synth.target, -36);
    EXPECT_EQ(c.synth.up, 36);
    EXPECT_EQ(c.synth.down, 0);
    EXPECT_TRUE(c.fmlab.on);
    EXPECT_EQ(c.fmlab.target, -20);
    EXPECT_EQ(c.fmlab.up, 6);
    EXPECT_EQ(c.fmlab.down, 24);
    EXPECT_EQ(
        NormConfig::normalize(parseJson("7")).toJson().dump(),
        R"({"synth":{"on":true,"target":-20,"up":18,"down":24},"fmlab":{"on":true,"target":-20,"up":18,"down":24}})");
    EXPECT_EQ(NormConfig::normalize(c.toJson()).synth, c.synth);
}

// A patch load flushes the following synths, drops a boost, resets their effects 25 ms later
// while fading them in, and measures the new patch after 60 ms.
TEST(PatchChange, FlushResetFadeInAndMeasure) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    Applied a;
    wire(level, a);
    level.normRun();
    d.answer(0, -26);
    // -26 LUFS gives a boost of exactly +6 dB.
    ASSERT_EQ(level.gainDb(), 6);
    std::vector<std::string> steps;
    // With no synths, only flush and fadeIn are replaced by recorders. dropBoost and remeasure
    // stay bound to level, which makes their effects observable.
    PatchChangeSteps st = synthChangeSteps([] { return std::vector<Synth*>{}; }, &level);
    st.flush = [&] { steps.push_back("flush"); };
    st.fadeIn = [&] { steps.push_back("fadeIn"); };
    PatchChanger changer(loop, st);
    changer.load([&] {
        steps.push_back(level.gainDb() == 0 ? "replace (no boost)" : "replace (boosted)");
    });
    // The replace step already sees a gain of 0, so the boost is dropped after the flush and
    // before the new patch goes in.
    EXPECT_EQ(steps, (std::vector<std::string>{"flush", "replace (no boost)"}));
    EXPECT_TRUE(changer.settling());
    loop.advance(24);
    EXPECT_EQ(steps.size(), 2u);
    // fadeIn runs 25 ms after the load. The remeasure only comes 35 ms later, at 60 ms.
    loop.advance(1);
    EXPECT_EQ(steps.back(), "fadeIn");
    EXPECT_FALSE(changer.settling());
    EXPECT_EQ(d.asked, 1);
    loop.advance(35);
    EXPECT_EQ(d.asked, 2);
}

} // namespace auto_level_test
} // namespace sv
