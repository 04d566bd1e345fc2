// The FX rack: when it rebuilds, how its effects sound, alone and in order.
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/fx/rack.hpp"
#include "core/audio/fx/vocoder.hpp"
#include "tests/core/audio/fx/fx_render.hpp"

#include <gtest/gtest.h>

#include <complex>

namespace sv {
namespace rack_test {

using namespace sv::test;

Json entry(const char* type, Json over = Json::object()) {
    Json e = fxDefaults(type);
    for (const auto& [k, v] : over.items())
        e[k] = v;
    return e;
}

// Renders x through a rack of `entries`.
AudioBuffer renderRack(const std::vector<Json>& entries, const std::vector<float>& x, double seconds) {
    OfflineContext ctx(2, static_cast<int64_t>(seconds * RATE), RATE);
    Rng rng(3);
    Rack rack(ctx, rng);
    rack.apply(entries);
    auto src = play(ctx, x);
    src->connect(rack.input());
    rack.output().connect(ctx.destination());
    return ctx.render();
}

TEST(Rack, RebuildsOnlyWhenTheTypeAndOnKeyChanges) {
    OfflineContext ctx(2, 128, RATE);
    Rng rng;
    Rack rack(ctx, rng);
    struct Step {
        std::vector<Json> entries;
        int builds;
        size_t effects;
    };
    const Step steps[] = {
        {{entry("dist"), entry("eq")}, 1, 2},
        {{entry("dist", {{"drive", 0.9}}), entry("eq", {{"low", 4}})}, 1, 2}, // a knob: update only
        {{entry("dist"), entry("eq", {{"on", false}})}, 2, 1},                // switching: rebuild
        {{entry("dist"), entry("eq", {{"on", false}})}, 2, 1},
        {{entry("eq", {{"on", false}}), entry("dist")}, 3, 1},                // reordering: rebuild
        {{{{"t", "future"}}, entry("eq", {{"on", false}}), entry("dist")}, 3, 1}, // unknown types ignored
        {{}, 4, 0},
    };
    for (const Step& s : steps) {
        rack.apply(s.entries);
        EXPECT_EQ(rack.builds(), s.builds);
        EXPECT_EQ(rack.effectCount(), s.effects);
        EXPECT_EQ(rack.cost(), rackCost(s.entries));
    }
}

TEST(Rack, SwitchedOffEntryConnectsItsNeighboursDirectly) {
    const auto x = tone(220, 0.4, 0.2);
    const std::vector<Json> a = {entry("dist", {{"drive", 0.7}}), entry("trem", {{"on", false}}),
                                 entry("eq", {{"high", -12}})};
    const std::vector<Json> b = {entry("dist", {{"drive", 0.7}}), entry("eq", {{"high", -12}})};
    const AudioBuffer ra = renderRack(a, x, 0.2), rb = renderRack(b, x, 0.2);
    ASSERT_GT(peak(ra.channelData(0), 0, 0.2), 0.1);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < ra.channelData(c).size(); ++i)
            ASSERT_NEAR(ra.channelData(c)[i], rb.channelData(c)[i], 1e-6);
}

TEST(Rack, EffectOrderMatters) {
    auto x = tone(110, 0.3, 1);
    const auto y = tone(165, 0.3, 1);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += y[i];
    const Json dist = entry("dist", {{"drive", 0.8}, {"mode", "hard"}}), ph = entry("phaser", {{"mix", 1}});
    const AudioBuffer a = renderRack({dist, ph}, x, 1), b = renderRack({ph, dist}, x, 1);
    double diff = 0, level = 0;
    for (size_t i = 0; i < a.channelData(0).size(); ++i) {
        const double d = a.channelData(0)[i] - b.channelData(0)[i];
        diff += d * d;
        level += a.channelData(0)[i] * a.channelData(0)[i];
    }
    ASSERT_GT(level, 0);
    EXPECT_GT(std::sqrt(diff / level), 0.1); // the two orders differ by more than 10% (RMS)
}

// A flanger with a still sweep and no feedback is a plain 3 ms delay: the click comes out at
// once through the dry gain and 144 samples later through the wet gain.
TEST(Rack, MixIsEqualPower) {
    struct Case {
        double mix, dry, wet;
    };
    for (const Case c : {Case{0.5, 0.7071, 0.7071}, Case{0, 1, 0}, Case{1, 0, 1}, Case{0.25, 0.9239, 0.3827}}) {
        const auto out = renderRack({entry("flanger", {{"depth", 0}, {"feedback", 0}, {"mix", c.mix}})}, click(0.01), 0.01);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(out.channelData(ch)[0], c.dry, 1e-4) << c.mix;
            EXPECT_NEAR(out.channelData(ch)[144], c.wet, 1e-4) << c.mix;
        }
    }
}

