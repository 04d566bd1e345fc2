// Offline renders of the VA oscillator: band-limiting, pulse width, sync and unison.
#include "core/audio/processors/va_osc.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sv {
namespace proc_va_test {

using test::ParamValues;

test::Chans renderVa(VaOsc::Options o, const ParamValues& p, int frames, double sr = 48000) {
    VaOsc va;
    va.prepare(sr, o);
    return test::render(va, frames, p).out;
}

// Loudest spectral line below 10 kHz that is not a harmonic, relative to the strongest line (dB).
// That is the fundamental of a plain wave; under hard sync it may be a higher harmonic (a pulse
// synced at 3.02 puts its weight on the third and keeps a fundamental 38 dB down).
double worstAliasDb(std::span<const float> x, double f0, double sr) {
    constexpr int N = 1 << 16;
    const auto mag = test::spectrum(x, static_cast<int>(x.size()) - N, N);
    const double binHz = sr / N;
    const double strongest = *std::max_element(mag.begin(), mag.end());
    double worst = 0;
    for (int k = int(30 / binHz); k < int(10000 / binHz); ++k) {
        const double f = k * binHz;
        const double h = std::round(f / f0) * f0;
        if (std::abs(f - h) < 8 * binHz) continue; // the harmonic's own main lobe
        worst = std::max(worst, mag[k]);
    }
    return test::db(worst / strongest);
}

TEST(ProcVa, SawAliasesStayFiftyDbUnderTheStrongestLine) {
    const double sr = 48000, f0 = 1234.5;
    auto p = ParamValues::defaults<VaOsc>().set(VaOsc::FREQUENCY, f0);
    const auto out = renderVa({.uni = 1, .shape = VaOsc::SAW}, p, 1 << 17, sr);
    EXPECT_LT(worstAliasDb(out[0], f0, sr), -50);

    // The same measurement finds the aliases of a naive saw, so it can see them at all.
    std::vector<float> naive(1 << 17);
    double ph = 0;
    for (auto& v : naive) {
        v = static_cast<float>(2 * ph - 1);
        ph += f0 / sr;
        if (ph >= 1) ph -= 1;
    }
    EXPECT_GT(worstAliasDb(naive, f0, sr), -50);
}

// Hard sync and the wavefolder at C7 (note 96): their edges and folds would fold back below
// 10 kHz, as the plain saw's would without band-limiting.
TEST(ProcVa, SyncAndFoldAliasesStayFiftyDbUnderTheStrongestLine) {
    const double sr = 48000, f0 = 2093.0;
    struct Case {
        int shape;
        double sync, fold;
    };
    for (Case c : {Case{VaOsc::SAW, 2.5, 0}, Case{VaOsc::SAW, 1.8, 0}, Case{VaOsc::PULSE, 3.02, 0},
                   Case{VaOsc::TRIANGLE, 1, 0.5}, Case{VaOsc::SINE, 1, 0.75}, Case{VaOsc::SAW, 2.5, 0.3}}) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << ", sync " << c.sync << ", fold " << c.fold);
        auto p = ParamValues::defaults<VaOsc>()
                     .set(VaOsc::FREQUENCY, f0)
                     .set(VaOsc::SYNC, c.sync)
                     .set(VaOsc::FOLD, c.fold);
        const auto out = renderVa({.uni = 1, .shape = c.shape}, p, 1 << 17, sr);
        EXPECT_LT(worstAliasDb(out[0], f0, sr), -50);
    }
}

TEST(ProcVa, PulseWidthSetsTheDutyCycle) {
    for (double pw : {0.1, 0.25, 0.5, 0.8}) {
        SCOPED_TRACE(pw);
        // 100 Hz: 480 samples a cycle, so 48000 frames hold exactly 100 cycles.
        auto p = ParamValues::defaults<VaOsc>().set(VaOsc::FREQUENCY, 100).set(VaOsc::PW, pw);
        const auto out = renderVa({.uni = 1, .shape = VaOsc::PULSE}, p, 48000);
        double mean = 0;
        int high = 0;
        for (float v : out[0])
            mean += v, high += v > 0;
        mean /= out[0].size();
        const double pan = std::cos(std::numbers::pi / 4); // a single copy sits in the middle
        EXPECT_NEAR(mean / pan, 2 * pw - 1, 0.01);
        EXPECT_NEAR(double(high) / out[0].size(), pw, 0.01);
    }
}

