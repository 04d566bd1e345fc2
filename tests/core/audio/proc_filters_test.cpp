// Offline renders of the character filters and the comb: responses against their transfer
// functions, morph, self-oscillation, self-ending and the comb's tuning at every rate.
#include "core/audio/processors/comb.hpp"
#include "core/audio/processors/filter_curve.hpp"
#include "core/audio/processors/ladder.hpp"
#include "core/audio/processors/vcf.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace sv {
namespace proc_filters_test {

using test::ParamValues;
using cplx = std::complex<double>;

// Response of a filter run twice per sample (input held, the two outputs averaged) whose
// oversampled core is the bilinear image, prewarped at fc, of the analogue prototype ha(s).
template <class F> double oversampledGain(F ha, double f, double fc, double sr) {
    const double g = std::tan(std::numbers::pi * fc / (2 * sr));
    const double a = std::numbers::pi * f / (2 * sr);
    const cplx t = std::cos(a) * std::cos(a) * ha(cplx(0, std::tan(a) / g)) +
                   std::sin(a) * std::sin(a) * ha(cplx(0, -1 / std::tan(a) / g));
    return std::abs(t);
}

// Gain of a filter kernel for a quiet sine at f, measured after it settles.
template <class K, class O>
double measuredGain(const O& options, const ParamValues& p, double f, double sr = 48000) {
    K k;
    k.prepare(sr, options);
    const int frames = static_cast<int>(sr);
    const double amp = 0.01;
    auto x = test::sine(f, amp, sr, frames);
    const auto out = test::render(k, frames, p, {{x, x}}).out;
    return test::amplitudeAt(out[0], f, sr, frames / 2, frames / 2) / amp;
}

TEST(ProcVcf, SvfMorphFollowsTheStateVariableResponses) {
    const double fc = 1000, res = 0.3, R = 1 / std::pow(40.0, res);
    for (double morph : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        auto ha = [&](cplx s) {
            const cplx den = s * s + 2 * R * s + 1.0;
            const cplx lp = 1.0 / den, bn = 2.0 * R * s / den, hp = s * s / den;
            return morph < 0.5 ? lp * (1 - 2 * morph) + bn * (2 * morph)
                               : bn * (2 - 2 * morph) + hp * (2 * morph - 1);
        };
        auto p = ParamValues::defaults<Vcf>().set(Vcf::CUTOFF, fc).set(Vcf::RES, res).set(Vcf::MORPH, morph);
        for (double f : {100.0, 500.0, 1000.0, 2000.0, 6000.0}) {
            SCOPED_TRACE(testing::Message() << "morph " << morph << " at " << f << " Hz");
            const double want = test::db(oversampledGain(ha, f, fc, 48000));
            EXPECT_NEAR(test::db(measuredGain<Vcf>(Vcf::Options{}, p, f)), want, 0.1);
        }
    }
}

TEST(ProcLadder, ModesFollowTheLadderResponses) {
    const double fc = 1200, res = 0.3, k = 4.1 * res;
    for (auto mode : {Ladder::LP24, Ladder::LP12, Ladder::HP, Ladder::BP}) {
        auto ha = [&](cplx s) {
            const cplx G = 1.0 / (1.0 + s), u = 1.0 / (1.0 + k * G * G * G * G);
            const cplx H = 1.0 - G;
            cplx y = mode == Ladder::LP24   ? G * G * G * G * u
                     : mode == Ladder::LP12 ? G * G * u
                     : mode == Ladder::HP   ? H * H * H * H * u
                                            : 2.0 * G * G * H * H * u;
            return y * (1 + 0.22 * k);
        };
        auto p = ParamValues::defaults<Ladder>().set(Ladder::CUTOFF, fc).set(Ladder::RES, res);
        for (double f : {150.0, 600.0, 1200.0, 2400.0, 6000.0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << f << " Hz");
            const double want = test::db(oversampledGain(ha, f, fc, 48000));
            EXPECT_NEAR(test::db(measuredGain<Ladder>(Ladder::Options{mode}, p, f)), want, 0.1);
        }
    }
}

TEST(ProcVcf, Ms20AndAcidPassLowsAndCutHighs) {
    struct Case {
        Vcf::Model model;
        double res;
        double lowGain; // at 20 Hz with the cutoff at 1 kHz
    };
    const double G = [] {
        const double g = std::tan(std::numbers::pi * 1000 * 0.5774 / 96000);
        return g / (1 + g);
    }();
    auto acidGain = [&](double res) {
        const double k = 6.6 * res;
        return 1.2 * (1 + 0.12 * k) / (1 + 1.2 * k - 0.2 * k * G * G * G);
    };
    // The MS-20 model keeps unity pass-band gain even with no resonance at all.
    for (Case c : {Case{Vcf::MS20, 0, 1}, Case{Vcf::MS20, 0.5, 1}, Case{Vcf::ACID, 0, acidGain(0)},
                   Case{Vcf::ACID, 0.5, acidGain(0.5)}}) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " res " << c.res);
        auto p = ParamValues::defaults<Vcf>().set(Vcf::CUTOFF, 1000).set(Vcf::RES, c.res);
        EXPECT_NEAR(test::db(measuredGain<Vcf>(Vcf::Options{c.model}, p, 20)), test::db(c.lowGain), 0.1);
        EXPECT_LT(test::db(measuredGain<Vcf>(Vcf::Options{c.model}, p, 8000)), test::db(c.lowGain) - 30);
    }
}

