// Node behaviour measured on offline renders: oscillator pitch and band limit, biquad against
// the cookbook formulas, panner laws, channel mixing, delay, compressor curve, waveshaper,
// convolver normalisation, analyser data, buffer playback.
#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/fft.hpp"
#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/channel_nodes.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/util/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace sv {
namespace nodes_test {

constexpr double PI = std::numbers::pi;

// Root mean square of n samples, summed in double; n must be positive since it divides the sum. A
// unit-amplitude sine gives 1/√2 ≈ 0.7071.
double rms(const float* x, int64_t n) {
    double s = 0;
    for (int64_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(n));
}

// Amplitude of the component at f Hz (single-bin DFT over whole periods).
double toneAmplitude(const float* x, int64_t n, double f, double rate) {
    std::complex<double> acc = 0;
    // The samples are correlated with e^(-j2πfi/rate), and 2|acc|/n turns the two-sided sum into a
    // peak amplitude: a unit sine at f over whole periods gives |acc| = n/2 and returns 1. Over
    // partial periods, leakage from nearby tones makes the value inexact.
    for (int64_t i = 0; i < n; ++i) acc += double(x[i]) * std::polar(1.0, -2 * PI * f * i / rate);
    return 2 * std::abs(acc) / double(n);
}

// Counts rising crossings, from strictly negative to zero or above. A tone of f Hz over one second
// gives about f, give or take one at the edges.
int zeroCrossingsUp(const float* x, int64_t n) {
    int c = 0;
    for (int64_t i = 1; i < n; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) ++c;
    return c;
}

TEST(Oscillator, SinePitchAndLevel) {
    // The constructor arguments are used throughout as channel count, frame count and sample rate.
    // This context is one second of mono at 48 kHz, so a 441 Hz sine makes 441 upward crossings.
    OfflineContext ctx(1, 48000, 48000);
    auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, 441});
    o->connect(ctx.destination());
    o->start(0);
    // render() runs the whole graph offline and returns the destination's buffer.
    const AudioBuffer b = ctx.render();
    EXPECT_NEAR(zeroCrossingsUp(b.channel(0), 48000), 441, 1);
    EXPECT_NEAR(rms(b.channel(0), 48000), 1 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(b.channel(0)[0], 0, 1e-6); // sine starts at phase 0
}

TEST(Oscillator, SawtoothIsBandLimitedAndDetuneShiftsPitch) {
    const double rate = 48000;
    OfflineContext ctx(1, 48000, rate);
    // 1750 Hz detuned by +1200 cents plays 3500 Hz: partials above 24 kHz must be absent.
    auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sawtooth, 1750, 1200});
    o->connect(ctx.destination());
    o->start(0);
    const AudioBuffer b = ctx.render();
    const float* x = b.channel(0);
    // Harmonics at 1/n of the fundamental, below Nyquist.
    const double a1 = toneAmplitude(x, 48000, 3500, rate);
    EXPECT_GT(a1, 0.5);
    EXPECT_NEAR(toneAmplitude(x, 48000, 7000, rate), a1 / 2, 0.02);
    EXPECT_NEAR(toneAmplitude(x, 48000, 21000, rate), a1 / 6, 0.02);
    // The 8th partial (28 kHz) would fold to 20 kHz, the 7th (24.5 kHz) to 23.5 kHz.
    EXPECT_LT(toneAmplitude(x, 48000, 20000, rate), 1e-3);
    EXPECT_LT(toneAmplitude(x, 48000, 23500, rate), 1e-3);
}

TEST(Oscillator, StopEndsTheSourceAndFiresEnded) {
    // Start at 0.01 s is frame 480 and stop at 0.05 s is frame 2400. Frame 479 is the last silent
    // frame before the start, and frame 2400 is the first silent frame after the stop.
    OfflineContext ctx(1, 4800, 48000);
    auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Square, 100});
    bool ended = false;
    o->onended = [&] { ended = true; };
    o->connect(ctx.destination());
    o->start(0.01);
    o->stop(0.05);
    const AudioBuffer b = ctx.render();
    EXPECT_EQ(b.channel(0)[479], 0);
    EXPECT_NE(b.channel(0)[481], 0);
    EXPECT_NE(b.channel(0)[2399], 0);
    EXPECT_EQ(b.channel(0)[2400], 0);
    // The stop time falls inside the rendered span, so onended has already fired when render()
    // returns.
    EXPECT_TRUE(ended);
}

// One filter setting: type, frequency in Hz, Q, and gain in dB. In cookbook the gain is used only
// through A, by the peaking and shelf types.
struct BiquadCase {
    BiquadType type;
    double f, Q, gain;
};