TEST(ProcVa, HardSyncRestartsTheSlaveEveryMasterCycle) {
    struct Case {
        double sync;
        int dropsPerCycle; // downward jumps in one master cycle
    };
    for (Case c : {Case{1, 1}, Case{2.5, 3}, Case{4, 4}}) {
        SCOPED_TRACE(c.sync);
        // 480 Hz: the master repeats every 100 samples.
        auto p = ParamValues::defaults<VaOsc>().set(VaOsc::FREQUENCY, 480).set(VaOsc::SYNC, c.sync);
        const auto y = renderVa({.uni = 1, .shape = VaOsc::SAW, .seed = 7}, p, 6000)[0];
        int drops = 0;
        double worstRepeat = 0;
        // A band-limited drop spreads over two samples; count each drop once.
        for (int i = 1000; i < 6000; ++i) {
            drops += y[i] - y[i - 1] < -0.35 && !(y[i - 1] - y[i - 2] < -0.35);
            worstRepeat = std::max(worstRepeat, double(std::abs(y[i] - y[i - 100])));
        }
        EXPECT_EQ(drops, c.dropsPerCycle * 50);
        EXPECT_LT(worstRepeat, 1e-3); // the slave follows the master's period
    }
}

TEST(ProcVa, UnisonSpreadsCopiesInCentsAndPansThem) {
    const double sr = 48000, f0 = 1000;
    auto p = ParamValues::defaults<VaOsc>().set(VaOsc::FREQUENCY, f0).set(VaOsc::SPREAD, 30);
    VaOsc va;
    va.prepare(sr, {.uni = 7, .shape = VaOsc::SINE});
    const auto out = test::render(va, 3 * 48000, p).out;
    ASSERT_EQ(va.copies(), 7);
    for (int j = 0; j < 7; ++j) {
        SCOPED_TRACE(j);
        const double cents = -30 + 10 * j;
        const double pos = -0.7 + 0.7 * j / 3;
        const double f = f0 * std::exp2(cents / 1200);
        const double l = std::cos((pos + 1) * std::numbers::pi / 4) / std::sqrt(7.0);
        const double r = std::sin((pos + 1) * std::numbers::pi / 4) / std::sqrt(7.0);
        EXPECT_NEAR(test::amplitudeAt(out[0], f, sr, 4800, 2 * 48000), l, 0.01);
        EXPECT_NEAR(test::amplitudeAt(out[1], f, sr, 4800, 2 * 48000), r, 0.01);
    }
}

TEST(ProcVa, SubAddsASquareOneOctaveDown) {
    const double sr = 48000;
    auto p = ParamValues::defaults<VaOsc>().set(VaOsc::FREQUENCY, 800).set(VaOsc::SUB, 1);
    const auto out = renderVa({.uni = 1, .shape = VaOsc::SINE}, p, 48000, sr);
    const double pan = std::cos(std::numbers::pi / 4);
    // A square of amplitude 0.8 has its fundamental at 4/pi x 0.8 and no even harmonics.
    EXPECT_NEAR(test::amplitudeAt(out[0], 400, sr, 0, 48000) / pan, 0.8 * 4 / std::numbers::pi, 0.01);
    EXPECT_NEAR(test::amplitudeAt(out[0], 800, sr, 0, 48000) / pan, 1.0, 0.01);
    EXPECT_LT(test::amplitudeAt(out[0], 1600, sr, 0, 48000) / pan, 0.01);
}

} // namespace proc_va_test
} // namespace sv
