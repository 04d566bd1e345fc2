// Offline renders of the physical models: modal ratios, string pitch, release end, bounds, the
// reed's onset and the delay line's low-frequency floor at high rates.
#include "core/audio/processors/physical.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace proc_phys_test {

using test::ParamValues;
constexpr double SR = 48000;

PhysOsc make(Json opts, double sr = SR) {
    PhysOsc p;
    opts["seed"] = 11;
    p.prepare(sr, PhysOsc::Options::fromJson(opts));
    return p;
}

// A gate open from the first frame and closed at `offAt` (frames; never when negative).
std::vector<float> gate(int frames, int offAt = -1) {
    std::vector<float> g(frames, 1.0f);
    if (offAt >= 0)
        for (int i = offAt; i < frames; ++i)
            g[i] = 0;
    return g;
}

ParamValues params(int frames, double f, int offAt = -1) {
    return ParamValues::defaults<PhysOsc>()
        .set(PhysOsc::FREQUENCY, f)
        .curve(PhysOsc::GATE, gate(frames, offAt));
}

// The frequency with the largest amplitude within +-range (a fraction) of `near`.
double peakNear(const std::vector<float>& x, double near, double sr, int from, int len, double range = 0.03) {
    // Coarse, then fine around the best coarse step: 1/900 of the range in about 80 probes.
    double centre = near, step = near * range / 15;
    for (int pass = 0; pass < 2; ++pass) {
        double best = 0, bestF = centre;
        for (int i = -15; i <= 15; ++i) {
            const double f = centre + i * step;
            const double a = test::amplitudeAt(x, f, sr, from, len);
            if (a > best) best = a, bestF = f;
        }
        centre = bestF;
        step /= 15;
    }
    return centre;
}

double cents(double f, double ref) {
    return 1200 * std::log2(f / ref);
}

double rmsOf(const std::vector<float>& x, int from, int len) {
    double s = 0;
    for (int i = from; i < from + len; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / len);
}

TEST(ProcPhys, StruckBarModesSitAtTheirRatios) {
    const int n = 48000;
    PhysOsc p =
        make({{"model", PhysOsc::BAR}, {"exc", PhysOsc::STRIKE}, {"decay", 4}, {"pos", 0.3}, {"hard", 1}});
    auto pv = params(n, 150).set(PhysOsc::BRIGHT, 1);
    const auto out = test::render(p, n, pv).out[0];
    const double ratios[] = {1, 3.99, 10.1, 18.6, 29.4, 42.2};
    for (double r : ratios) {
        const double f = peakNear(out, 150 * r, SR, 2048, 32768, 0.02);
        EXPECT_NEAR(f / 150, r, r * 0.002) << "mode " << r;
    }
    // Between the modes there is nothing: halfway between 1 and 3.99 is far below both.
    const double mode1 = test::amplitudeAt(out, 150, SR, 2048, 32768);
    EXPECT_LT(test::amplitudeAt(out, 150 * 2.5, SR, 2048, 32768), mode1 * 0.01);
}

TEST(ProcPhys, StringSoundsAtItsPitchWithinThreeCents) {
    for (double f0 : {55.0, 110.0, 220.0, 440.0, 880.0, 1760.0}) {
        const int n = 65536;
        PhysOsc p = make({{"model", PhysOsc::STRING}, {"exc", PhysOsc::PLUCK}, {"decay", 4}});
        const auto out = test::render(p, n, params(n, f0)).out[0];
        const double f = peakNear(out, f0, SR, 4096, 32768, 0.01);
        EXPECT_LT(std::abs(cents(f, f0)), 3.0) << f0 << " Hz sounds at " << f;
    }
}

TEST(ProcPhys, StiffStringStaysInTune) {
    const int n = 65536;
    PhysOsc p = make({{"model", PhysOsc::STRING}, {"exc", PhysOsc::STRIKE}, {"decay", 4}, {"stiff", 0.8}});
    const auto out = test::render(p, n, params(n, 220)).out[0];
    EXPECT_LT(std::abs(cents(peakNear(out, 220, SR, 4096, 32768, 0.01), 220)), 5.0);
}

