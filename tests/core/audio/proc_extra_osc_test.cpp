// Offline renders of the phase-distortion (through the wavetable oscillator), west-coast and chip
// oscillators, and the coloured noise buffers.
#include "core/audio/processors/chip.hpp"
#include "core/audio/processors/wavetable_osc.hpp"
#include "core/audio/processors/west_coast.hpp"
#include "core/audio/synth/noise_colors.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace sv {
namespace proc_extra_osc_test {

using test::ParamValues;

TEST(ProcPd, PdSawAtDcwZeroRendersAsAPureSine) {
    const double sr = 48000, f0 = 440;
    // Both PD presets are loaded by name; at POS 0 each must come out as a single sine.
    for (const char* name : {"PD \u00b7 Saw", "PD \u00b7 Pulse"}) {
        WtOsc osc;
        osc.prepare(sr, WtOsc::Options::fromJson(Json{{"name", name}}));
        const auto out =
            test::render(osc, 1 << 14,
                         ParamValues::defaults<WtOsc>().set(WtOsc::FREQUENCY, f0).set(WtOsc::POS, 0))
                .out;
        const double h1 = test::amplitudeAt(out[0], f0, sr, 0, 1 << 14);
        EXPECT_GT(h1, 0.3) << name;
        // Harmonics 2 to 6 must be 60 dB under the fundamental (a factor of 1e-3), over the whole
        // 16384-sample render.
        for (int h = 2; h <= 6; ++h)
            EXPECT_LT(test::amplitudeAt(out[0], h * f0, sr, 0, 1 << 14), h1 * 1e-3) << name << " " << h;
    }
}

TEST(ProcChip, NesPitchStepsPlay440At440Point397) {
    // 16 x 254 is 4064, and 1789773 / 4064 is 440.397, so the quantised pitch sits 0.397 Hz sharp.
    EXPECT_NEAR(nesPitch(440, 16), 1789773.0 / (16 * 254), 1e-9);
    EXPECT_NEAR(nesPitch(440, 16), 440.397, 0.001);
    const double sr = 48000;
    ChipOsc::Options o;
    o.mode = ChipOsc::PULSE;
    o.quant = true;
    ChipOsc c;
    c.prepare(sr, o);
    // 131072 samples, about 2.7 s, give lines narrow enough for the 0.01 Hz sweep below to place
    // the peak within the 0.03 Hz tolerance.
    const int n = 1 << 17;
    const auto out = test::render(c, n, ParamValues::defaults<ChipOsc>().set(ChipOsc::FREQUENCY, 440)).out;
    // The strongest line near 440 Hz, in 0.01 Hz steps.
    double best = 0, bestF = 0;
    // About 100 probes from 439.9 to 440.9 Hz; the frequency with the largest amplitude wins.
    for (double f = 439.9; f <= 440.9; f += 0.01)
        if (const double a = test::amplitudeAt(out[0], f, sr, 0, n); a > best) best = a, bestF = f;
    EXPECT_NEAR(bestF, 440.397, 0.03);
}

// Steps until the register comes back to its start.
int lfsrPeriod(bool shortMode) {
    // The walk starts at 1 and counts steps until 1 returns; 69999 steps cover the 32767-step long
    // period, and -1 means it never came back.
    unsigned r = 1;
    for (int i = 1; i < 70000; ++i) {
        r = ChipOsc::lfsrStep(r, shortMode);
        if (r == 1) return i;
    }
    return -1;
}

TEST(ProcChip, ShiftRegisterRepeatsAfter32767LongOr93Short) {
    EXPECT_EQ(lfsrPeriod(false), 32767);
    EXPECT_EQ(lfsrPeriod(true), 93);
}

TEST(ProcChip, ShortNoiseIsPitchedAndLongNoiseIsHiss) {
    const double sr = 48000;
    auto spectralPeakiness = [&](bool shortMode) {
        ChipOsc::Options o;
        o.mode = ChipOsc::NOISE;
        o.shortNoise = shortMode;
        ChipOsc c;
        c.prepare(sr, o);
        const auto out =
            test::render(c, 1 << 15, ParamValues::defaults<ChipOsc>().set(ChipOsc::FREQUENCY, 110)).out;
        const auto mag = test::spectrum(out[0], 0, 1 << 15);
        double mx = 0, sum = 0;
        for (double m : mag)
            mx = std::max(mx, m), sum += m;
        // Peakiness is the largest bin over the mean bin: about 1 for flat hiss, large when energy
        // sits in a few lines.
        return mx / (sum / double(mag.size()));
    };
    // A 93-step loop clocked at 110 x 93 repeats at 110 Hz: a few strong lines.
    EXPECT_GT(spectralPeakiness(true), 5 * spectralPeakiness(false));
}

TEST(ProcChip, WaveRamPresets) {
    const auto& w = CHIP_WAVES();
    ASSERT_EQ(w.size(), 8u);
    const char* names[] = {"Saw", "Sine", "Organ", "Bass buzz", "Hollow", "Pulse pair", "Steps", "Growl"};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(w[i].name, names[i]);
    EXPECT_EQ(chipWave("Saw")[31], 15);
    EXPECT_EQ(chipWave("Saw")[1], 0);
    EXPECT_EQ(chipWave("Sine")[0], 8); // round(7.5) rounds half up
    EXPECT_EQ(chipWave("Sine")[8], 15);
    EXPECT_EQ(chipWave("Sine")[24], 0);
    EXPECT_EQ(chipWave("Bass buzz")[3], 15);
    EXPECT_EQ(chipWave("Bass buzz")[4], 10);
    EXPECT_EQ(chipWave("Bass buzz")[19], 4);
    EXPECT_EQ(chipWave("Pulse pair")[17], 15);
    EXPECT_EQ(chipWave("Pulse pair")[21], 9);
    EXPECT_EQ(chipWave("Steps")[20], 15);
    EXPECT_EQ(chipWave("Steps")[31], 9);
    // An unknown preset name falls back to Saw's steps.
    EXPECT_EQ(chipWave("Unknown"), chipWave("Saw"));
    // Every step of every preset must fit in four bits, 0 to 15.
    for (const ChipWave& c : w)
        for (int v : c.steps)
            EXPECT_TRUE(v >= 0 && v <= 15) << c.name;
    EXPECT_EQ(chipModeIndex("wave"), 3);
    // An unknown mode name maps to index 0.
    EXPECT_EQ(chipModeIndex("nonsense"), 0);
}

TEST(ProcChip, WaveModePlaysItsStepsInTuneWithoutDc) {
    const double sr = 48000, f0 = 220;
    // Mode 3 is the wave mode, as chipModeIndex("wave") confirms in the test above.
    ChipOsc::Options o = ChipOsc::Options::fromJson(Json{{"mode", 3}, {"wave", chipWave("Sine")}});
    ChipOsc c;
    c.prepare(sr, o);
    const int n = 1 << 15;
    const auto out = test::render(c, n, ParamValues::defaults<ChipOsc>().set(ChipOsc::FREQUENCY, f0)).out;
    // Only the second half, from sample 16384, is measured so start-up does not count.
    const double h1 = test::amplitudeAt(out[0], f0, sr, n / 2, n / 2);
    EXPECT_GT(h1, 0.5);
    EXPECT_LT(test::amplitudeAt(out[0], 2 * f0, sr, n / 2, n / 2), 0.1 * h1);
    double mean = 0;
    for (int i = n / 2; i < n; ++i)
        mean += out[0][static_cast<size_t>(i)];
    // The steps are all 0 to 15, yet the mean of the output must be under 0.01, so the offset is
    // removed.
    EXPECT_LT(std::abs(mean / (n / 2)), 0.01);
}

TEST(ProcWc, StrikeFallsSixtyDbOverItsDecayAndThenEnds) {
    const double sr = 48000;
    WcOsc w;
    w.prepare(sr, WcOsc::Options::fromJson(Json{{"decay", 0.6}, {"mode", 0}, {"vel", 1}}));
    auto p = ParamValues::defaults<WcOsc>().set(WcOsc::FREQUENCY, 220).set(WcOsc::GATE, 1);
    const auto r = test::render(w, static_cast<int>(3 * sr), p);
    // The envelope at time t is the largest absolute sample over the next 480 samples (10 ms).
    auto env = [&](double t) {
        const auto a = static_cast<size_t>(t * sr);
        double m = 0;
        for (size_t i = a; i < a + 480 && i < r.out[0].size(); ++i)
            m = std::max(m, std::abs(double(r.out[0][i])));
        return m;
    };
    const double start = env(0.01);
    EXPECT_GT(start, 0.2);
    // The envelope falls 60 dB in 0.6 s; the gate's filter closes too, so the output falls more.
    EXPECT_NEAR(w.envelope(), 0, 1e-4);
    EXPECT_LT(test::db(env(0.61) / start), -60);
    // 0.09 s later the envelope is 9 dB down and the gate's filter has begun to close.
    EXPECT_LT(test::db(env(0.1) / start), -8);
    EXPECT_GT(test::db(env(0.1) / start), -20);
    ASSERT_GE(r.endedAtBlock, 0);
    // The test counts each block as 128 samples, so the block index times 128 over the rate is the
    // end time in seconds.
    const double endT = r.endedAtBlock * 128 / sr;
    EXPECT_GT(endT, 0.8);
    EXPECT_LT(endT, 1.6);
}

TEST(ProcWc, GateModeHoldsWhileTheGateIsOpen) {
    const double sr = 48000;
    WcOsc w;
    w.prepare(sr, WcOsc::Options::fromJson(Json{{"decay", 0.3}, {"mode", 1}, {"vel", 0.8}, {"relT", 0.2}}));
    auto p = ParamValues::defaults<WcOsc>().set(WcOsc::FREQUENCY, 110).set(WcOsc::GATE, 1);
    test::render(w, static_cast<int>(sr), p);
    // With the gate held open for 1 s, the envelope sits at 0.35 + 0.65 x 0.8 = 0.87.
    EXPECT_NEAR(w.envelope(), 0.35 + 0.65 * 0.8, 1e-3);
    p.set(WcOsc::GATE, 0);
    // Closing the gate on the same oscillator must let the release run out and report an end
    // within 2 s.
    const auto r = test::render(w, static_cast<int>(2 * sr), p);
    EXPECT_GE(r.endedAtBlock, 0);
}

TEST(ProcWc, ThroughZeroFmAtHighIndexStaysFiniteAndBounded) {
    const double sr = 48000;
    WcOsc w;
    w.prepare(sr, WcOsc::Options::fromJson(Json{{"decay", 2}, {"vel", 1}}));
    auto p = ParamValues::defaults<WcOsc>()
                 .set(WcOsc::FREQUENCY, 3000)
                 .set(WcOsc::INDEX, 12)
                 .set(WcOsc::FOLD, 1)
                 .set(WcOsc::RATIO, 3.7)
                 .set(WcOsc::GATE, 1);
    const auto r = test::render(w, static_cast<int>(sr / 2), p);
    for (float v : r.out[0]) {
        ASSERT_TRUE(std::isfinite(v));
        // Even at index 12 with fold and a 3.7 ratio, every sample stays finite and under 2.5 in
        // magnitude.
        ASSERT_LT(std::abs(v), 2.5f);
    }
    EXPECT_EQ(r.out[0], r.out[1]);
}

double rmsOf(const std::vector<float>& x) {
    double s = 0;
    for (float v : x)
        s += double(v) * v;
    return std::sqrt(s / double(x.size()));
}

// Power (dB) in a band, averaged over 8 blocks.
double bandDb(const std::vector<float>& x, double sr, double lo, double hi) {
    // Eight consecutive 16384-sample blocks cover 131072 of the 192000 samples; for 500 to 1000 Hz
    // the bins run from 170 to 340 (500 x 16384 / 48000 is 170.67, truncated).
    const int N = 1 << 14;
    double p = 0;
    for (int b = 0; b < 8; ++b) {
        const auto mag = test::spectrum(x, b * N, N);
        for (int k = int(lo * N / sr); k < int(hi * N / sr); ++k)
            p += mag[static_cast<size_t>(k)] * mag[static_cast<size_t>(k)];
    }
    // Dividing by the band's width in Hz turns the sum into a density, so bands of different
    // widths compare fairly.
    return 10 * std::log10(p / (hi - lo));
}

TEST(NoiseColours, LevelsSlopesAndPeaks) {
    const double sr = 48000;
    const size_t len = static_cast<size_t>(4 * sr);
    std::map<std::string, std::vector<float>> b;
    for (const NoiseColour& c : NOISE_COLS) {
        // A fresh generator with the same seed per colour keeps each buffer reproducible.
        Rng rng(11);
        b[std::string(c.key)] = makeNoise(c.key, sr, len, rng);
        for (float v : b[std::string(c.key)])
            ASSERT_TRUE(v >= -1 && v <= 1) << c.key;
    }
    // Scaled to an RMS of 0.577, then clamped: white keeps it, the peakier colours lose a little.
    EXPECT_NEAR(rmsOf(b["white"]), 0.577, 0.005);
    for (const char* c : {"pink", "brown", "blue"}) {
        EXPECT_LT(rmsOf(b[c]), 0.578) << c;
        EXPECT_GT(rmsOf(b[c]), 0.5) << c;
    }
    double crackPeak = 0;
    for (float v : b["crackle"])
        crackPeak = std::max(crackPeak, double(std::abs(v)));
    // The loudest crackle sample is exactly 0.9.
    EXPECT_NEAR(crackPeak, 0.9, 1e-6);
    // Crackle is sparse: most of the time only the faint hiss.
    EXPECT_LT(rmsOf(b["crackle"]), 0.15);
    // Slope per octave between 500-1000 Hz and 4-8 kHz (three octaves apart).
    auto slope = [&](const char* c) {
        // 500 to 4000 Hz is three doublings, so the dB difference over 3 is the slope per octave.
        return (bandDb(b[c], sr, 4000, 8000) - bandDb(b[c], sr, 500, 1000)) / 3;
    };
    EXPECT_NEAR(slope("white"), 0, 1);
    EXPECT_NEAR(slope("pink"), -3, 1);
    EXPECT_NEAR(slope("brown"), -6, 1.5);
    EXPECT_GT(slope("blue"), 1.5);
}

TEST(NoiseColours, LoopSeamStepIsNoLargerThanTheNoisesOwnSteps) {
    const double sr = 48000;
    for (const NoiseColour& c : NOISE_COLS) {
        Rng rng(5);
        const auto x = makeNoise(c.key, sr, static_cast<size_t>(sr), rng);
        double biggest = 0;
        for (size_t i = 1; i < x.size(); ++i)
            biggest = std::max(biggest, double(std::abs(x[i] - x[i - 1])));
        // The buffer loops, so the jump from the last sample back to the first must be no bigger
        // than the largest jump inside it.
        const double seam = std::abs(x.front() - x.back());
        EXPECT_LE(seam, biggest) << c.key;
    }
}

TEST(NoiseColours, CrackleClicksNearTheEndStayInsideTheBuffer) {
    // Short buffers at a high click rate: every length must come back whole and finite.
    for (size_t len : {size_t(8), size_t(40), size_t(333)}) {
        Rng rng(3);
        // The rate is given as 40, so the click rate reaches the sample count; lengths of 8, 40
        // and 333 then put clicks at the very end.
        const auto x = makeNoise("crackle", 40, len, rng); // 40 clicks per second at 40 Hz: one per sample
        ASSERT_EQ(x.size(), len);
        for (float v : x)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace proc_extra_osc_test
} // namespace sv
