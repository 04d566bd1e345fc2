// Patch-change hygiene: one wait per burst of loads, and by offline render: the old patch's
// reverb stops within 20 ms and never comes back, and the new patch fades in.
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/level/patch_change.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace patch_change_test {

struct Recorded {
    std::vector<std::string> steps;
    PatchChangeSteps make() {
        auto rec = [this](const char* s) { return [this, s] { steps.emplace_back(s); }; };
        return {rec("flush"), rec("dropBoost"), rec("fadeIn"), rec("remeasure")};
    }
};

TEST(PatchChanger, LoadsInQuickSuccessionFadeInOnceAfterTheLast) {
    ManualLoop loop;
    Recorded r;
    PatchChanger c(loop, r.make());
    c.load([&] { r.steps.emplace_back("replace"); });
    loop.advance(10);
    c.load([&] { r.steps.emplace_back("replace"); });
    const std::vector<std::string> once{"flush", "dropBoost", "replace", "remeasure"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(r.steps, twice);
    loop.advance(FX_RESET_AFTER_MS - 1);
    EXPECT_EQ(r.steps.size(), twice.size());
    loop.advance(1);
    twice.emplace_back("fadeIn");
    EXPECT_EQ(r.steps, twice);
    loop.advance(100);
    EXPECT_EQ(r.steps.size(), twice.size());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(PatchChanger, EndingWhileSettlingFadesInAtOnce) {
    ManualLoop loop;
    Recorded r;
    {
        PatchChanger c(loop, r.make());
        c.load({});
        r.steps.clear();
        c.settle();
        EXPECT_EQ(r.steps, std::vector<std::string>{"fadeIn"});
        c.load({});
        r.steps.clear();
    }
    EXPECT_EQ(r.steps, std::vector<std::string>{"fadeIn"});
    EXPECT_EQ(loop.pendingTimers(), 0u);
    loop.advance(100);
    EXPECT_EQ(r.steps.size(), 1u);
}

// Without a context there is nothing to silence: every step is safe on a synth never played.
TEST(PatchChanger, SynthWithoutContextIsLeftAlone) {
    ManualLoop loop;
    Synth s;
    PatchChanger c(loop, synthChangeSteps([&] { return std::vector<Synth*>{&s}; }, nullptr));
    c.load([&] { s.setPatch(INIT_PATCH); });
    loop.advance(FX_RESET_AFTER_MS);
    EXPECT_EQ(s.voices().size(), 0u);
}

constexpr double SR = 44100;
constexpr double T0 = 1.0; // when patch B is loaded

double rms(const AudioBuffer& b, double from, double to) {
    double sum = 0;
    int64_t n = 0;
    for (int c = 0; c < b.numberOfChannels(); ++c)
        for (int64_t i = int64_t(from * SR); i < int64_t(to * SR); ++i, ++n)
            sum += double(b.channel(c)[i]) * b.channel(c)[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

double peak(const AudioBuffer& b, double from, double to) {
    double m = 0;
    for (int c = 0; c < b.numberOfChannels(); ++c)
        for (int64_t i = int64_t(from * SR); i < int64_t(to * SR); ++i)
            m = std::max(m, double(std::abs(b.channel(c)[i])));
    return m;
}

// Patch A rings on in a long reverb and echoes; patch B is steady, dry or with effects of its
// own (which would carry A's tails on if they were not cut and forgotten).
Patch patchA() {
    Patch a = INIT_PATCH;
    a.fx.rmix = 0.9;
    a.fx.rsize = 4;
    a.fx.rdamp = 0;
    a.fx.dmix = 0.6;
    a.fx.fb = 0.8;
    return a;
}

Patch patchB(bool wet) {
    Patch b = INIT_PATCH;
    b.aenv = {0.002, 0.1, 1, 0.1, {}};
    b.filter.env = 0; // a steady tone, so the level follows the gate alone
    if (wet) {
        b.fx.rmix = 0.5;
        b.fx.dmix = 0.4;
    }
    return b;
}

struct Render {
    AudioBuffer out;
    double fadeAt = 0; // context time of the fade-in
};

// A's note from 0.02 s to 0.3 s; at T0 b is loaded (unless null), and its note starts with it
// when playB. The loop moves with the render so the fade-in lands 25 ms after the load.
Render renderChange(const Patch* b, bool playB) {
    OfflineContext ctx(2, int64_t(2.5 * SR), SR);
    ManualLoop loop;
    Synth synth(patchA());
    synth.init(ctx);
    PatchChanger changer(loop, synthChangeSteps([&] { return std::vector<Synth*>{&synth}; }, nullptr));
    synth.playNote(60, 0.02, 0.28);
    ctx.renderUntil(int64_t(T0 * SR));
    const double loadAt = ctx.currentTime();
    if (b)
        changer.load([&] {
            synth.setPatch(*b);
            if (playB) synth.noteOn(60, loadAt, 0.8);
        });
    ctx.renderUntil(int64_t((loadAt + FX_RESET_AFTER_MS / 1000) * SR));
    Render r;
    r.fadeAt = ctx.currentTime();
    loop.advance(FX_RESET_AFTER_MS);
    r.out = ctx.render();
    return r;
}

TEST(PatchChange, OldReverbStopsWithin20msAndNeverReturns) {
    // Without a load, A's tails are still loud well after T0: the test can hear them.
    const Render kept = renderChange(nullptr, false);
    EXPECT_GT(rms(kept.out, T0 - 0.1, T0), 0.01);
    EXPECT_GT(rms(kept.out, T0 + 0.3, T0 + 0.6), 0.003);

    const Patch b = patchB(true);
    const Render r = renderChange(&b, false);
    EXPECT_GT(rms(r.out, T0 - 0.1, T0), 0.01);
    // Shut within FLUSH_TIME plus a render quantum; silent from then on (-100 dBFS).
    EXPECT_LT(peak(r.out, T0 + 0.02, 2.5), 1e-5);
}

TEST(PatchChange, NewPatchFadesInAfterTheFlush) {
    const Patch b = patchB(false);
    const Render r = renderChange(&b, true);
    const double open = r.fadeAt + FADE_DELAY; // the gate starts to open
    EXPECT_LT(peak(r.out, T0 + 0.02, open), 1e-5);
    const double steady = rms(r.out, 1.5, 2.0);
    ASSERT_GT(steady, 0.02);
    // A linear fade over FADE_TIME: about a quarter, half and three quarters of the way, in
    // 10 ms windows (±0.06 of the steady level for the window's own slope and the note).
    for (double f : {0.25, 0.5, 0.75}) {
        const double mid = open + f * FADE_TIME;
        EXPECT_NEAR(rms(r.out, mid - 0.005, mid + 0.005) / steady, f, 0.06) << f;
    }
    EXPECT_NEAR(rms(r.out, open + FADE_TIME + 0.01, open + FADE_TIME + 0.1) / steady, 1, 0.05);
}

} // namespace patch_change_test
} // namespace sv