TEST(ProcPhys, ReleasedNoteRingsThenEndsOnTime) {
    // Decay 1.5 s, release ring 0.3 s, gate closed at block 38: the node ends once more than
    // 0.3 x 1.2 + 0.3 = 0.66 s have passed since note-off.
    const int off = 38 * QUANTUM, n = 3 * 48000;
    PhysOsc p = make({{"model", PhysOsc::STRING}, {"decay", 1.5}, {"relT", 0.3}});
    const auto r = test::render(p, n, params(n, 220, off));
    const int expectBlock = 38 + static_cast<int>(std::ceil((0.66 * SR + 1) / QUANTUM)) - 1;
    EXPECT_NEAR(r.endedAtBlock, expectBlock, 1);
    // Still ringing a little after the release, and quiet by the end.
    EXPECT_GT(rmsOf(r.out[0], off, 2400), 1e-3);
    EXPECT_LT(rmsOf(r.out[0], r.endedAtBlock * QUANTUM - 2400, 2400), rmsOf(r.out[0], off, 2400) * 0.01);
}

TEST(ProcPhys, SilentAndAliveUntilTheGateOpens) {
    PhysOsc p = make({{"model", PhysOsc::BELL}});
    const auto r = test::render(p, 48000, ParamValues::defaults<PhysOsc>());
    EXPECT_EQ(r.endedAtBlock, -1);
    for (float v : r.out[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(ProcPhys, OutputStaysBelowOneAtExtremeSettings) {
    struct Case {
        int model, exc;
    } cases[] = {
        {PhysOsc::STRING, PhysOsc::BOW},  {PhysOsc::STRING, PhysOsc::PLUCK}, {PhysOsc::REED, 0},
        {PhysOsc::BELL, PhysOsc::STRIKE}, {PhysOsc::GLASS, PhysOsc::BOW},    {PhysOsc::PLATE, PhysOsc::PLUCK},
        {PhysOsc::DRUM, PhysOsc::STRIKE}};
    for (const Case& c : cases) {
        const int n = 24000;
        PhysOsc p =
            make({{"model", c.model}, {"exc", c.exc}, {"decay", 12}, {"hard", 1}, {"press", 1}, {"vel", 1}});
        const auto out =
            test::render(p, n, params(n, 110).set(PhysOsc::BRIGHT, 1).set(PhysOsc::EXC, 2)).out[0];
        double peak = 0;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, double(std::abs(v)));
        }
        EXPECT_LE(peak, 1.0) << c.model << "/" << c.exc;
        EXPECT_GT(peak, 0.01) << c.model << "/" << c.exc;
    }
}

TEST(ProcPhys, ReedBuildsUpIgnoresTheExcitationAndStopsAfterNoteOff) {
    const int off = 24000, n = 36000;
    std::vector<float> outs[2];
    for (int exc : {PhysOsc::PLUCK, PhysOsc::STRIKE}) {
        PhysOsc p = make({{"model", PhysOsc::REED}, {"exc", exc}});
        outs[exc] = test::render(p, n, params(n, 220, off)).out[0];
    }
    EXPECT_EQ(outs[0], outs[1]);
    const auto& x = outs[0];
    const double held = rmsOf(x, 9600, 4800);
    EXPECT_GT(held, 0.05);
    EXPECT_LT(rmsOf(x, 0, 64), held * 0.1);             // silent until the breath builds up
    EXPECT_LT(rmsOf(x, off + 4800, 4800), held * 0.01); // and gone soon after the note-off
    // Mostly odd harmonics: the second is well under the third.
    EXPECT_LT(test::amplitudeAt(x, 440, SR, 9600, 8192), test::amplitudeAt(x, 660, SR, 9600, 8192));
}

TEST(ProcPhys, DelayLineHoldsTwentyHertzAtEveryRate) {
    for (double sr : {44100.0, 48000.0, 96000.0, 192000.0}) {
        PhysOsc p = make({{"model", PhysOsc::STRING}}, sr);
        EXPECT_GE(p.lineSize(), sr / PhysOsc::MIN_FREQ) << sr;
    }
    // A 20 Hz string at 192 kHz still sounds at 20 Hz (an 8192-sample line would stop at 23.4 Hz).
    const double sr = 192000;
    const int n = 1 << 19;
    PhysOsc p = make({{"model", PhysOsc::STRING}, {"exc", PhysOsc::STRIKE}, {"decay", 8}, {"hard", 0}}, sr);
    const auto out = test::render(p, n, params(n, 20).set(PhysOsc::BRIGHT, 1)).out[0];
    // The fundamental's fifth harmonic (100 Hz) is strong and well resolved in this window.
    const double f = peakNear(out, 100, sr, 1 << 16, 1 << 18, 0.05);
    EXPECT_LT(std::abs(cents(f, 100)), 5.0) << f;
}

} // namespace proc_phys_test
} // namespace sv