TEST(Rack, TremoloAndAutoPanSwingOverTheirRange) {
    const std::vector<float> ones(static_cast<size_t>(RATE), 1.0f);
    // Tremolo: a mono input centred by the panner (x cos(pi/4) each side), its level swinging
    // between 1 - depth and 1. Auto-pan: pan = oscillator x depth, so the left side swings
    // between cos((1 - depth) pi/4) and cos((1 + depth) pi/4). Tolerance 0.005.
    const auto trem = renderRack({entry("trem", {{"depth", 0.6}})}, ones, 1);
    const auto& l = trem.channelData(0);
    EXPECT_NEAR(*std::max_element(l.begin() + 4800, l.end()), 0.7071, 0.005);
    EXPECT_NEAR(*std::min_element(l.begin() + 4800, l.end()), 0.7071 * 0.4, 0.005);
    const auto pan = renderRack({entry("trem", {{"depth", 0.6}, {"mode", "pan"}})}, ones, 1);
    const auto& pl = pan.channelData(0);
    EXPECT_NEAR(*std::max_element(pl.begin() + 4800, pl.end()), std::cos(0.4 * std::numbers::pi / 4), 0.005);
    EXPECT_NEAR(*std::min_element(pl.begin() + 4800, pl.end()), std::cos(1.6 * std::numbers::pi / 4), 0.005);
}

// The magnitude of a W3C biquad (Q in dB for low- and high-pass) at freq.
double response(BiquadType type, double f0, double freq) {
    const BiquadCoefficients k = biquadCoefficients(type, RATE, f0, 0.707, 0);
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * freq / RATE);
    return std::abs((k.b0 + k.b1 * z + k.b2 * z * z) / (1.0 + k.a1 * z + k.a2 * z * z));
}