// The cookbook's transfer function evaluated straight from its formulas.
std::complex<double> cookbook(const BiquadCase& c, double rate, double hz) {
    // w0 is the centre or corner frequency in radians per sample. A is the linear amplitude from
    // gain/40, so +12 dB gives A ≈ 1.995.
    const double w0 = 2 * PI * c.f / rate, cw = std::cos(w0), sw = std::sin(w0);
    const double A = std::pow(10, c.gain / 40);
    // Lowpass and highpass read Q as decibels (aQdB), and the other types use it linearly (aQ). aS
    // is the shelf alpha with the slope fixed at 1, which gives the √2 factor.
    const double aQ = sw / (2 * c.Q), aQdB = sw / (2 * std::pow(10, c.Q / 20));
    const double aS = sw / 2 * std::sqrt(2.0);
    double b[3]{}, a[3]{};
    switch (c.type) {
    case BiquadType::Lowpass: b[0] = (1 - cw) / 2; b[1] = 1 - cw; b[2] = b[0]; a[0] = 1 + aQdB; a[1] = -2 * cw; a[2] = 1 - aQdB; break;
    case BiquadType::Highpass: b[0] = (1 + cw) / 2; b[1] = -(1 + cw); b[2] = b[0]; a[0] = 1 + aQdB; a[1] = -2 * cw; a[2] = 1 - aQdB; break;
    case BiquadType::Bandpass: b[0] = aQ; b[1] = 0; b[2] = -aQ; a[0] = 1 + aQ; a[1] = -2 * cw; a[2] = 1 - aQ; break;
    case BiquadType::Notch: b[0] = 1; b[1] = -2 * cw; b[2] = 1; a[0] = 1 + aQ; a[1] = -2 * cw; a[2] = 1 - aQ; break;
    case BiquadType::Allpass: b[0] = 1 - aQ; b[1] = -2 * cw; b[2] = 1 + aQ; a[0] = 1 + aQ; a[1] = -2 * cw; a[2] = 1 - aQ; break;
    case BiquadType::Peaking: b[0] = 1 + aQ * A; b[1] = -2 * cw; b[2] = 1 - aQ * A; a[0] = 1 + aQ / A; a[1] = -2 * cw; a[2] = 1 - aQ / A; break;
    case BiquadType::Lowshelf:
        b[0] = A * ((A + 1) - (A - 1) * cw + 2 * aS * std::sqrt(A)); b[1] = 2 * A * ((A - 1) - (A + 1) * cw);
        b[2] = A * ((A + 1) - (A - 1) * cw - 2 * aS * std::sqrt(A)); a[0] = (A + 1) + (A - 1) * cw + 2 * aS * std::sqrt(A);
        a[1] = -2 * ((A - 1) + (A + 1) * cw); a[2] = (A + 1) + (A - 1) * cw - 2 * aS * std::sqrt(A); break;
    case BiquadType::Highshelf:
        b[0] = A * ((A + 1) + (A - 1) * cw + 2 * aS * std::sqrt(A)); b[1] = -2 * A * ((A - 1) + (A + 1) * cw);
        b[2] = A * ((A + 1) + (A - 1) * cw - 2 * aS * std::sqrt(A)); a[0] = (A + 1) - (A - 1) * cw + 2 * aS * std::sqrt(A);
        a[1] = 2 * ((A - 1) - (A + 1) * cw); a[2] = (A + 1) - (A - 1) * cw - 2 * aS * std::sqrt(A); break;
    }
    const auto z = std::polar(1.0, -2 * PI * hz / rate);
    // z is e^(-jω) at the probe frequency, and H = B(z)/A(z). a[0] is left unnormalised because it
    // cancels in the ratio.
    return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z);
}

TEST(Biquad, ResponsesMatchTheCookbookFormulas) {
    const double rate = 48000;
    const BiquadCase cases[] = {
        {BiquadType::Lowpass, 1000, 4, 0},   {BiquadType::Highpass, 500, 1, 0},
        {BiquadType::Bandpass, 2000, 2, 0},  {BiquadType::Notch, 3000, 5, 0},
        {BiquadType::Allpass, 800, 0.7, 0},  {BiquadType::Peaking, 1500, 1.5, 6},
        {BiquadType::Lowshelf, 300, 1, -9},  {BiquadType::Highshelf, 6000, 1, 12},
    };
    // Probe frequencies run from 50 Hz to 20 kHz, all below the 24 kHz Nyquist.
    const float hz[] = {50, 300, 1000, 2500, 8000, 20000};
    for (const auto& c : cases) {
        OfflineContext ctx(1, 128, rate);
        // The third option field is left at 0; the others carry type, frequency, Q and gain, as in
        // BiquadCase.
        auto f = ctx.make<BiquadFilterNode>(BiquadFilterOptions{c.type, float(c.f), 0, float(c.Q), float(c.gain)});
        float mag[6], ph[6];
        f->getFrequencyResponse(hz, mag, ph);
        for (int i = 0; i < 6; ++i) {
            const auto h = cookbook(c, rate, hz[i]);
            // Above |H| = 1 the magnitude tolerance grows with |H|, so the boosting peaking and
            // shelf cases are held to a relative error. Phase is compared directly in radians.
            EXPECT_NEAR(mag[i], std::abs(h), 1e-4 * std::max(1.0, std::abs(h))) << int(c.type) << " at " << hz[i];
            EXPECT_NEAR(ph[i], std::arg(h), 1e-3) << int(c.type) << " at " << hz[i];
        }
    }
}