TEST(ProcLadder, SelfOscillatesNearTheCutoff) {
    const double sr = 48000;
    for (double fc : {440.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(fc);
        Ladder l;
        l.prepare(sr, {});
        std::vector<float> x(static_cast<size_t>(1.5 * sr), 0.0f);
        x[0] = 0.1f; // one click, then silence
        auto p = ParamValues::defaults<Ladder>().set(Ladder::CUTOFF, fc).set(Ladder::RES, 1);
        const auto y = test::render(l, static_cast<int>(x.size()), p, {{x}}).out[0];
        // Frequency from upward zero crossings over the last half second.
        const int from = static_cast<int>(sr);
        double first = -1, last = -1;
        int crossings = 0;
        for (int i = from; i < static_cast<int>(y.size()); ++i)
            if (y[i - 1] < 0 && y[i] >= 0) {
                const double t = i - 1 + y[i - 1] / (y[i - 1] - y[i]);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        ASSERT_GT(crossings, 10);
        const double f = (crossings - 1) * sr / (last - first);
        EXPECT_NEAR(f / fc, 1.0, 0.03);
        auto rms = [&](double a, double b) {
            double s = 0;
            for (int i = int(a * sr); i < int(b * sr); ++i)
                s += double(y[i]) * y[i];
            return std::sqrt(s / ((b - a) * sr));
        };
        EXPECT_GT(rms(1.25, 1.5), 0.05);
        EXPECT_NEAR(rms(1.25, 1.5) / rms(0.75, 1.0), 1.0, 0.05); // it sustains, neither dying nor growing
    }
}

TEST(ProcVcf, EndsAfterLostInputOrLongSilenceButWaitsForFirstSound) {
    const double sr = 48000;
    auto p = ParamValues::defaults<Vcf>();
    {
        Vcf v;
        v.prepare(sr, {});
        const auto r = test::render(v, 2 * 48000, p, {{}});
        EXPECT_EQ(r.endedAtBlock, 93); // the block that brings 0.25 s without input
    }
    {
        Vcf v;
        v.prepare(sr, {});
        std::vector<float> zeros(10 * 48000, 0.0f);
        EXPECT_EQ(test::render(v, 10 * 48000, p, {{zeros}}).endedAtBlock, -1);
    }
    {
        Vcf v;
        v.prepare(sr, {});
        auto x = test::sine(200, 0.5, sr, 5 * 48000);
        std::fill(x.begin() + 48000, x.end(), 0.0f);
        const auto r = test::render(v, 5 * 48000, p, {{x}});
        // Sound stops at frame 48000 (block 375); three seconds of silence end it.
        EXPECT_EQ(r.endedAtBlock, 375 + 1125 - 1);
        EXPECT_GT(std::abs(r.out[0][48000 + 10]), 0.0f); // the tail still rings out
    }
}

TEST(ProcComb, DelayFollowsTheTuningAtEveryRate) {
    struct Case {
        double sr, cutoff;
        int delay;
    };
    for (Case c : {Case{48000, 100, 480}, Case{48000, 20000, 3}, Case{44100, 10, 2205},
                   Case{176400, 20, 8820}, Case{192000, 20, 9600}}) {
        SCOPED_TRACE(testing::Message() << c.sr << " Hz, cutoff " << c.cutoff);
        Comb comb;
        comb.prepare(c.sr);
        EXPECT_GT(comb.ringSize(), c.delay + 1);
        const int frames = 2 * c.delay + 256;
        std::vector<float> x(frames, 0.0f);
        x[0] = 1;
        auto p = ParamValues::defaults<Comb>().set(Comb::CUTOFF, c.cutoff).set(Comb::RES, 1);
        const auto y = test::render(comb, frames, p, {{x}}).out[0];
        EXPECT_FLOAT_EQ(y[0], 0.6f);
        // The line is shortened by the damping low-pass's own lag, so the echo may begin a
        // fraction of a sample early.
        int firstEcho = -1;
        for (int i = 1; i < frames && firstEcho < 0; ++i)
            if (y[i] != 0) firstEcho = i;
        EXPECT_NEAR(firstEcho, c.delay, 1);
    }
}

// The strongest spectral line within 100 cents of `near`, to a tenth of a cent.
double ringingHz(std::span<const float> y, double sr, double near, int from, int len) {
    auto at = [&](double cents) {
        return test::amplitudeAt(y, near * std::exp2(cents / 1200), sr, from, len);
    };
    double best = 0, bestAmp = -1;
    auto scan = [&](double lo, double hi, double step) {
        for (double c = lo; c <= hi; c += step)
            if (const double a = at(c); a > bestAmp) best = c, bestAmp = a;
    };
    scan(-100, 100, 2);
    scan(best - 2, best + 2, 0.1);
    return near * std::exp2(best / 1200);
}

// A ringing comb sounds at its tuned pitch at every damping: the damping low-pass would otherwise
// flatten it by its phase delay (about 12 cents at C4 and 24 kHz with damping 0.35). At full
// damping a C6 comb loses half its level each pass and hardly rings, so it has no pitch to hold.
TEST(ProcComb, RingsAtTheTunedPitchWhateverTheDamping) {
    constexpr double SR = 24000;
    for (double freq : {65.41, 261.63, 1046.5}) {
        for (double drive : {0.0, 0.35, 1.0}) {
            if (freq > 1000 && drive == 1.0) continue;
            SCOPED_TRACE(testing::Message() << freq << " Hz, damping " << drive);
            Comb comb;
            comb.prepare(SR);
            const int frames = 12000;
            std::vector<float> x(frames, 0.0f);
            for (int i = 0; i < 64; ++i)
                x[i] = (i % 7) * 0.1f - 0.3f; // a short burst
            auto p = ParamValues::defaults<Comb>()
                         .set(Comb::CUTOFF, freq)
                         .set(Comb::RES, 1.15)
                         .set(Comb::DRIVE, drive);
            const auto y = test::render(comb, frames, p, {{x}}).out[0];
            const double hz = ringingHz(y, SR, freq, 300, 8192);
            EXPECT_NEAR(1200 * std::log2(hz / freq), 0, 3);
        }
    }
}

} // namespace proc_filters_test
} // namespace sv

