// The DSP kernels as registered engine processors: parameters, options, automation and reports
// through real graphs rendered offline.
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/processors/registry.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace sv {
namespace proc_engine_test {

// Wraps one channel of a rendered buffer as a span of length() samples so the span-based test
// helpers can read it; c must be a channel the buffer has.
std::span<const float> chan(const AudioBuffer& b, int c) {
    return {b.channel(c), static_cast<size_t>(b.length())};
}

TEST(ProcEngine, EveryKernelIsRegisteredWithItsParameters) {
    // Each test that looks up a cb-* name registers first, so none relies on another test having
    // run before it.
    registerDspProcessors();
    struct Case {
        const char* name;
        std::vector<std::string> params;
    };
    // Names are compared in order as well as content, because the checks below index cb-va by
    // position: 0 is frequency and 5 is drift.
    const Case cases[] = {
        {"cb-va", {"frequency", "detune", "pw", "sync", "fold", "drift", "sub", "spread"}},
        {"cb-vcf", {"cutoff", "detune", "res", "drive", "morph"}},
        {"cb-ladder", {"cutoff", "detune", "res", "drive"}},
        {"cb-comb", {"cutoff", "detune", "res", "drive"}},
        {"cb-clean", {}},
        {"cb-lim", {"ceiling", "release", "on"}},
        {"cb-loud", {}},
        {"cb-cap", {"ceiling", "on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessorDescriptor* d = findProcessor(c.name);
        // The assert ends this case before a missing descriptor is dereferenced on the next lines.
        ASSERT_NE(d, nullptr);
        std::vector<std::string> names;
        for (const auto& p : d->parameterDescriptors)
            names.push_back(p.name);
        EXPECT_EQ(names, c.params);
    }
    const auto& va = findProcessor("cb-va")->parameterDescriptors;
    // A-rate means a value per sample and k-rate one per render quantum, so frequency can follow
    // automation inside a block while drift cannot.
    EXPECT_EQ(va[0].automationRate, AutomationRate::ARate);
    EXPECT_EQ(va[5].automationRate, AutomationRate::KRate); // drift
    EXPECT_FLOAT_EQ(findProcessor("cb-cap")->parameterDescriptors[0].defaultValue, -12);
}

struct Passthrough final : Processor {
    bool process(ProcessorIO&) override { return false; }
};

// Builds a descriptor with a single parameter, defaulting to 0.5, whose factory makes a
// Passthrough; two calls with different parameter names give two tellable versions of one name.
ProcessorDescriptor passthroughNamed(const std::string& name, const std::string& param) {
    return {name, {{param, 0.5f}},
            [](const ProcessorOptions&, double) { return std::make_unique<Passthrough>(); },
            {}};
}

TEST(ProcEngine, ReplacingADescriptorKeepsTheOneInUseIntact) {
    // A node may be made from a descriptor while another thread registers the same name: the
    // descriptor it found must stay valid and unchanged.
    registerProcessor(passthroughNamed("test-swap", "a"));
    // The pointer is taken before re-registration and read afterwards; it must still show "a", so
    // registering a name again does not rewrite the entry it replaces.
    const ProcessorDescriptor* before = findProcessor("test-swap");
    ASSERT_NE(before, nullptr);
    registerProcessor(passthroughNamed("test-swap", "b"));
    EXPECT_EQ(before->parameterDescriptors.at(0).name, "a");
    EXPECT_EQ(findProcessor("test-swap")->parameterDescriptors.at(0).name, "b");

    // The context only hosts nodes here and is never rendered.
    OfflineContext ctx(1, 128, 48000);
    // This thread re-registers the name 200 times, alternating "a" and "b", while the loop below
    // creates nodes, so creation races registration.
    std::thread registrar([] {
        for (int i = 0; i < 200; ++i) registerProcessor(passthroughNamed("test-swap", i % 2 ? "a" : "b"));
    });
    for (int i = 0; i < 200; ++i) {
        auto n = ProcessorNode::create(ctx, "test-swap");
        ASSERT_TRUE(n.ok());
        const auto& ps = n.value()->parameters();
        ASSERT_EQ(ps.size(), 1u);
        // Either version is acceptable; what is checked is that each node saw one whole descriptor
        // with exactly one known parameter.
        EXPECT_TRUE(ps[0]->name() == "a" || ps[0]->name() == "b");
    }
    registrar.join();
}

TEST(ProcEngine, OscillatorFollowsAutomationThroughAFilter) {
    registerDspProcessors();
    const double sr = 48000;
    OfflineContext ctx(2, 48000, sr);
    auto va = ProcessorNode::create(ctx, "cb-va", dspProcessorOptions("cb-va", {{"shape", 3}})).value();
    auto lp = ProcessorNode::create(ctx, "cb-ladder", dspProcessorOptions("cb-ladder")).value();
    // The step to 600 Hz at 0.5 s leaves the windows below 50 ms clear of it: samples 2400 to
    // 21600 (0.05 to 0.45 s) before, 26400 to 45600 (0.55 to 0.95 s) after.
    va->parameter("frequency")->setValueAtTime(300, 0);
    va->parameter("frequency")->setValueAtTime(600, 0.5);
    lp->parameter("cutoff")->setValue(5000);
    lp->parameter("res")->setValue(0);
    va->connect(*lp);
    lp->connect(ctx.destination());
    const AudioBuffer out = ctx.render();
    // cos(pi/4) is about 0.707, so the lower bound on the 300 Hz level per channel is about 0.354.
    const double pan = std::cos(std::numbers::pi / 4);
    for (int c = 0; c < 2; ++c) {
        // The ladder's input stage is a tanh, so a full-scale sine comes out a little flattened.
        const double a1 = test::amplitudeAt(chan(out, c), 300, sr, 2400, 19200);
        const double a2 = test::amplitudeAt(chan(out, c), 600, sr, 26400, 19200);
        EXPECT_NEAR(a2 / a1, 1.0, 0.03); // the 5 kHz low-pass takes a little more off at 600 Hz
        EXPECT_GT(a1, 0.5 * pan);
        // In the first window 600 Hz must be under 1% of the 300 Hz level, showing the automated
        // step does not arrive early.
        EXPECT_LT(test::amplitudeAt(chan(out, c), 600, sr, 2400, 19200), 0.01 * a1);
    }
}

TEST(ProcEngine, MeterAndCapReportThroughTheMessagePort) {
    registerDspProcessors();
    const double sr = 48000;
    OfflineContext ctx(2, 48000, sr);
    OscillatorOptions tone;
    tone.frequency = 1000;
    auto osc = ctx.make<OscillatorNode>(tone);
    auto gain = ctx.make<GainNode>(GainOptions{2.0f}); // +6 dBFS: loud enough for the cap to act
    ProcessorOptions capOpts = dspProcessorOptions("cb-cap");
    // Explicit mode with two channels makes cap and meter process stereo whatever the source's
    // channel count.
    capOpts.channels = {2, ChannelCountMode::Explicit, ChannelInterpretation::Speakers};
    auto cap = ProcessorNode::create(ctx, "cb-cap", capOpts).value();
    ProcessorOptions loudOpts = dspProcessorOptions("cb-loud");
    loudOpts.channels = capOpts.channels;
    auto loud = ProcessorNode::create(ctx, "cb-loud", loudOpts).value();
    osc->connect(*gain);
    gain->connect(*cap);
    cap->connect(ctx.destination());
    // The meter sees the tone unweighted on both inputs; at 1 kHz that reads 0.69 dB under
    // the weighted figure.
    gain->connect(*loud, 0, 0);
    gain->connect(*loud, 0, 1);
    std::vector<Json> capReports, loudReports;
    cap->onmessage = [&](const Json& m) { capReports.push_back(dspReport(m)); };
    loud->onmessage = [&](const Json& m) { loudReports.push_back(dspReport(m)); };
    osc->start(0);
    ctx.render();
    // The checks come after pump(); the onmessage handlers above fill the report vectors only as
    // messages are delivered.
    ctx.pump();
    ASSERT_GE(loudReports.size(), 9u);
    const Json& last = loudReports.back();
    // Each channel of amplitude 2 has a mean square of 2, so two channels sum to 4: 10 log10(4) is
    // 6.02 dB, less 0.691 gives about 5.33.
    const double want = -0.691 + 10 * std::log10(2 * 2.0 * 2.0 / 2); // two channels of amplitude 2
    EXPECT_NEAR(last["m"].get<double>(), want, 0.05);
    // True peak is the amplitude 2 itself, db(2) about 6.02 dB.
    EXPECT_NEAR(last["tp"].get<double>(), test::db(2), 0.05);
    ASSERT_FALSE(capReports.empty());
    EXPECT_LT(capReports.back()["g"].get<double>(), 0.5); // the cap turns this down
}

TEST(ProcEngine, FiltersRingOnAfterTheirSourceStops) {
    registerDspProcessors();
    const double sr = 48000;
    OfflineContext ctx(2, 24000, sr);
    OscillatorOptions tone;
    tone.frequency = 220;
    auto osc = ctx.make<OscillatorNode>(tone);
    auto ladder = ProcessorNode::create(ctx, "cb-ladder", dspProcessorOptions("cb-ladder")).value();
    ladder->parameter("res")->setValue(1); // self-oscillating
    osc->connect(*ladder);
    ladder->connect(ctx.destination());
    osc->start(0);
    // The source stops at 0.1 s; the window below runs from sample 9600 to 12000 (0.2 to 0.25 s),
    // at least 0.1 s after its last output.
    osc->stop(0.1);
    const AudioBuffer out = ctx.render();
    double tail = 0;
    for (int i = int(0.2 * sr); i < int(0.25 * sr); ++i)
        tail = std::max(tail, double(std::abs(out.channel(0)[i])));
    EXPECT_GT(tail, 0.05); // it keeps whistling once the oscillator has gone quiet
}

} // namespace proc_engine_test
} // namespace sv
