// Loudness measurement: K-weighting coefficients, reference tones, gating, true peak and the
// cb-loud meter's reports.
#include "core/audio/processors/loudness_meter.hpp"
#include "core/audio/processors/loudness.hpp"
#include "core/util/random.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace proc_loudness_test {

TEST(ProcLoudness, KWeightingAt48kMatchesTheReferenceFilters) {
    const KwCoefs k = kwCoefs(48000);
    const double shelfB[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double shelfA[3] = {1, -1.69065929318241, 0.73248077421585};
    const double hpA[3] = {1, -1.99004745483398, 0.99007225036621};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(k.shelf.b[i], shelfB[i], 1e-6) << i;
        EXPECT_NEAR(k.shelf.a[i], shelfA[i], 1e-6) << i;
        EXPECT_NEAR(k.highpass.a[i], hpA[i], 1e-6) << i;
    }
    EXPECT_EQ(k.highpass.b, (std::array<double, 3>{1, -2, 1}));
}

test::Chans stereoTone(double freq, double dbfs, double seconds, double sr) {
    auto x = test::sine(freq, std::pow(10.0, dbfs / 20), sr, static_cast<int>(seconds * sr));
    return {x, x};
}

TEST(ProcLoudness, ToneAtMinus23DbfsReadsMinus23Lufs) {
    for (double sr : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(sr);
        const auto buf = stereoTone(997, -23, 10, sr);
        const LoudnessResult r = measureLoudness(buf, sr);
        EXPECT_NEAR(r.I, -23.0, 0.1);
        EXPECT_NEAR(lufsMomMax(buf, sr), -23.0, 0.1);
        EXPECT_NEAR(r.tp, -23.0, 0.05);
    }
}

TEST(ProcLoudness, RelativeGateLeavesOutTheQuietParts) {
    // 10 s at -36 dBFS, 20 s at -23, 10 s at -36: the quiet parts fall under the relative gate.
    const double sr = 48000;
    test::Chans buf = stereoTone(997, -36, 10, sr);
    for (auto [db, secs] : {std::pair{-23.0, 20.0}, std::pair{-36.0, 10.0}}) {
        const auto part = stereoTone(997, db, secs, sr);
        for (int c = 0; c < 2; ++c)
            buf[c].insert(buf[c].end(), part[c].begin(), part[c].end());
    }
    EXPECT_NEAR(measureLoudness(buf, sr).I, -23.0, 0.1);
    // Under -70 LUFS nothing counts at all.
    EXPECT_EQ(measureLoudness(stereoTone(997, -75, 5, sr), sr).I, NEG_INF);
}

TEST(ProcLoudness, SilenceIsMinusInfinityWithAPeakOfMinus180) {
    const test::Chans silence(2, std::vector<float>(48000, 0.0f));
    const LoudnessResult r = measureLoudness(silence, 48000);
    EXPECT_EQ(r.I, NEG_INF);
    EXPECT_DOUBLE_EQ(r.tp, -180);
    EXPECT_EQ(lufsMomMax(silence, 48000), NEG_INF);
}

TEST(ProcLoudness, TruePeakFindsPeaksBetweenSamples) {
    // A quarter-rate sine sampled 45 degrees off its peaks: samples reach only 0.636 of 0.9.
    const double sr = 48000;
    const auto x = test::sine(sr / 4, 0.9, sr, 48000, std::numbers::pi / 4);
    const double tp = measureLoudness(test::Chans{x}, sr).tp;
    EXPECT_GT(tp, test::db(0.9 * std::sqrt(0.5)) + 1.5);
    EXPECT_LE(tp, test::db(0.9) + 0.01);
    // Oversampling with a sinc interpolator finds the real peak, which the cubic misses by 1 dB.
    // (Faded in and out: a hard start would ring, and that ringing is a real peak.)
    auto faded = x;
    for (int i = 0; i < 480; ++i)
        faded[i] *= i / 480.0f, faded[faded.size() - 1 - i] *= i / 480.0f;
    LoudnessScan scan(sr, 1, TruePeakMethod::Oversampled);
    const float* ch[1] = {faded.data()};
    scan.push(ch, static_cast<int>(x.size()));
    EXPECT_NEAR(scan.finish().truePeak, test::db(0.9), 0.05);
    EXPECT_LT(tp, test::db(0.9) - 0.5);
    // A 1 kHz tone is dense enough to read its peak exactly.
    EXPECT_NEAR(measureLoudness(test::Chans{test::sine(1000, 0.5, sr, 48000, 0.3)}, sr).tp, test::db(0.5),
                0.02);
}

