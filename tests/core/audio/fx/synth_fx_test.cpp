// The built-in chain of a synth: delay, bit-crush, drive, reverb impulses, idle routing and a
// patch with every effect on.
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/fx/synth_fx.hpp"
#include "core/audio/master_bus.hpp"
#include "core/util/manual_loop.hpp"
#include "tests/core/audio/fx/fx_render.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace synth_fx_test {

using namespace sv::test;

AudioBuffer renderFx(const Patch& p, const std::vector<float>& x, double seconds) {
    OfflineContext ctx(2, static_cast<int64_t>(seconds * RATE), RATE);
    Rng rng(4);
    SynthFx fx(ctx, rng);
    fx.apply(p);
    auto src = play(ctx, x);
    src->connect(fx.input());
    fx.output().connect(ctx.destination());
    return ctx.render();
}

// A 200 Hz burst with a smooth window, well inside the tone filter's pass band.
std::vector<float> burst(double seconds) {
    std::vector<float> x(static_cast<size_t>(seconds * RATE), 0.0f);
    const int n = static_cast<int>(0.05 * RATE);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(std::numbers::pi * i / n) * std::sin(2 * std::numbers::pi * 200 * i / RATE));
    return x;
}

// Echoes land every `dtime`: left, right, left, right. The cleaner hands the delay a stereo
// signal (L = R = a); the W3C stereo panner at -0.75 gives L = a (1 + cos(pi/8)) and
// R = a sin(pi/8), mirrored at +0.75. Each left-right pair is `fb` times the pair before.
TEST(SynthFx, PingPongEchoesAlternateLeftRightAtTheStatedLevels) {
    Patch p;
    p.fx.dmix = 0.5;
    p.fx.dtime = 0.3;
    p.fx.fb = 0.5;
    p.fx.ping = 1;
    p.fx.dtone = 16000;
    const AudioBuffer out = renderFx(p, burst(1.5), 1.5);
    ASSERT_TRUE(finite(out));
    const auto& l = out.channelData(0);
    const auto& r = out.channelData(1);
    const double a = 0.5 * 0.5; // burst peak x wet gain
    const double hi = a * (1 + std::cos(std::numbers::pi / 8)), lo = a * std::sin(std::numbers::pi / 8);
    const double want[4][2] = {{hi, lo}, {lo, hi}, {0.5 * hi, 0.5 * lo}, {0.5 * lo, 0.5 * hi}};
    for (int k = 0; k < 4; ++k) {
        const double t = 0.3 * (k + 1);
        EXPECT_NEAR(peak(l, t, t + 0.1), want[k][0], 0.02 * want[k][0] + 1e-3) << "echo " << k + 1;
        EXPECT_NEAR(peak(r, t, t + 0.1), want[k][1], 0.02 * want[k][1] + 1e-3) << "echo " << k + 1;
    }
    // Mono: every echo centred, each fb times the one before.
    p.fx.ping = 0;
    const AudioBuffer mono = renderFx(p, burst(1), 1);
    const double e1 = peak(mono.channelData(0), 0.3, 0.4), e2 = peak(mono.channelData(0), 0.6, 0.7);
    EXPECT_NEAR(e1, peak(mono.channelData(1), 0.3, 0.4), 1e-6);
    EXPECT_NEAR(e2 / e1, 0.5, 0.01);
}