namespace sv {
namespace proc_filters_test {

TEST(ProcFilterCurve, LadderAndCombDisplayShapes) {
    // No resonance: LP24 is -12 dB at the cutoff and falls 24 dB an octave far above it.
    EXPECT_NEAR(test::db(ladderCurve(Ladder::LP24, 1000, 0, 1000)), -12.04, 0.01);
    EXPECT_NEAR(
        test::db(ladderCurve(Ladder::LP24, 1000, 0, 16000) / ladderCurve(Ladder::LP24, 1000, 0, 32000)), 24.0,
        0.1);
    EXPECT_NEAR(ladderCurve(Ladder::LP12, 1000, 0, 10), 1.0, 1e-3);
    EXPECT_NEAR(ladderCurve(Ladder::HP, 1000, 0, 1e6), 1.0, 1e-3);
    EXPECT_NEAR(ladderCurve(Ladder::BP, 1000, 0, 1000), 2.0 * 1 / 4, 1e-9);
    // Resonance 18 (k = 4.1) peaks near the cutoff and lifts the pass band by 1 + 0.35k.
    EXPECT_GT(ladderCurve(Ladder::LP24, 1000, 18, 1000), 10.0);
    EXPECT_NEAR(ladderCurve(Ladder::LP24, 1000, 18, 1), (1 + 0.35 * 4.1) / (1 + 4.1), 1e-4);
    // Comb: peaks of 0.6 / (1 - g) at multiples of its pitch, dips of 0.6 / (1 + g) between.
    EXPECT_NEAR(combCurve(200, 12, 400), 0.6 / 0.5, 1e-9);
    EXPECT_NEAR(combCurve(200, 12, 300), 0.6 / 1.5, 1e-9);
    EXPECT_NEAR(combCurve(10, 48, 60), 0.6 / (1 - 0.96), 1e-9); // pitch and feedback clamped
}

} // namespace proc_filters_test
} // namespace sv