TEST(Biquad, RenderedSineFollowsTheResponse) {
    const double rate = 48000;
    // A resonant lowpass at 1 kHz, probed below, at and above its corner.
    const BiquadCase c{BiquadType::Lowpass, 1000, 6, 0};
    for (double tone : {400.0, 1000.0, 3000.0}) {
        OfflineContext ctx(1, 48000, rate);
        auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, float(tone)});
        auto f = ctx.make<BiquadFilterNode>(BiquadFilterOptions{c.type, float(c.f), 0, float(c.Q), 0});
        o->connect(*f);
        f->connect(ctx.destination());
        o->start(0);
        const AudioBuffer b = ctx.render();
        // Skip the first quarter second of transient; whole periods of each tone follow.
        const double got = toneAmplitude(b.channel(0) + 12000, 36000, tone, rate);
        // The oscillator has unit amplitude, so after a linear filter the steady-state tone
        // amplitude is |H| at that frequency.
        EXPECT_NEAR(got, std::abs(cookbook(c, rate, tone)), 0.01) << tone;
    }
}

TEST(Biquad, SweptFrequencyUsesEachSamplesCoefficients) {
    // A lowpass swept 300 -> 4000 Hz over 0.02 s against a reference that recomputes the
    // cookbook coefficients for every sample.
    const double rate = 48000;
    for (BiquadType type : {BiquadType::Lowpass, BiquadType::Highpass}) {
        OfflineContext ctx(1, 2048, rate);
        auto o = ctx.make<OscillatorNode>(OscillatorOptions{.type = OscillatorType::Sine, .frequency = 1000});
        auto f = ctx.make<BiquadFilterNode>(BiquadFilterOptions{type, 300, 0, 4, 0});
        f->frequency.setValueAtTime(300, 0);
        // The ramp reaches 4000 Hz at 0.02 s, which is frame 960 at 48 kHz. The reference holds
        // 4000 Hz from there on.
        f->frequency.linearRampToValueAtTime(4000, 0.02);
        o->connect(*f);
        f->connect(ctx.destination());
        o->start(0);
        const AudioBuffer b = ctx.render();
        double z1 = 0, z2 = 0, worst = 0;
        for (int i = 0; i < 2048; ++i) {
            // The ramp is interpolated linearly per frame: frame 480 uses 300 + 3700·0.5 = 2150
            // Hz.
            const double fq = i < 960 ? 300 + 3700.0 * i / 960 : 4000;
            const BiquadCoefficients k = biquadCoefficients(type, rate, fq, 4, 0);
            const double x = std::sin(2 * PI * 1000 * i / rate);
            // Transposed direct form II with a0 normalised away. y comes from the stored z1, then
            // both state terms are updated from x and y using this frame's own coefficient set k.
            const double y = k.b0 * x + z1;
            z1 = k.b1 * x - k.a1 * y + z2;
            z2 = k.b2 * x - k.a2 * y;
            worst = std::max(worst, std::abs(y - b.channel(0)[i]));
        }
        // The tolerance allows for float rendering compared against this double-precision
        // reference.
        EXPECT_LT(worst, 2e-4) << int(type);
    }
}

TEST(Biquad, FrequencyOutsideNyquistGivesNaN) {
    OfflineContext ctx(1, 128, 48000);
    auto f = ctx.make<BiquadFilterNode>();
    // -1 Hz is below zero and 24001 Hz is above the 24 kHz Nyquist, so both probes are out of
    // range.
    const float hz[] = {-1, 24001};
    float mag[2], ph[2];
    f->getFrequencyResponse(hz, mag, ph);
    EXPECT_TRUE(std::isnan(mag[0]) && std::isnan(mag[1]) && std::isnan(ph[0]));
}