TEST(SynthFx, TempoSyncedDelayTimes) {
    struct Case {
        double tempo, beats, time;
    };
    const Case cases[] = {{120, 1, 0.5},        {120, 0.5, 0.25},   {120, 0.75, 0.375},
                          {120, 1 / 3.0, 0.1667}, {120, 0.25, 0.125}, {97, 1, 0.6186}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(syncedDelayTime(c.tempo, c.beats), c.time);
    // The first echo of a click arrives after exactly that time (within a millisecond).
    Patch p;
    p.fx.dmix = 0.5;
    p.fx.dtime = syncedDelayTime(120, 0.75);
    const AudioBuffer out = renderFx(p, click(0.6), 0.6);
    const auto& l = out.channelData(0);
    size_t at = 1;
    for (size_t i = 1; i < l.size(); ++i)
        if (std::abs(l[i]) > std::abs(l[at])) at = i;
    EXPECT_NEAR(at / RATE, 0.375, 0.001);
}

TEST(SynthFx, BitcrushQuantisesToItsSteps) {
    struct Case {
        double crush;
        int bits;
    };
    for (const Case c : {Case{1, 2}, Case{0.5, 9}, Case{0.01, 16}, Case{0.005, 0}})
        EXPECT_EQ(crushBits(c.crush), c.bits);
    EXPECT_TRUE(crushCurve(0.001).empty());
    // 9 bits: every curve point is a multiple of 1/256.
    for (float v : crushCurve(0.5))
        EXPECT_NEAR(v * 256, std::round(v * 256), 1e-4);
    // Rendered at 2 bits: a slow ramp comes out in steps of 0.5 (the curve's linear lookup
    // blurs the edges of each step over 1/1023 of the range; allow 1% of the samples there).
    std::vector<float> ramp(static_cast<size_t>(RATE));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(-0.99 + 1.98 * i / ramp.size());
    Patch p;
    p.fx.crush = 1;
    const AudioBuffer out = renderFx(p, ramp, 1);
    int onStep = 0;
    for (float v : out.channelData(0))
        onStep += std::abs(v * 2 - std::round(v * 2)) < 1e-5;
    EXPECT_GT(onStep, 0.99 * RATE);
}

TEST(SynthFx, DriveAndCrushLeaveTheGraphWhenUnused) {
    OfflineContext ctx(2, 128, RATE);
    Rng rng;
    SynthFx fx(ctx, rng);
    Patch p;
    fx.apply(p);
    EXPECT_EQ(fx.driveShaper().oversample(), OverSampleType::None);
    p.fx.drive = 0.3;
    fx.apply(p);
    EXPECT_EQ(fx.driveShaper().oversample(), OverSampleType::X4);
    const auto curve = driveCurve(0.3);
    ASSERT_EQ(curve.size(), 1024u);
    EXPECT_NEAR(curve.back(), 1, 1e-6);
    EXPECT_NEAR(curve[700], std::tanh(12.0001 * (700 * 2.0 / 1023 - 1)) / std::tanh(12.0001), 1e-6);
    // Just above "unused": the identity curve, still oversampled.
    EXPECT_NEAR(driveCurve(0.005)[100], 100 * 2.0 / 1023 - 1, 1e-6);
}

TEST(SynthFx, IdleEffectsAreOutOfTheGraph) {
    OfflineContext ctx(2, 128, RATE);
    Rng rng;
    SynthFx fx(ctx, rng);
    Patch p;
    fx.apply(p);
    EXPECT_FALSE(fx.chorusRouted());
    EXPECT_FALSE(fx.delayRouted());
    EXPECT_FALSE(fx.reverbRouted());
    EXPECT_FALSE(fx.impulse().built()); // a silent reverb costs nothing
    p.fx.chorus = 0.002;
    p.fx.dmix = 0.3;
    p.fx.rmix = 0.2;
    fx.apply(p);
    EXPECT_TRUE(fx.chorusRouted());
    EXPECT_TRUE(fx.delayRouted());
    EXPECT_TRUE(fx.reverbRouted());
    EXPECT_EQ(fx.impulse().builds(), 1); // at once, the first time
    p.fx.chorus = 0.001;
    p.fx.rmix = 0;
    fx.apply(p);
    EXPECT_FALSE(fx.chorusRouted());
    EXPECT_TRUE(fx.delayRouted());
    EXPECT_FALSE(fx.reverbRouted());
}

TEST(SynthFx, WithEverythingIdleTheChainIsTransparent) {
    const auto x = tone(330, 0.5, 0.2);
    const AudioBuffer out = renderFx(Patch{}, x, 0.2);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < x.size(); i += 7)
            ASSERT_NEAR(out.channelData(c)[i], x[i], 1e-6);
}

TEST(SynthFx, ReverbImpulseIsRebuilt150msAfterTheLastChange) {
    OfflineContext ctx(2, 128, RATE);
    Rng rng;
    ManualLoop loop;
    FxServices services;
    services.loop = &loop;
    SynthFx fx(ctx, rng, services);
    Patch p;
    p.fx.rmix = 0.3;
    fx.apply(p);
    ASSERT_EQ(fx.impulse().builds(), 1);
    EXPECT_EQ(fx.impulse().impulse()->length(), static_cast<int64_t>(RATE * 2.5));
    p.fx.rsize = 2.504; // the same to 2 decimals
    fx.apply(p);
    loop.advance(200);
    EXPECT_EQ(fx.impulse().builds(), 1);
    p.fx.rsize = 3;
    fx.apply(p);
    loop.advance(100);
    p.fx.rdamp = 0.8;
    fx.apply(p);
    loop.advance(100);
    EXPECT_EQ(fx.impulse().builds(), 1); // still moving: 100 ms since the last change
    loop.advance(50);
    EXPECT_EQ(fx.impulse().builds(), 2);
    EXPECT_EQ(fx.impulse().impulse()->length(), static_cast<int64_t>(RATE * 3));
    loop.advance(1000);
    EXPECT_EQ(fx.impulse().builds(), 2);
}

