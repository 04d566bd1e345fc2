// The effect kernels: pitch shifter, granular delay, phaser and flanger, rendered block by block.
#include "core/audio/processors/flanger.hpp"
#include "core/audio/processors/granular_delay.hpp"
#include "core/audio/processors/phaser.hpp"
#include "core/audio/processors/pitch_shifter.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace proc_effects_test {

using namespace sv::test;
constexpr double SR = 48000;

// The strongest frequency in [lo, hi] Hz of a block, to the bin (SR / n).
double peakFrequency(std::span<const float> x, int from, int n, double lo, double hi) {
    const auto mag = spectrum(x, from, n);
    int best = 0;
    for (int k = 1; k < n / 2; ++k) {
        const double f = k * SR / n;
        if (f >= lo && f <= hi && (best == 0 || mag[k] > mag[best])) best = k;
    }
    return best * SR / n;
}

bool allFinite(const Chans& out) {
    for (const auto& ch : out)
        for (float v : ch)
            if (!std::isfinite(v)) return false;
    return true;
}

TEST(ShiftKernel, MovesA440HzToneBySemitones) {
    struct Case {
        double semis, expect;
    };
    // Tolerance: two bins of a 16384-point transform (5.9 Hz).
    for (const Case c : {Case{12, 880}, Case{-12, 220}, Case{7, 440 * std::exp2(7 / 12.0)}, Case{0, 440}}) {
        Shift k;
        k.prepare(SR);
        const int n = 48000;
        const auto r = render(k, n, ParamValues::defaults<Shift>().set(Shift::SHIFT, c.semis), {{sine(440, 0.5, SR, n)}});
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(peakFrequency(r.out[ch], 16000, 16384, 100, 2000), c.expect, 2 * SR / 16384) << c.semis;
        // Octave up: the original pitch is at least 20 dB below the shifted one.
        if (c.semis == 12) {
            EXPECT_GT(db(amplitudeAt(r.out[0], 880, SR, 16000, 16384) / amplitudeAt(r.out[0], 440, SR, 16000, 16384)), 20);
        }
    }
}

// An octave up reads the ring twice as fast: a bright C6 (harmonics to 22 kHz) would fold its
// top harmonics back below 10 kHz, each doubled harmonic 2kf landing at sr - 2kf. Those are the
// lines measured; the taps' crossfade adds its own sidebands right beside every wanted harmonic.
TEST(ShiftKernel, OctaveUpFoldsNoAliasBelowTenKilohertz) {
    const double f0 = 1046.5;
    const int n = 1 << 17;
    std::vector<float> saw(n, 0.0f);
    for (int k = 1; k * f0 < 22500; ++k)
        for (int i = 0; i < n; ++i)
            saw[i] += static_cast<float>(0.4 / k * std::sin(2 * std::numbers::pi * k * f0 * i / SR));
    Shift sh;
    sh.prepare(SR);
    const auto r = render(sh, n, ParamValues::defaults<Shift>().set(Shift::SHIFT, 12), {{saw}});
    constexpr int N = 1 << 16;
    const auto mag = spectrum(r.out[0], n - N, N);
    const double wanted = *std::max_element(mag.begin(), mag.end());
    const double bin = SR / N;
    double worst = 0;
    int folded = 0;
    for (int k = 1; k * f0 < 22500; ++k) {
        const double alias = SR - 2 * k * f0;
        if (alias <= 0 || alias >= 10000) continue;
        const int k0 = static_cast<int>(std::lround(alias / bin));
        for (int b = k0 - 3; b <= k0 + 3; ++b)
            worst = std::max(worst, mag[b]);
        ++folded;
    }
    ASSERT_EQ(folded, 3); // harmonics 19 to 21
    EXPECT_LT(db(worst / wanted), -50);
}

TEST(GdlyKernel, FrozenBufferKeepsReplayingAndUnfreezingWritesAgain) {
    Gdly k;
    k.prepare(SR, {7});
    const int n = static_cast<int>(SR * 7);
    // 300 Hz for 2 s, then 1 kHz; frozen from 2 s to 5 s.
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * (i < 2 * SR ? 300 : 1000) * i / SR));
    std::vector<float> freeze(n, 0.0f);
    std::fill(freeze.begin() + static_cast<int>(2 * SR), freeze.begin() + static_cast<int>(5 * SR), 1.0f);
    auto p = ParamValues::defaults<Gdly>().set(Gdly::FEEDBACK, 0).curve(Gdly::FREEZE, freeze);
    const auto r = render(k, n, p, {{in}});
    ASSERT_TRUE(allFinite(r.out));
    const auto level = [&](double f, double at) { return amplitudeAt(r.out[0], f, SR, static_cast<int>(at * SR), 16384); };
    // Frozen: still sounding seconds later, and only what was held (300 Hz), not the live 1 kHz.
    EXPECT_GT(level(300, 4.2), 0.02);
    EXPECT_GT(db(level(300, 4.2) / level(1000, 4.2)), 20);
    // Unfrozen at 5 s: the live input comes through once it has been written and read back.
    EXPECT_GT(db(level(1000, 6.2) / level(300, 6.2)), 20);
}