TEST(StereoPanner, FollowsTheEqualPowerLaws) {
    // Each case holds the pan, whether the input is the stereo merge (else the mono 0.5 source),
    // and the expected left and right.
    struct Case { float pan; bool stereoIn; double l, r; };
    // For mono input at pan p the angle is x·π/2 with x = (p+1)/2, the left gain is cos and the
    // right gain is sin, so pan 0 gives cos(π/4) on each side. For stereo input with p ≤ 0, L
    // gains R·cos((p+1)π/2) and R becomes R·sin((p+1)π/2). For p > 0, R gains L·sin(pπ/2) and L
    // becomes L·cos(pπ/2).
    const double c45 = std::cos(PI / 4);
    const Case cases[] = {
        {0, false, c45 * 0.5, c45 * 0.5},
        {-1, false, 0.5, 0},
        {1, false, 0, 0.5},
        {0.5f, false, 0.5 * std::cos(0.75 * PI / 2), 0.5 * std::sin(0.75 * PI / 2)},
        // Stereo input L=0.5, R=0.25.
        {0, true, 0.5, 0.25},
        {-0.5f, true, 0.5 + 0.25 * std::cos(0.5 * PI / 2), 0.25 * std::sin(0.5 * PI / 2)},
        {0.5f, true, 0.5 * std::cos(0.5 * PI / 2), 0.25 + 0.5 * std::sin(0.5 * PI / 2)},
    };
    for (const auto& c : cases) {
        OfflineContext ctx(2, 128, 48000);
        auto l = ctx.make<ConstantSourceNode>(0.5f);
        auto r = ctx.make<ConstantSourceNode>(0.25f);
        auto merge = ctx.make<ChannelMergerNode>(2);
        auto p = ctx.make<StereoPannerNode>(StereoPannerOptions{c.pan});
        // connect(node, output, input) routes each constant to its own merger input, giving L =
        // 0.5 and R = 0.25.
        l->connect(*merge, 0, 0);
        r->connect(*merge, 0, 1);
        if (c.stereoIn)
            merge->connect(*p);
        else
            l->connect(*p);
        p->connect(ctx.destination());
        l->start(0);
        r->start(0);
        const AudioBuffer b = ctx.render();
        // Frame 64 lies inside the first 128-frame quantum, where both constants are already
        // steady.
        EXPECT_NEAR(b.channel(0)[64], c.l, 1e-5) << c.pan << " stereo " << c.stereoIn;
        EXPECT_NEAR(b.channel(1)[64], c.r, 1e-5) << c.pan << " stereo " << c.stereoIn;
    }
}

TEST(ChannelMixing, SpeakersAndDiscreteRulesAndCountModes) {
    // Fields: source channel count, the gain's count mode, channelCount and interpretation,
    // expected left and right, and outCh.
    struct Case { int srcCh; ChannelCountMode mode; int count; ChannelInterpretation interp; double l, r; int outCh; };
    // Source: mono 0.6, or stereo L=0.6 R=0.2; observed through a gain into a stereo destination.
    const Case cases[] = {
        {1, ChannelCountMode::Max, 2, ChannelInterpretation::Speakers, 0.6, 0.6, 1},
        {2, ChannelCountMode::Explicit, 1, ChannelInterpretation::Speakers, 0.4, 0.4, 1},
        {2, ChannelCountMode::Explicit, 1, ChannelInterpretation::Discrete, 0.6, 0.6, 1},
        {1, ChannelCountMode::Explicit, 2, ChannelInterpretation::Discrete, 0.6, 0, 2},
        {1, ChannelCountMode::Explicit, 2, ChannelInterpretation::Speakers, 0.6, 0.6, 2},
        {2, ChannelCountMode::ClampedMax, 1, ChannelInterpretation::Speakers, 0.4, 0.4, 1},
        {2, ChannelCountMode::Max, 1, ChannelInterpretation::Speakers, 0.6, 0.2, 2},
    };
    // A speakers down-mix of stereo gives (0.6+0.2)/2 = 0.4, and a discrete down-mix keeps only
    // the first channel, 0.6. A discrete up-mix leaves the new channel at 0. ClampedMax with count
    // 1 caps the two input channels at one, while Max ignores the count and passes 0.6 and 0.2
    // through.
    for (const auto& c : cases) {
        OfflineContext ctx(2, 128, 48000);
        auto a = ctx.make<ConstantSourceNode>(0.6f);
        auto b = ctx.make<ConstantSourceNode>(0.2f);
        auto merge = ctx.make<ChannelMergerNode>(2);
        a->connect(*merge, 0, 0);
        b->connect(*merge, 0, 1);
        // The gain is 1, followed by the channel settings {count, mode, interpretation}, so the
        // node only remixes channels.
        auto g = ctx.make<GainNode>(GainOptions{1, {c.count, c.mode, c.interp}});
        if (c.srcCh == 1) a->connect(*g); else merge->connect(*g);
        g->connect(ctx.destination());
        a->start(0);
        b->start(0);
        const AudioBuffer out = ctx.render();
        // &c - cases is the index of the case, printed on failure.
        EXPECT_NEAR(out.channel(0)[5], c.l, 1e-6) << &c - cases;
        EXPECT_NEAR(out.channel(1)[5], c.r, 1e-6) << &c - cases;
    }
}

TEST(Delay, DelaysByFractionalTimes) {
    // At 1000 Hz one frame is 1 ms, so the 0.0105 s delay is 10.5 frames and the start at 0.1 s is
    // frame 100.
    OfflineContext ctx(1, 1024, 1000);
    auto src = ctx.make<ConstantSourceNode>(1.0f);
    auto d = ctx.make<DelayNode>(DelayOptions{1, 0.0105f});
    src->connect(*d);
    d->connect(ctx.destination());
    src->start(0.1);
    const AudioBuffer b = ctx.render();
    // 10.5 frames late: frame 110 reads half way between input frames 99 (0) and 100 (1).
    EXPECT_EQ(b.channel(0)[109], 0);
    EXPECT_NEAR(b.channel(0)[110], 0.5, 1e-6);
    EXPECT_NEAR(b.channel(0)[111], 1, 1e-6);
}