TEST(ProcLoudness, MomentaryMaximumCatchesAShortBurst) {
    // 0.4 s of -20 dBFS noise-free tone inside silence: one momentary window holds all of it.
    const double sr = 48000;
    test::Chans buf(2, std::vector<float>(3 * 48000, 0.0f));
    const auto burst = test::sine(997, std::pow(10.0, -20 / 20.0), sr, static_cast<int>(0.4 * sr));
    for (int c = 0; c < 2; ++c)
        std::copy(burst.begin(), burst.end(), buf[c].begin() + 48000);
    EXPECT_NEAR(lufsMomMax(buf, sr), -20.0, 0.15);
}

// Renders a stereo signal through the meter, K-weighted by the same filters the graph would use.
std::vector<Loud::Report> meter(Loud& loud, const test::Chans& raw, double sr) {
    test::Chans kw = raw;
    for (auto& ch : kw) {
        KWeighting w;
        w.setCoefs(kwCoefs(sr));
        for (auto& v : ch)
            v = static_cast<float>(w.tick(v));
    }
    std::vector<Loud::Report> reports;
    const int frames = static_cast<int>(raw[0].size());
    std::vector<AudioIn> ins(2);
    for (int at = 0; at < frames; at += QUANTUM) {
        const float* k[2] = {kw[0].data() + at, kw[1].data() + at};
        const float* r[2] = {raw[0].data() + at, raw[1].data() + at};
        ins[0] = {2, k};
        ins[1] = {2, r};
        Block b{std::min(QUANTUM, frames - at), ins, {}, {}};
        EXPECT_TRUE(loud.process(b));
        Loud::Report rep;
        if (loud.reports.take(rep)) reports.push_back(rep);
    }
    return reports;
}

TEST(ProcLoud, ReportsMomentaryShortTermIntegratedAndPeaks) {
    const double sr = 48000;
    Loud loud;
    loud.prepare(sr);
    // Whole cycles of 1 kHz, so the quieter tone after the reset continues without a jump.
    const auto reps = meter(loud, stereoTone(1000, -23, 5, sr), sr);
    ASSERT_EQ(reps.size(), 50u);   // every 100 ms
    EXPECT_EQ(reps[2].m, NEG_INF); // three steps are not yet 400 ms
    EXPECT_NEAR(reps[3].m, -23.0, 0.1);
    EXPECT_EQ(reps[28].s, NEG_INF);
    EXPECT_NEAR(reps[29].s, -23.0, 0.1);
    EXPECT_NEAR(reps.back().i, -23.0, 0.1);
    EXPECT_NEAR(reps.back().tp, -23.0, 0.05);
    EXPECT_NEAR(reps.back().pk, -23.0, 0.05);

    // After "reset" the history and the peak start again.
    loud.command(Loud::RESET);
    const auto quiet = meter(loud, stereoTone(1000, -40, 1, sr), sr);
    ASSERT_EQ(quiet.size(), 10u);
    EXPECT_EQ(quiet[0].m, NEG_INF);
    EXPECT_NEAR(quiet.back().m, -40.0, 0.1);
    EXPECT_NEAR(quiet.back().i, -40.0, 0.1);
    EXPECT_NEAR(quiet.back().tp, -40.0, 0.05);
}

TEST(ProcLoud, AgreesWithTheBufferMeasurementOnNoise) {
    const double sr = 44100;
    Rng rng(5);
    test::Chans buf(2, std::vector<float>(static_cast<size_t>(8 * sr)));
    for (size_t i = 0; i < buf[0].size(); ++i) {
        // Pink-ish, swelling noise so the gate has something to do.
        const double env = 0.05 + 0.3 * std::abs(std::sin(i / sr));
        buf[0][i] = static_cast<float>(env * rng.range(-1, 1));
        buf[1][i] = static_cast<float>(env * rng.range(-1, 1));
    }
    Loud loud;
    loud.prepare(sr);
    const auto reps = meter(loud, buf, sr);
    ASSERT_FALSE(reps.empty());
    EXPECT_NEAR(reps.back().i, measureLoudness(buf, sr).I, 0.05);
}

} // namespace proc_loudness_test
} // namespace sv