// "Low cut" 20 Hz and "High cut" 20 kHz are a 10 Hz high-pass and a 22 kHz low-pass; just inside
// the "off" edges the filters sit where the knob says. Gains measured on steady sines, within 1%.
TEST(Rack, EqOffEndsActAsTenHertzAndTwentyTwoKilohertz) {
    // Amplitude over whole cycles (0.4 s to 1 s) by a single-bin transform.
    const auto gain = [](const Json& eq, double freq) {
        const auto out = renderRack({eq}, tone(freq, 0.5, 1), 1);
        const auto& x = out.channelData(0);
        std::complex<double> acc = 0;
        const auto from = static_cast<size_t>(0.4 * RATE);
        for (size_t i = from; i < x.size(); ++i)
            acc += static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * freq * static_cast<double>(i) / RATE);
        return 2 * std::abs(acc) / static_cast<double>(x.size() - from) / 0.5;
    };
    struct Case {
        Json eq;
        double freq, expect;
    };
    const Case cases[] = {
        {entry("eq", {{"hp", 20}}), 15, response(BiquadType::Highpass, 10, 15)},
        {entry("eq", {{"hp", 20.5}}), 15, response(BiquadType::Highpass, 10, 15)},
        {entry("eq", {{"hp", 21}}), 15, response(BiquadType::Highpass, 21, 15)},
        {entry("eq", {{"lp", 20000}}), 15000, response(BiquadType::Lowpass, 22000, 15000)},
        {entry("eq", {{"lp", 19900}}), 15000, response(BiquadType::Lowpass, 22000, 15000)},
        {entry("eq", {{"lp", 19800}}), 15000, response(BiquadType::Lowpass, 19800, 15000)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(gain(c.eq, c.freq), c.expect, 0.01 * c.expect) << c.eq.dump();
    // The cases differ enough for the check to tell them apart.
    EXPECT_GT(response(BiquadType::Highpass, 10, 15), 1.5 * response(BiquadType::Highpass, 21, 15));
    EXPECT_GT(response(BiquadType::Lowpass, 19800, 15000), 1.05 * response(BiquadType::Lowpass, 22000, 15000));
}

// The dry path waits for the compressor's look-ahead: with nothing to compress, a 50% blend is
// the input times 2 x 0.7071 at every frequency, with no comb-filter notch at 83.3 Hz.
TEST(Rack, ParallelCompressionIsAlignedWithTheLookAhead) {
    const Json comp = entry("comp", {{"thresh", 0}, {"ratio", 1}, {"knee", 0}, {"makeup", 0}, {"mix", 0.5}});
    for (double f : {1 / (2 * 0.006), 1 / 0.006, 3 / (2 * 0.006), 1000.0}) {
        const auto out = renderRack({comp}, tone(f, 0.25, 1), 1);
        EXPECT_NEAR(peak(out.channelData(0), 0.5, 1) / 0.25, 2 * 0.70711, 0.02) << f;
    }
}

TEST(Vocoder, BandCentresAndCarrierShift) {
    OfflineContext ctx(2, 128, RATE);
    Rng rng;
    FxServices services;
    Vocoder v(ctx, rng, services);
    struct Case {
        int bands;
        double shift;
    };
    for (const Case c : {Case{8, 2}, Case{16, 1}, Case{24, 0.5}}) {
        v.set(fxNorm(entry("vocoder", {{"bands", c.bands}, {"shift", c.shift}})), 0);
        ASSERT_EQ(v.bands(), c.bands);
        for (int k = 0; k < c.bands; ++k) {
            const double f = 110 * std::pow(7500.0 / 110, k / double(c.bands - 1));
            EXPECT_NEAR(v.modulatorCentre(k), f, f * 1e-6);
            EXPECT_NEAR(v.carrierCentre(k), std::clamp(f * c.shift, 40.0, 18000.0), f * 1e-6);
        }
    }
    EXPECT_EQ(vocoderBandCentre(0, 16), 110);
    EXPECT_NEAR(vocoderBandCentre(15, 16), 7500, 1e-9);
    // The bands are rebuilt for a new count, shift or release, not for the sensitivity.
    const int builds = v.bandBuilds();
    v.set(fxNorm(entry("vocoder", {{"bands", 24}, {"shift", 0.5}, {"sens", 0.9}})), 0);
    EXPECT_EQ(v.bandBuilds(), builds);
    v.set(fxNorm(entry("vocoder", {{"bands", 24}, {"shift", 0.5}, {"release", 0.1}})), 0);
    EXPECT_EQ(v.bandBuilds(), builds + 1);
}

// The modulator source: the shared microphone once it exists; a Sampler sample once one is
// there and the effect is updated; switching disconnects the previous one.
TEST(Vocoder, SourceWaitsForAMicrophoneOrASample) {
    OfflineContext ctx(2, 128, RATE);
    Rng rng;
    FxServices services;
    Vocoder v(ctx, rng, services);
    const Json mic = fxNorm(entry("vocoder"));
    v.set(mic, 0);
    EXPECT_EQ(v.source(), "");
    auto stream = ctx.make<GainNode>();
    setSharedMicrophone(ctx, stream);
    v.set(mic, 0);
    EXPECT_EQ(v.source(), "mic");

    const Json smp = fxNorm(entry("vocoder", {{"src", "smp"}}));
    v.set(smp, 0);
    EXPECT_EQ(v.source(), ""); // no sample named and none open
    auto buffer = std::make_shared<AudioBuffer>(1, 480, RATE);
    services.openSample = [] { return std::string("Choir"); };
    services.sample = [&](const std::string& name) { return name == "Choir" ? buffer : nullptr; };
    v.set(smp, 0);
    EXPECT_EQ(v.source(), "smp");
    setSharedMicrophone(ctx, nullptr);
}

// A bright carrier takes the spectrum of the modulator: a 1 kHz modulator lets the carrier
// through around 1 kHz and not at 250 Hz or 5 kHz. Without a modulator it is silent.
TEST(Vocoder, CarrierFollowsTheModulatorBands) {
    for (bool withModulator : {true, false}) {
        OfflineContext ctx(2, static_cast<int64_t>(RATE), RATE);
        Rng rng(9);
        FxServices services;
        Vocoder v(ctx, rng, services);
        v.set(fxNorm(entry("vocoder", {{"unvoiced", 0}, {"mix", 1}})), 0);
        std::vector<float> carrier(static_cast<size_t>(RATE));
        for (float& s : carrier)
            s = static_cast<float>(rng.range(-0.5, 0.5));
        auto car = play(ctx, carrier);
        auto mod = play(ctx, tone(1000, 0.5, 1));
        car->connect(v.in());
        if (withModulator) mod->connect(v.modulatorInput());
        v.out().connect(ctx.destination());
        const AudioBuffer out = ctx.render();
        ASSERT_TRUE(finite(out));
        const auto& l = out.channelData(0);
        if (!withModulator) {
            EXPECT_LT(peak(l, 0.2, 1), 1e-4);
            continue;
        }
        std::vector<float> band(l.begin(), l.end());
        const auto energyNear = [&](double f) {
            double s = 0, c = 0;
            for (size_t i = static_cast<size_t>(0.3 * RATE); i < band.size(); ++i) {
                s += band[i] * std::sin(2 * std::numbers::pi * f * i / RATE);
                c += band[i] * std::cos(2 * std::numbers::pi * f * i / RATE);
            }
            return std::hypot(s, c);
        };
        // Noise estimates scatter; compare averages over a few neighbouring bins.
        const auto around = [&](double f) {
            double sum = 0;
            for (int k = -5; k <= 5; ++k)
                sum += energyNear(f + 7 * k);
            return sum;
        };
        EXPECT_GT(around(1000), 4 * around(250));
        EXPECT_GT(around(1000), 4 * around(5000));
    }
}

} // namespace rack_test
} // namespace sv