TEST(Delay, FeedbackCycleWithDelayRingsAndCycleWithoutDelayIsMuted) {
    // An impulse into a loop of delay 0.01 s (less than a quantum) and gain 0.5: inside a cycle
    // the delay becomes at least one quantum, and the echoes decay by half each time around.
    const double rate = 12800; // one quantum = 10 ms
    // One second at 12800 Hz; a quantum here is 128 frames.
    OfflineContext ctx(1, 12800, rate);
    auto imp = ctx.make<ConstantSourceNode>(1.0f);
    // The 0.005 s delay is 64 frames, under one quantum, so the cycle has to stretch it.
    auto d = ctx.make<DelayNode>(DelayOptions{1, 0.005f});
    auto fb = ctx.make<GainNode>(GainOptions{0.5f});
    imp->connect(*d);
    d->connect(*fb);
    fb->connect(*d);
    d->connect(ctx.destination());
    // A start at 0.5 s and a stop one frame later make a single-frame impulse of 1 at frame 6400.
    imp->start(0.5);
    imp->stop(0.5 + 1 / rate);
    const AudioBuffer b = ctx.render();
    std::vector<std::pair<int, float>> peaks;
    for (int i = 0; i < 12800; ++i)
        if (std::abs(b.channel(0)[i]) > 1e-3) peaks.push_back({i, b.channel(0)[i]});
    ASSERT_GE(peaks.size(), 4u);
    EXPECT_NEAR(peaks[0].second, 1, 1e-5);
    for (size_t k = 1; k < 4; ++k) {
        EXPECT_NEAR(peaks[k].second, peaks[k - 1].second * 0.5, 1e-5);
        // Consecutive echoes must lie at least one quantum (128 frames) apart, the minimum delay
        // inside a cycle.
        EXPECT_GE(peaks[k].first - peaks[k - 1].first, 128);
    }
    for (auto [i, v] : peaks) EXPECT_FALSE(std::isnan(v));

    // Without a delay the cycle is silent and nothing crashes.
    OfflineContext c2(1, 1024, rate);
    auto s = c2.make<ConstantSourceNode>(1.0f);
    auto g1 = c2.make<GainNode>();
    auto g2 = c2.make<GainNode>();
    s->connect(*g1);
    g1->connect(*g2);
    // g2 back into g1 closes a cycle with no delay node. The source's path through g1 is muted
    // with the loop, so the whole output is zero.
    g2->connect(*g1);
    g2->connect(c2.destination());
    s->start(0);
    const AudioBuffer b2 = c2.render();
    // The check is for exactly 0: muting must give true silence, not merely a small value.
    EXPECT_EQ(rms(b2.channel(0), 1024), 0);
}

TEST(Compressor, StaticCurveMatchesThresholdAndRatio) {
    CompressorCurve hard;
    // prepare(threshold dB, knee dB, ratio) sets a hard knee at -24 dB with ratio 4. Above the
    // threshold the output is T + (in − T)/4, so -12 dB gives -21 and 0 dB gives -18. Below the
    // threshold the input passes unchanged.
    hard.prepare(-24, 0, 4);
    struct Case { double inDb, outDb; };
    const Case cases[] = {{-40, -40}, {-24, -24}, {-12, -21}, {0, -18}};
    for (auto c : cases)
        EXPECT_NEAR(20 * std::log10(hard.saturate(std::pow(10, c.inDb / 20))), c.outDb, 0.01) << c.inDb;
    // Full scale comes out at -18 dB. The expected make-up is 10^(18/20), the gain that restores
    // those 18 dB, raised to the power 0.6.
    EXPECT_NEAR(hard.makeupGain(), std::pow(std::pow(10, 18.0 / 20), 0.6), 1e-3);
    // A soft knee reaches the ratio's slope at threshold + knee and is continuous there.
    CompressorCurve soft;
    // A 12 dB knee above the -24 dB threshold bends the curve between -24 and -12 dB, with a slope
    // of 1/4 beyond that.
    soft.prepare(-24, 12, 4);
    auto db = [&](double x) { return 20 * std::log10(soft.saturate(std::pow(10, x / 20))); };
    EXPECT_NEAR(db(-30), -30, 1e-6);
    // -9 to -6 dB is 3 dB of input above the knee, which gives 3/4 dB of output.
    EXPECT_NEAR(db(-6) - db(-9), 3.0 / 4, 0.01);
    // Inside the knee, -18 dB is already pulled below the identity.
    EXPECT_LT(db(-18), -18);
    // Values just either side of -12 dB, where the knee ends, must agree within 0.01 dB.
    EXPECT_NEAR(db(-12.001), db(-11.999), 0.01);
}