TEST(GdlyKernel, NeverReadsOutsideItsBufferWhateverTheSettings) {
    struct Case {
        double time, size, density, pitch, spray, feedback;
    };
    const Case cases[] = {
        {3.5, 0.8, 120, 24, 1, 0.95}, {3.5, 0.8, 120, -24, 1, 0.95}, {0.01, 0.01, 1, 24, 0, 0.5},
        {0.01, 0.8, 120, 24, 0, 0},   {0.01, 0.8, 120, -24, 1, 0},   {-5, 9, 1e9, 99, 7, 3},
    };
    for (const Case& c : cases) {
        Gdly k;
        k.prepare(SR, {3});
        const int n = static_cast<int>(SR * 9);
        std::vector<float> noise(n);
        Rng rng(5);
        for (float& x : noise)
            x = static_cast<float>(rng.range(-0.5, 0.5));
        auto p = ParamValues::defaults<Gdly>()
                     .set(Gdly::TIME, c.time)
                     .set(Gdly::SIZE, c.size)
                     .set(Gdly::DENSITY, c.density)
                     .set(Gdly::PITCH, c.pitch)
                     .set(Gdly::SPRAY, c.spray)
                     .set(Gdly::FEEDBACK, c.feedback);
        const auto r = render(k, n, p, {{noise}});
        EXPECT_TRUE(allFinite(r.out)) << c.time << " " << c.pitch;
        EXPECT_GE(k.lowestRead(), 0);
        EXPECT_LT(k.highestRead(), k.bufferLength());
        EXPECT_LE(k.activeGrains(), Gdly::MAX_GRAINS);
    }
}

TEST(GdlyKernel, GrainsArriveNoSoonerThanTheDelayTime) {
    Gdly k;
    k.prepare(SR, {11});
    const int n = static_cast<int>(SR);
    std::vector<float> click(n, 0.0f);
    click[0] = 1;
    const auto r = render(k, n, ParamValues::defaults<Gdly>().set(Gdly::TIME, 0.25).set(Gdly::SPRAY, 0), {{click}});
    double early = 0, later = 0;
    for (int i = 0; i < n; ++i)
        (i < 0.25 * SR - 1 ? early : later) += std::abs(r.out[0][i]) + std::abs(r.out[1][i]);
    EXPECT_EQ(early, 0);
    EXPECT_GT(later, 0);
}

// Impulse response of the flanger with a still sweep: echoes every `delay` ms, each `feedback`
// times the one before; the loop is shorter than a render quantum.
TEST(FlangerKernel, ShortFeedbackLoopRunsPerSample) {
    Flanger k;
    k.prepare(SR);
    const int n = 1024;
    std::vector<float> click(n, 0.0f);
    click[0] = 1;
    const auto p = ParamValues::defaults<Flanger>().set(Flanger::DEPTH, 0).set(Flanger::DELAY, 1).set(Flanger::FEEDBACK, -0.5);
    const auto r = render(k, n, p, {{click}});
    const int d = static_cast<int>(SR / 1000); // 48 samples
    EXPECT_NEAR(r.out[0][d], 1, 1e-6);
    EXPECT_NEAR(r.out[0][2 * d], -0.5, 1e-6);
    EXPECT_NEAR(r.out[0][3 * d], 0.25, 1e-6);
    EXPECT_NEAR(r.out[1][4 * d], -0.125, 1e-6);
    EXPECT_NEAR(r.out[0][d + 1], 0, 1e-6);
}

TEST(PhaserKernel, FeedbackShapesTheSoundInsteadOfMutingIt) {
    const int n = 4096;
    std::vector<float> click(n, 0.0f);
    click[0] = 1;
    Chans outs[2];
    for (int i = 0; i < 2; ++i) {
        Phaser k;
        k.prepare(SR);
        auto p = ParamValues::defaults<Phaser>().set(Phaser::DEPTH, 0).set(Phaser::FEEDBACK, i ? 0.9 : 0);
        outs[i] = render(k, n, p, {{click}}).out;
        ASSERT_TRUE(allFinite(outs[i]));
    }
    // All-passes alone keep the energy of the click; feedback adds resonance (more energy).
    double e0 = 0, e1 = 0;
    for (int i = 0; i < n; ++i)
        e0 += outs[0][0][i] * outs[0][0][i], e1 += outs[1][0][i] * outs[1][0][i];
    EXPECT_NEAR(e0, 1, 0.01);
    EXPECT_GT(e1, 2 * e0);
}

} // namespace proc_effects_test
} // namespace sv
