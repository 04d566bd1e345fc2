// The engine's shortcuts against the plain computation: the biquad's vectorised coefficients
// and rearranged recursion, and parameters that hold a value without re-reading their timeline.
#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/util/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace sv {
namespace fast_paths_test {

constexpr double RATE = 48000;
constexpr int FRAMES = 4096;

struct SweepCase {
    const char* name;
    BiquadType type;
    float Q;
    float gain;
    std::function<void(BiquadFilterNode&)> automate;
};

std::shared_ptr<AudioBuffer> noise(int frames) {
    auto b = std::make_shared<AudioBuffer>(1, frames, RATE);
    Rng rng(7);
    for (int i = 0; i < frames; ++i)
        b->channel(0)[i] = static_cast<float>(rng.next() - 0.5);
    return b;
}

// The parameter's value at frame i as the exact closed forms give it, rounded and clamped as
// the parameter does.
double paramAt(const AudioParam& p, int i) {
    const float v = static_cast<float>(p.timeline().valueAt(i / RATE));
    return std::clamp(v, p.minValue(), p.maxValue());
}

TEST(FastPaths, BiquadMatchesPerSampleCoefficientsUnderAutomation) {
    // Output of the filter against a direct-form reference that recomputes every sample's
    // coefficients from the exact parameter values; within 1e-6 of an input of +-0.5.
    const SweepCase cases[] = {
        {"voice sweep", BiquadType::Lowpass, 4, 0,
         [](BiquadFilterNode& f) {
             f.frequency.setValueAtTime(300, 0);
             f.frequency.linearRampToValueAtTime(4000, 0.02);
             f.frequency.setTargetAtTime(1200, 0.02, 0.1);
         }},
        {"exponential", BiquadType::Highpass, 1, 0,
         [](BiquadFilterNode& f) {
             f.frequency.setValueAtTime(200, 0.001);
             f.frequency.exponentialRampToValueAtTime(8000, 0.05);
         }},
        {"curve", BiquadType::Lowpass, 12, 0,
         [](BiquadFilterNode& f) {
             const float c[] = {500, 3000, 800, 6000};
             f.frequency.setValueCurveAtTime(c, 0.005, 0.04);
         }},
        {"detune ramp", BiquadType::Lowpass, 0.7f, 0,
         [](BiquadFilterNode& f) {
             f.frequency.setValueAtTime(1000, 0);
             f.detune.setValueAtTime(0, 0);
             f.detune.linearRampToValueAtTime(1200, 0.03);
         }},
        {"jump inside a quantum", BiquadType::Highpass, 2, 0,
         [](BiquadFilterNode& f) { f.frequency.setValueAtTime(5000, 0.0101); }},
        {"clamped at Nyquist", BiquadType::Lowpass, 3, 0,
         [](BiquadFilterNode& f) {
             f.frequency.setValueAtTime(20000, 0);
             f.frequency.linearRampToValueAtTime(30000, 0.04);
         }},
        {"still bandpass", BiquadType::Bandpass, 3, 0, [](BiquadFilterNode&) {}},
        {"still peaking", BiquadType::Peaking, 1.5f, 6, [](BiquadFilterNode&) {}},
        {"still lowshelf", BiquadType::Lowshelf, 1, -9, [](BiquadFilterNode&) {}},
    };
    const auto in = noise(FRAMES);
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineContext ctx(1, FRAMES, RATE);
        auto src = ctx.make<AudioBufferSourceNode>(AudioBufferSourceOptions{in});
        auto f = ctx.make<BiquadFilterNode>(BiquadFilterOptions{c.type, 1500, 0, c.Q, c.gain});
        c.automate(*f);
        src->connect(*f);
        f->connect(ctx.destination());
        src->start(0);
        const AudioBuffer out = ctx.render();
        double z1 = 0, z2 = 0, worst = 0, peak = 0;
        for (int i = 0; i < FRAMES; ++i) {
            const double hz = paramAt(f->frequency, i) * std::exp2(paramAt(f->detune, i) / 1200);
            const BiquadCoefficients k =
                biquadCoefficients(c.type, RATE, hz, paramAt(f->Q, i), paramAt(f->gain, i));
            const double x = in->channel(0)[i];
            const double y = k.b0 * x + z1;
            z1 = k.b1 * x - k.a1 * y + z2;
            z2 = k.b2 * x - k.a2 * y;
            worst = std::max(worst, std::abs(y - out.channel(0)[i]));
            peak = std::max(peak, std::abs(y));
        }
        // Relative to the output's scale once it exceeds 1 (float rounding is relative).
        EXPECT_LT(worst, 1e-6 * std::max(1.0, peak)) << "peak " << peak;
    }
}

TEST(FastPaths, HeldParameterFollowsEventsAddedWhileRendering) {
    // A constant gain is held without re-reading its timeline; an event posted mid-render
    // must still take effect at its frame, and a modulator must add in and drop out.
    OfflineContext ctx(1, 3 * 4096, RATE);
    auto dc = ctx.make<ConstantSourceNode>(1.0f);
    auto g = ctx.make<GainNode>(GainOptions{0.25f});
    dc->connect(*g);
    g->connect(ctx.destination());
    dc->start(0);
    ctx.renderUntil(4096);
    g->gain.setValueAtTime(0.5f, 5000 / RATE);
    auto mod = ctx.make<ConstantSourceNode>(0.125f);
    mod->connect(g->gain);
    mod->start(6000 / RATE);
    mod->stop(7000 / RATE);
    ctx.renderUntil(3 * 4096);
    const float* y = ctx.result().channel(0);
    struct Probe {
        int frame;
        float value;
    };
    const Probe probes[] = {{100, 0.25f},   {4095, 0.25f},  {4999, 0.25f}, {5000, 0.5f}, {5999, 0.5f},
                            {6000, 0.625f}, {6999, 0.625f}, {7000, 0.5f},  {12000, 0.5f}};
    for (const Probe& p : probes)
        EXPECT_FLOAT_EQ(y[p.frame], p.value) << "frame " << p.frame;
}

} // namespace fast_paths_test
} // namespace sv