TEST(Compressor, SteadyLevelSettlesOnTheCurveWithMakeUp) {
    const double rate = 48000;
    OfflineContext ctx(1, 48000, rate);
    // 0.5 is about -6 dBFS, 18 dB over the threshold.
    auto src = ctx.make<ConstantSourceNode>(0.5f);
    // The first three fields match the curve prepared below, so the settled output can be
    // predicted from that curve.
    auto comp = ctx.make<DynamicsCompressorNode>(DynamicsCompressorOptions{-24, 0, 4, 0.003f, 0.1f});
    src->connect(*comp);
    comp->connect(ctx.destination());
    src->start(0);
    const AudioBuffer b = ctx.render();
    CompressorCurve c;
    c.prepare(-24, 0, 4);
    // By frame 47000, near the end of the second, the gain has settled, so the output should be
    // the static curve times the make-up gain.
    EXPECT_NEAR(b.channel(0)[47000], c.saturate(0.5) * c.makeupGain(), 1e-3);
    // reduction() is read after rendering, so it gives the settled reduction in dB, which must be
    // negative and deeper than 5 dB.
    EXPECT_LT(comp->reduction(), -5);
    // Look-ahead: nothing comes out during the first 6 ms.
    EXPECT_EQ(b.channel(0)[100], 0);
}

TEST(WaveShaper, CurveLookupAndOversamplingKeepLevel) {
    const float curve[] = {-1, 0, 1};
    // The curve maps inputs -1..1 across its points, so 0.5 lands at position 1.5, halfway between
    // 0 and 1, and gives 0.5. Inputs beyond ±1 take the end values.
    EXPECT_FLOAT_EQ(shapeSample(curve, 3, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(shapeSample(curve, 3, -2), -1);
    EXPECT_FLOAT_EQ(shapeSample(curve, 3, 2), 1);
    // A two-point line from -0.5 to 0.5 halves its input, so a unit sine must keep a 1000 Hz
    // amplitude of 0.5 at every oversampling factor.
    const float half[] = {-0.5f, 0.5f};
    for (auto os : {OverSampleType::None, OverSampleType::X2, OverSampleType::X4}) {
        OfflineContext ctx(1, 9600, 48000);
        auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, 1000});
        auto ws = ctx.make<WaveShaperNode>(WaveShaperOptions{{half[0], half[1]}, os});
        o->connect(*ws);
        ws->connect(ctx.destination());
        o->start(0);
        const AudioBuffer b = ctx.render();
        // Frames 4800 to 9599 hold exactly 100 periods of 1000 Hz at 48 kHz, starting after the
        // first 0.1 s.
        EXPECT_NEAR(toneAmplitude(b.channel(0) + 4800, 4800, 1000, 48000), 0.5, 0.01) << int(os);
    }
}

TEST(Convolver, NormalisationScaleAndImpulseResponse) {
    // A one-channel, four-frame response at 44.1 kHz holding a single 1.
    AudioBuffer ir(1, 4, 44100);
    ir.channel(0)[0] = 1;
    // RMS power of [1,0,0,0] is 0.5: scale = 0.00125 / 0.5.
    EXPECT_NEAR(convolverNormalizationScale(ir), 0.0025, 1e-9);
    AudioBuffer quiet(2, 100, 48000);
    // An all-zero buffer falls back to a power floor of 0.000125, and the scale is multiplied by
    // 44100/rate: 0.00125/0.000125 · 44100/48000 = 9.1875.
    EXPECT_NEAR(convolverNormalizationScale(quiet), 0.00125 / 0.000125 * 44100 / 48000, 1e-9);

    // Convolving an impulse with an IR gives the IR back (normalisation off), across partitions.
    const double rate = 8000;
    // The two channels differ, so each output channel is checked against its own response.
    auto irb = std::make_shared<AudioBuffer>(2, 300, rate);
    for (int i = 0; i < 300; ++i) {
        irb->channel(0)[i] = std::sin(0.05f * i) * 0.5f;
        irb->channel(1)[i] = (i % 7) * 0.1f;
    }
    OfflineContext ctx(2, 1024, rate);
    auto imp = ctx.make<ConstantSourceNode>(1.0f);
    auto conv = ctx.make<ConvolverNode>(ConvolverOptions{irb, true});
    imp->connect(*conv);
    conv->connect(ctx.destination());
    // A one-frame impulse at frame 10, so output frame 10+i should equal response frame i.
    imp->start(10 / rate);
    imp->stop(11 / rate);
    const AudioBuffer b = ctx.render();
    // Every 17th frame up to 299 covers the whole response.
    for (int i = 0; i < 300; i += 17) {
        EXPECT_NEAR(b.channel(0)[10 + i], irb->channel(0)[i], 1e-5) << i;
        EXPECT_NEAR(b.channel(1)[10 + i], irb->channel(1)[i], 1e-5) << i;
    }
    // Frame 320 is past the impulse's 10 + 300 frames of response.
    EXPECT_NEAR(b.channel(0)[320], 0, 1e-6);

    // A long response (head and tail partitions) on a noise burst equals direct convolution.
    auto longIr = std::make_shared<AudioBuffer>(1, 6000, rate);
    auto burst = std::make_shared<AudioBuffer>(1, 700, rate);
    // A fixed seed makes the noise, and therefore the test, repeatable.
    Rng rng(9);
    // A random response decaying with a time constant of 2000 frames.
    for (int i = 0; i < 6000; ++i) longIr->channel(0)[i] = float(rng.range(-1, 1) * std::exp(-i / 2000.0));
    for (int i = 0; i < 700; ++i) burst->channel(0)[i] = float(rng.range(-1, 1));
    OfflineContext c3(1, 8192, rate);
    auto src = c3.make<AudioBufferSourceNode>(AudioBufferSourceOptions{burst});
    auto cv3 = c3.make<ConvolverNode>(ConvolverOptions{longIr, true});
    src->connect(*cv3);
    cv3->connect(c3.destination());
    src->start(0);
    const AudioBuffer b3 = c3.render();
    double worst = 0;
    // A 700-frame burst convolved with a 6000-frame response is 6699 frames long; every 7th frame
    // of it is checked.
    for (int t = 0; t < 6699; t += 7) {
        double y = 0;
        // Direct sum y[t] = Σ burst[t−k]·ir[k], with k limited so both indices stay inside their
        // buffers.
        for (int k = std::max(0, t - 699); k <= std::min(t, 5999); ++k) y += double(burst->channel(0)[t - k]) * longIr->channel(0)[k];
        worst = std::max(worst, std::abs(y - b3.channel(0)[t]));
    }
    EXPECT_LT(worst, 1e-3);
    // Frame 8000 lies beyond the 6699-frame result.
    EXPECT_NEAR(b3.channel(0)[8000], 0, 1e-6);

    OfflineContext bad(1, 128, 48000);
    auto cv = bad.make<ConvolverNode>();
    // A three-channel buffer is refused. The next buffer's 44.1 kHz rate differs from the
    // context's 48 kHz and is refused as well.
    EXPECT_FALSE(cv->setBuffer(std::make_shared<AudioBuffer>(3, 10, 48000)).ok());
    EXPECT_FALSE(cv->setBuffer(std::make_shared<AudioBuffer>(1, 10, 44100)).ok());
}