TEST(MakeImpulse, SizesAndShape) {
    struct Case {
        double seconds, rate;
        int64_t length;
    };
    for (const Case c : {Case{2.5, 48000, 120000}, Case{0.3, 44100, 13230}, Case{0, 48000, 1}, Case{1e-9, 48000, 1},
                         Case{9, 96000, 864000}}) {
        Rng rng(1);
        const auto b = makeImpulse(c.seconds, 0.5, c.rate, rng);
        EXPECT_EQ(b->numberOfChannels(), 2);
        EXPECT_EQ(b->length(), c.length);
        EXPECT_EQ(b->sampleRate(), c.rate);
    }
    Rng rng(2);
    const auto b = makeImpulse(2, 0.5, 48000, rng);
    EXPECT_TRUE(finite(*b));
    EXPECT_NE(b->channelData(0), b->channelData(1)); // each channel drawn on its own
    // It decays: the last tenth is far quieter than the first.
    const auto& l = b->channelData(0);
    EXPECT_GT(rms(l, 0, 0.2), 20 * rms(l, 1.8, 2));
    EXPECT_LT(std::abs(l.back()), 1e-6);
    // More damping darkens the tail: fewer sign changes late in the impulse.
    const auto crossings = [](const std::vector<float>& x, size_t from) {
        int n = 0;
        for (size_t i = from + 1; i < x.size(); ++i)
            n += (x[i] > 0) != (x[i - 1] > 0);
        return n;
    };
    Rng r1(3), r2(3);
    const auto bright = makeImpulse(2, 0, 48000, r1), dark = makeImpulse(2, 1, 48000, r2);
    EXPECT_GT(crossings(bright->channelData(0), 48000), 2 * crossings(dark->channelData(0), 48000));
}

TEST(SynthFx, TrimAndAutoLevelSetThePostGain) {
    Patch p;
    p.trim = -6;
    const auto x = tone(330, 0.5, 0.1);
    const AudioBuffer out = renderFx(p, x, 0.1);
    EXPECT_NEAR(peak(out.channelData(0), 0.05, 0.1), 0.5 * std::pow(10, -6 / 20.0), 1e-3);
    OfflineContext ctx(2, 128, RATE);
    Rng rng;
    SynthFx fx(ctx, rng);
    fx.apply(p);
    fx.setNormGain(2);
    EXPECT_NEAR(fx.postGainTarget(), 2 * std::pow(10, -6 / 20.0), 1e-12);
}

// All ten rack effects on, plus drive, crush, chorus, delay and reverb, on a bright tone. A rack
// holds eight, so the last two run in a rack of their own in front of the synth's chain; the
// vocoder's modulator is a looped sample.
TEST(SynthFx, EveryEffectOnRendersWithoutNaN) {
    Patch p;
    std::vector<Json> front;
    for (const FxType& t : FXR())
        (p.rack.size() < FXR_MAX ? p.rack : front).push_back(fxDefaults(t.key));
    p.fx.drive = 0.5;
    p.fx.crush = 0.2;
    p.fx.chorus = 0.5;
    p.fx.dmix = 0.4;
    p.fx.ping = 1;
    p.fx.rmix = 0.4;
    OfflineContext ctx(2, static_cast<int64_t>(2 * RATE), RATE);
    Rng rng(8);
    SynthFx fx(ctx, rng);
    fx.apply(p);
    FxServices services;
    const auto voice = std::make_shared<AudioBuffer>(1, 4800, RATE);
    voice->channelData(0) = tone(700, 0.5, 0.1);
    services.sample = [&](const std::string& name) { return name == "voice" ? voice : nullptr; };
    front.back()["src"] = "smp";
    front.back()["smp"] = "voice";
    Rack extra(ctx, rng, services);
    extra.apply(front);
    EXPECT_EQ(fx.cost() + extra.cost(), 47.5);
    EXPECT_EQ(fx.rack().effectCount() + extra.effectCount(), 10u);
    auto osc = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sawtooth, 220});
    auto level = ctx.make<GainNode>(GainOptions{0.3f});
    osc->connect(*level);
    level->connect(extra.input());
    extra.output().connect(fx.input());
    osc->start(0);
    osc->stop(1);
    fx.output().connect(ctx.destination());
    const AudioBuffer out = ctx.render();
    ASSERT_TRUE(finite(out));
    EXPECT_GT(rms(out.channelData(0), 0.2, 1), 0.01);
    EXPECT_GT(rms(out.channelData(1), 1.2, 2), 1e-4); // tails ring on after the tone stops
}

TEST(SynthFx, ResetMemoryCutsTailsAndEmptiesTheRack) {
    Patch p;
    p.fx.dmix = 0.5;
    p.fx.fb = 0.9;
    p.rack = {fxDefaults("dist")};
    OfflineContext ctx(2, static_cast<int64_t>(RATE), RATE);
    Rng rng;
    SynthFx fx(ctx, rng);
    fx.apply(p);
    auto src = play(ctx, burst(0.1));
    src->connect(fx.input());
    fx.output().connect(ctx.destination());
    ctx.renderUntil(static_cast<int64_t>(0.5 * RATE));
    EXPECT_GT(peak(ctx.result().channelData(0), 0.3, 0.5), 0.05);
    fx.resetMemory();
    EXPECT_EQ(fx.rack().effectCount(), 0u);
    ctx.renderUntil(static_cast<int64_t>(RATE));
    EXPECT_LT(peak(ctx.result().channelData(0), 0.51, 1), 1e-6);
}

} // namespace synth_fx_test
} // namespace sv