namespace sv {
namespace proc_filters_test {

// A modulation input gone bad must not poison a filter's state.
template <class K> void staysFiniteWithNanCutoff(const typename K::Options& o) {
    SCOPED_TRACE(K::NAME);
    K k;
    k.prepare(48000, o);
    auto x = test::sine(300, 0.5, 48000, 4096);
    std::vector<float> cutoff(4096, 800.0f);
    std::fill(cutoff.begin() + 1000, cutoff.begin() + 1100, std::numeric_limits<float>::quiet_NaN());
    auto p = test::ParamValues::defaults<K>().curve(0, cutoff);
    const auto y = test::render(k, 4096, p, {{x, x}}).out;
    for (const auto& ch : y)
        for (float v : ch)
            ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(std::abs(y[0][4000]) + std::abs(y[0][3990]), 0.0f); // still sounding afterwards
}

TEST(ProcFilters, NanCutoffNeverPoisonsTheState) {
    staysFiniteWithNanCutoff<Vcf>({Vcf::SVF});
    staysFiniteWithNanCutoff<Vcf>({Vcf::ACID});
    staysFiniteWithNanCutoff<Ladder>({});
    staysFiniteWithNanCutoff<Comb>({});
}

} // namespace proc_filters_test
} // namespace sv

namespace sv {
namespace proc_filters_test {

TEST(ProcVcf, SweptCutoffTracksTheExactCoefficient) {
    // A cutoff swept 200 Hz -> 8 kHz in one second: coefficients interpolated between every
    // fourth frame against exact ones at every frame (single-frame blocks).
    const double sr = 48000;
    const int frames = 48000;
    const auto x = test::sine(300, 0.3, sr, frames);
    std::vector<float> cutoff(frames);
    for (int i = 0; i < frames; ++i)
        cutoff[i] = static_cast<float>(200 * std::pow(40.0, double(i) / frames));
    auto p = test::ParamValues::defaults<Vcf>().curve(Vcf::CUTOFF, cutoff).set(Vcf::RES, 0.8);
    Vcf swept;
    swept.prepare(sr, {});
    const auto y = test::render(swept, frames, p, {{x}}).out[0];

    Vcf exact;
    exact.prepare(sr, {});
    std::vector<float> ref(frames), right(frames);
    const auto defaults = test::ParamValues::defaults<Vcf>().set(Vcf::RES, 0.8);
    for (int i = 0; i < frames; ++i) {
        std::vector<ParamIn> ps;
        for (size_t k = 0; k < defaults.v.size(); ++k)
            ps.push_back(k == Vcf::CUTOFF ? ParamIn{&cutoff[i], 1} : ParamIn{defaults.v[k].data(), 1});
        const float* in[1] = {&x[i]};
        float* out[2] = {&ref[i], &right[i]};
        AudioIn ain{1, in};
        AudioOut aout{2, out};
        exact.process(Block{1, std::span(&ain, 1), std::span(&aout, 1), ps});
    }
    double err = 0, sig = 0;
    for (int i = 0; i < frames; ++i)
        err += std::pow(y[i] - ref[i], 2), sig += std::pow(ref[i], 2);
    EXPECT_LT(10 * std::log10(err / sig), -60); // no steps at block edges, no audible error
}

} // namespace proc_filters_test
} // namespace sv