TEST(Analyser, TimeAndFrequencyData) {
    const double rate = 48000;
    OfflineContext ctx(1, 4800, rate);
    auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, 1500});
    auto g = ctx.make<GainNode>(GainOptions{0.5f});
    // FFT size 1024 and a decibel range of -100 to -30, which sets the byte scaling checked below.
    auto an = ctx.make<AnalyserNode>(AnalyserOptions{1024, -100, -30, 0});
    o->connect(*g);
    g->connect(*an); // not connected onwards: analysers render anyway
    o->start(0);
    // 0.1 s is rendered, more than the 1024 frames the analyser reads.
    ctx.render();
    std::vector<float> t(1024);
    an->getFloatTimeDomainData(t);
    float peak = 0;
    for (float v : t) peak = std::max(peak, std::abs(v));
    // A unit sine through gain 0.5 peaks at 0.5 within the window.
    EXPECT_NEAR(peak, 0.5, 0.01);
    std::vector<uint8_t> tb(1024);
    an->getByteTimeDomainData(tb);
    // Bytes map -1..1 as floor(128·(1+x)), so 0 becomes 128.
    EXPECT_EQ(tb[0], static_cast<uint8_t>(std::floor(128 * (1 + t[0]))));
    std::vector<float> f(512);
    an->getFloatFrequencyData(f);
    // 1500 Hz sits exactly on bin 32 (46.875 Hz per bin); Blackman's coherent gain is 0.42.
    const int peakBin = int(std::max_element(f.begin(), f.end()) - f.begin());
    EXPECT_EQ(peakBin, 32);
    // Amplitude 0.5, times the window gain of 0.42, split in half into one positive-frequency bin,
    // is about -19.6 dB.
    EXPECT_NEAR(f[32], 20 * std::log10(0.5 * 0.42 / 2), 0.1);
    std::vector<uint8_t> fb(512);
    an->getByteFrequencyData(fb);
    EXPECT_EQ(fb[32], 255); // above maxDecibels
    // Byte scaling is floor(255/(max−min)·(dB−min)), clamped to 0..255, with max−min = 70 and min
    // = -100.
    EXPECT_EQ(fb[33], static_cast<uint8_t>(std::clamp(std::floor(255 / 70.0 * (f[33] + 100)), 0.0, 255.0)));
    // Bin 400 (18.75 kHz) is far from the tone and must read 0, the bottom of the byte range.
    EXPECT_EQ(fb[400], 0);
    // An FFT size of 1000 and a smoothing of 1.5 are both refused and return false.
    EXPECT_FALSE(an->setFftSize(1000));
    EXPECT_FALSE(an->setSmoothingTimeConstant(1.5));
}

TEST(Analyser, PlansItsTransformOncePerSize) {
    const double rate = 48000;
    OfflineContext ctx(1, 48000, rate);
    auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, 1500});
    auto an = ctx.make<AnalyserNode>(AnalyserOptions{1024, -100, -30, 0.5});
    o->connect(*an);
    o->start(0);
    std::vector<float> f(1024);
    // plansMade() is a running count, so only the difference across this test is checked.
    const long long before = RealFft::plansMade();
    for (int i = 1; i <= 8; ++i) {
        ctx.renderUntil(i * 1024); // new audio each time, so each request transforms
        an->getFloatFrequencyData(f);
    }
    // Eight transforms at one size share a single plan.
    EXPECT_EQ(RealFft::plansMade() - before, 1);
    // After the size changes to 256, the next four requests add exactly one plan.
    ASSERT_TRUE(an->setFftSize(256));
    for (int i = 9; i <= 12; ++i) {
        ctx.renderUntil(i * 1024);
        an->getFloatFrequencyData(f);
    }
    EXPECT_EQ(RealFft::plansMade() - before, 2);
    // 1500 Hz on bin 8 of 256 at 48 kHz.
    EXPECT_EQ(std::max_element(f.begin(), f.begin() + 128) - f.begin(), 8);
}

TEST(AudioBufferSource, OffsetLoopAndPlaybackRate) {
    const double rate = 1000;
    // Ten frames holding 0..9, so each output value shows the buffer position that was read.
    auto buf = std::make_shared<AudioBuffer>(1, 10, rate);
    for (int i = 0; i < 10; ++i) buf->channel(0)[i] = float(i);
    OfflineContext ctx(1, 64, rate);
    // The loop runs from 0.004 s to 0.008 s (frames 4 and 8 at 1 kHz) at playback rate 1. start(0,
    // 0.002) begins at frame 2, so the output reads 2..7, then jumps from the loop end back to 4.
    auto s = ctx.make<AudioBufferSourceNode>(AudioBufferSourceOptions{buf, true, 0.004, 0.008, 1, 0});
    s->connect(ctx.destination());
    s->start(0, 0.002);
    const AudioBuffer b = ctx.render();
    const float expect[] = {2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4};
    for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(b.channel(0)[i], expect[i]) << i;

    OfflineContext c2(1, 64, rate);
    // No loop and playback rate 0.5, so frame n reads position n/2: frame 3 reads 1.5, halfway
    // between 1 and 2.
    auto s2 = c2.make<AudioBufferSourceNode>(AudioBufferSourceOptions{buf, false, 0, 0, 0.5f, 0});
    bool ended = false;
    s2->onended = [&] { ended = true; };
    s2->connect(c2.destination());
    s2->start(0);
    const AudioBuffer b2 = c2.render();
    EXPECT_FLOAT_EQ(b2.channel(0)[3], 1.5f);
    // Frame 19 reads position 9.5, halfway between sample 9 and the 0 past the end, which gives
    // 4.5. Frame 20 reaches position 10, the end, and is silent.
    EXPECT_FLOAT_EQ(b2.channel(0)[19], 9.5f * 0 + 9 * 0.5f + 0); // between 9 and the end (0)
    EXPECT_EQ(b2.channel(0)[20], 0);
    // Playback ends inside the 64-frame render, so onended fires.
    EXPECT_TRUE(ended);
}

TEST(ScheduledSource, StartBetweenSamplesPlaysFromThatInstant) {
    // A start 10 + lead frames in: the first frame played (11, or 10 when lead is 0) carries
    // the signal 1 - lead frames after its beginning. A ramp buffer shows the position, a
    // sine the phase (wavetable error well under 1e-4).
    const double rate = 48000;
    auto ramp = std::make_shared<AudioBuffer>(1, 64, rate);
    for (int i = 0; i < 64; ++i) ramp->channel(0)[i] = float(i);
    // Starts fall 0, 0.25, 0.5 and 0.75 of a frame after frame 10.
    for (double lead : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE(lead);
        const double start = 10 + lead;
        // The first audible frame is the first whole frame at or after the start: 10.25 gives 11,
        // 10 gives 10.
        const int first = lead > 0 ? 11 : 10;
        OfflineContext c1(1, 128, rate);
        auto s = c1.make<AudioBufferSourceNode>(AudioBufferSourceOptions{ramp});
        s->connect(c1.destination());
        s->start(start / rate);
        const AudioBuffer b1 = c1.render();
        EXPECT_EQ(b1.channel(0)[first - 1], 0);
        // A ramp played from the start reads n − start at frame n; for example 11 − 10.25 = 0.75.
        for (int n = first; n < first + 8; ++n) EXPECT_NEAR(b1.channel(0)[n], n - start, 1e-6) << n;

        OfflineContext c2(1, 128, rate);
        auto o = c2.make<OscillatorNode>(OscillatorOptions{.type = OscillatorType::Sine, .frequency = 1000});
        o->connect(c2.destination());
        o->start(start / rate);
        const AudioBuffer b2 = c2.render();
        EXPECT_EQ(b2.channel(0)[first - 1], 0);
        for (int n = first; n < 128; ++n)
            EXPECT_NEAR(b2.channel(0)[n], std::sin(2 * PI * 1000 * (n - start) / rate), 1e-4) << n;
    }
}

} // namespace nodes_test
} // namespace sv
