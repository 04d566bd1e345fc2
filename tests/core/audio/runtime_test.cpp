// Real-time rules and lifetimes: processors with parameters and two-way messages, no
// allocation on the render thread while notes start and stop or effects run, finished voices
// reclaimed.
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/fx/synth_fx.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/synth/mseg_source.hpp"
#include "core/audio/synth/synth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

namespace sv::runtime_test {
// Counts allocations made while renderThreadFlag() is set. Each allocation test zeroes it after
// building its graph, since setup allocates freely on this thread, and expects it to still be zero
// once the render future has returned.
std::atomic<long> renderAllocs{0};
// Same count for frees. Null deletes are left out because they release nothing.
std::atomic<long> renderFrees{0};
} // namespace sv::runtime_test

// Counts what the render thread allocates or frees in this test binary.
void* operator new(std::size_t n) {
    // The counter is a lock-free atomic bump, so counting never allocates and cannot recurse into
    // this operator.
    if (sv::renderThreadFlag()) sv::runtime_test::renderAllocs.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, so a zero-byte request asks for one byte instead. Failure throws
    // bad_alloc, as a replaceable operator new must.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Every unsized delete in the binary passes through here, including those of the library and
// gtest. Only frees made on the render thread are counted.
void operator delete(void* p) noexcept {
    if (p && sv::renderThreadFlag()) sv::runtime_test::renderFrees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
// Sized deletes go through the counting delete above, so they are tallied the same way.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace sv {
namespace runtime_test {

// Scales its input by "amount" plus an offset set by message; reports its peak when asked.
class TestGain final : public Processor {
  public:
    // For every channel and every sample of the quantum, y = x * amount + offset. The peak is the
    // largest |y| over all of them.
    bool process(ProcessorIO& io) override {
        const AudioBus* in = io.inputs[0];
        AudioBus* out = io.outputs[0];
        float peak = 0;
        for (int c = 0; c < out->channels(); ++c)
            for (int i = 0; i < RENDER_QUANTUM; ++i) {
                // A silent input bus is read as zeros instead of reading its channel memory.
                const float x = in->silent() ? 0.0f : in->channel(c)[i];
                // param(0, i) is the a-rate "amount" at sample i. For example, input 1, amount 2
                // and offset 0.5 give 2.5, the value the parameter test expects at sample 200.
                const float y = x * io.param(0, i) + offset_;
                out->channel(c)[i] = y;
                peak = std::max(peak, std::abs(y));
            }
        // The report is one-shot. One REPORT command posts exactly one "peak" message for the next
        // quantum and then clears the flag.
        if (report_) {
            PortMessage m;
            // The tag is written into the message's fixed array with a bounded snprintf, so
            // posting allocates nothing on the render side.
            std::snprintf(m.tag, sizeof m.tag, "peak");
            m.values[0] = peak;
            m.count = 1;
            (*io.post)(m);
            report_ = false;
        }
        return false;
    }
    // These values are what parse() stores in ProcessorCommand::op and what onCommand() switches
    // on.
    enum Op { OFFSET, REPORT };
    // Receives the commands built by parse(). OFFSET copies values[0] into the offset used by
    // every later sample, REPORT arms one report, and any other op is ignored.
    void onCommand(const ProcessorCommand& c) override {
        if (c.op == OFFSET)
            offset_ = static_cast<float>(c.values[0]);
        else if (c.op == REPORT)
            report_ = true;
    }
    // Control side: a number sets the offset, true asks for a report; so do {"type": "offset",
    // "value": x} and {"type": "report"}.
    static std::optional<ProcessorCommand> parse(const Json& m) {
        // Starts from a default command and fills in only the op and values that each form needs.
        ProcessorCommand c;
        // Holds "type" only for an object that has that key. Otherwise it is null, and only the
        // bare-number and bare-boolean forms can match.
        const Json* type = m.is_object() && m.contains("type") ? &m["type"] : nullptr;
        // A bare number, or an object whose type is "offset", becomes an OFFSET command.
        if (m.is_number() || (type && *type == "offset")) {
            // In the object form a missing "value" counts as 0, so {"type": "offset"} resets the
            // offset.
            const Json& v = m.is_number() ? m : m.value("value", Json(0));
            // A non-numeric value, such as {"type": "offset", "value": "x"}, is rejected rather
            // than read as a number.
            if (!v.is_number()) return std::nullopt;
            c.op = OFFSET;
            c.values[0] = v.get<double>();
            c.count = 1;
            return c;
        }
        // Any boolean, false as well as true, asks for a report, as does an object whose type is
        // "report".
        if (m.is_boolean() || (type && *type == "report")) {
            c.op = REPORT;
            return c;
        }
        // Strings such as "stop" and every other shape are not parsed into a command here.
        return std::nullopt;
    }

  private:
    // Added after the scaling. Because it starts at 0, output before any message is just input ×
    // amount.
    float offset_ = 0;
    bool report_ = false;
};

// Registers "test-gain" with one a-rate parameter "amount", a factory and parse() as the message
// hook. Each test that creates a test-gain node calls this first.
void registerTestGain() {
    registerProcessor({"test-gain",
                       {{"amount", 1, 0, 4, AutomationRate::ARate}},
                       [](const ProcessorOptions&, double) { return std::make_unique<TestGain>(); },
                       &TestGain::parse});
}

// Renders a 1-channel, 1024-frame context at 1000 Hz in steps, so messages sent between steps land
// in the next quantum.
TEST(Processor, ParametersOptionsAndMessagesBothWays) {
    registerTestGain();
    OfflineContext ctx(1, 1024, 1000);
    ProcessorOptions opts;
    opts.parameterData["amount"] = 2;
    opts.outputChannelCount = {1};
    auto made = ProcessorNode::create(ctx, "test-gain", opts);
    ASSERT_TRUE(made.ok());
    auto p = made.value();
    auto osc = ctx.make<ConstantSourceNode>(1.0f);
    osc->connect(*p);
    p->connect(ctx.destination());
    osc->start(0);
    EXPECT_FLOAT_EQ(p->parameter("amount")->value(), 2);
    std::vector<float> got;
    p->onmessage = [&](const Json& m) {
        ASSERT_EQ(m["type"], "peak");
        got.push_back(m["values"][0].get<float>());
    };
    // First quantum: constant 1 × amount 2 gives 2.
    ctx.renderUntil(128);
    EXPECT_NEAR(ctx.result().channel(0)[10], 2, 1e-6);
    // Both messages are sent between steps. The offset makes sample 200 read 1 × 2 + 0.5 = 2.5,
    // and the report returns that same peak.
    p->postMessage(0.5);
    p->postMessage(true);
    ctx.renderUntil(256);
    EXPECT_NEAR(ctx.result().channel(0)[200], 2.5, 1e-6);
    // Exactly one peak reply has reached onmessage by the time renderUntil returns.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0], 2.5, 1e-6);
    // "stop" is not one of parse()'s forms. After it, sample 300 is expected to be silent.
    p->postMessage("stop");
    ctx.renderUntil(512);
    EXPECT_EQ(ctx.result().channel(0)[300], 0);

    // An unknown processor name fails, and so does asking for two outputs while giving a channel
    // count for only one.
    EXPECT_FALSE(ProcessorNode::create(ctx, "no-such-processor").ok());
    ProcessorOptions bad;
    bad.numberOfOutputs = 2;
    bad.outputChannelCount = {1};
    EXPECT_FALSE(ProcessorNode::create(ctx, "test-gain", bad).ok());
}

// One synth voice as the benchmark plays it.
void scheduleNote(Context& ctx, AudioNode& out, double t, double f) {
    // Builds five nodes per call: two saws, the filter, the gain and the panner. The lifetime test
    // relies on this count (30 × 5).
    auto f1 = ctx.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Lowpass, 300, 0, 4, 0});
    auto g = ctx.make<GainNode>(GainOptions{0});
    auto pan = ctx.make<StereoPannerNode>(StereoPannerOptions{0.3f});
    // Two oscillators differing only in their third option, -7 and +7, each sounding for 0.1 s
    // from t.
    for (float det : {-7.0f, 7.0f}) {
        auto o = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sawtooth, float(f), det});
        o->connect(*f1);
        o->start(t);
        o->stop(t + 0.1);
    }
    // Filter sweep: 300 Hz, a linear ramp to 4000 Hz over 20 ms, then a decay toward 1200 with
    // time constant 0.1.
    f1->frequency.setValueAtTime(300, t);
    f1->frequency.linearRampToValueAtTime(4000, t + 0.02);
    f1->frequency.setTargetAtTime(1200, t + 0.02, 0.1);
    // Amplitude envelope: from 0 up to 0.2 over 10 ms, then a decay toward 0 from t + 0.05 with
    // time constant 0.01, so the voice dies away soon after its oscillators stop.
    g->gain.setValueAtTime(0, t);
    g->gain.linearRampToValueAtTime(0.2f, t + 0.01);
    g->gain.setTargetAtTime(0, t + 0.05, 0.01);
    f1->connect(*g);
    g->connect(*pan);
    pan->connect(out);
}

TEST(RealTimeRules, NoRenderThreadAllocationWhileNotesStartAndStop) {
    registerTestGain();
    const double rate = 48000;
    // Two channels, 2 s at 48 kHz.
    OfflineContext ctx(2, static_cast<int64_t>(rate * 2), rate);
    auto master = ctx.make<GainNode>(GainOptions{0.7f});
    auto comp = ctx.make<DynamicsCompressorNode>();
    auto proc = ProcessorNode::create(ctx, "test-gain").value();
    master->connect(*comp);
    comp->connect(*proc);
    proc->connect(ctx.destination());
    // 40 voices 20 ms apart, from 0 to 0.78 s, at 110 to 500 Hz.
    for (int i = 0; i < 40; ++i)
        scheduleNote(ctx, *master, 0.02 * i, 110 + 10 * i);
    // Reset after the graph is built so that only render-time allocations count.
    renderAllocs = 0;
    renderFrees = 0;
    // Edits made while the worker renders travel through the queue.
    auto fut = ctx.startRendering();
    // While the worker renders, 20 more voices are built here for 1.0–1.38 s, plus a gain
    // automation and messages. None of this may make the render side allocate.
    for (int i = 0; i < 20; ++i) {
        scheduleNote(ctx, *master, 1.0 + 0.02 * i, 220);
        master->gain.setTargetAtTime(0.5f, 1.2, 0.1);
        // An offset of 0 leaves the signal unchanged. The point is that commands and reports
        // travel during rendering.
        proc->postMessage(0.0);
        proc->postMessage(true);
        // Object messages reach the render side as plain numbers too.
        proc->postMessage(Json{{"type", "offset"}, {"value", 0.0}});
        proc->postMessage(Json{{"type", "report"}});
    }
    const AudioBuffer out = fut.get();
    ctx.pump();
    EXPECT_EQ(renderAllocs.load(), 0);
    EXPECT_EQ(renderFrees.load(), 0);
    // A sum of |samples| above 1 on the left shows the voices were heard. The right channel is
    // then checked for NaN.
    double energy = 0;
    for (int64_t i = 0; i < out.length(); ++i)
        energy += std::abs(out.channel(0)[i]);
    EXPECT_GT(energy, 1);
    for (int64_t i = 0; i < out.length(); ++i)
        ASSERT_FALSE(std::isnan(out.channel(1)[i]));
}

// Every rack effect (two in a second rack, since a rack holds eight) and every built-in effect.
TEST(RealTimeRules, NoRenderThreadAllocationInTheFullEffectChain) {
    const double rate = 48000;
    // Two channels, 1 s at 48 kHz.
    OfflineContext ctx(2, static_cast<int64_t>(rate), rate);
    Rng rng(1);
    Patch p;
    std::vector<Json> front;
    // The first FXR_MAX effect defaults go into the patch's rack. Any beyond that spill into
    // front, which feeds a second Rack.
    for (const FxType& t : FXR())
        (p.rack.size() < FXR_MAX ? p.rack : front).push_back(fxDefaults(t.key));
    // Nonzero amounts bring the built-in effects of SynthFx into the chain.
    p.fx.drive = 0.4;
    p.fx.crush = 0.1;
    p.fx.chorus = 0.5;
    p.fx.dmix = 0.3;
    p.fx.ping = 1;
    p.fx.rmix = 0.3;
    Rack extra(ctx, rng);
    extra.apply(front);
    SynthFx fx(ctx, rng);
    fx.apply(p);
    auto osc = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sawtooth, 110});
    // Signal path: saw → extra rack → SynthFx → destination.
    osc->connect(extra.input());
    extra.output().connect(fx.input());
    fx.output().connect(ctx.destination());
    osc->start(0);
    renderAllocs = 0;
    renderFrees = 0;
    auto fut = ctx.startRendering();
    // Knob moves while it renders travel as parameter changes.
    p.fx.dmix = 0.5;
    p.rack[0]["drive"] = 0.9;
    fx.apply(p);
    const AudioBuffer out = fut.get();
    ctx.pump();
    EXPECT_EQ(renderAllocs.load(), 0);
    EXPECT_EQ(renderFrees.load(), 0);
    for (int64_t i = 0; i < out.length(); ++i)
        ASSERT_TRUE(std::isfinite(out.channel(0)[i]));
}

// Voice MSEGs lay down their breakpoints on the render side: looping, held at a sustain point,
// and released while the worker renders.
TEST(RealTimeRules, NoRenderThreadAllocationFromVoiceMsegs) {
    const double rate = 48000;
    OfflineContext ctx(1, static_cast<int64_t>(rate * 2), rate);
    // Four points with no sustain (sus -1) and loop = 1. The sustained copy differs only in sus =
    // 2.
    Mseg looping;
    looping.pts = {{0, 1, {}}, {0.005, 0, {}}, {0.1, 0, {}}, {0.005, 1, {}}};
    looping.sus = -1;
    looping.loop = 1;
    Mseg sustained = looping;
    sustained.sus = 2;
    auto mix = ctx.make<GainNode>(GainOptions{0.1f});
    mix->connect(ctx.destination());
    std::vector<std::shared_ptr<MsegSourceNode>> srcs;
    // Sixteen sources alternate between looping (even i) and sustained (odd i), staggered by 0.01
    // × i.
    for (int i = 0; i < 16; ++i) {
        auto src = msegStart(ctx, i % 2 ? sustained : looping, 0.01 * i, 0.01 * i);
        src->connect(*mix);
        srcs.push_back(src);
    }
    renderAllocs = 0;
    renderFrees = 0;
    auto fut = ctx.startRendering();
    // Releases at 1.0 s and stops at 1.5 s are posted after rendering has begun.
    for (auto& src : srcs) {
        msegRelease(*src, 1.0);
        src->stop(1.5);
    }
    const AudioBuffer out = fut.get();
    ctx.pump();
    EXPECT_EQ(renderAllocs.load(), 0);
    EXPECT_EQ(renderFrees.load(), 0);
    double energy = 0;
    for (int64_t i = 0; i < out.length(); ++i)
        energy += std::abs(out.channel(0)[i]);
    EXPECT_GT(energy, 1);
}

// The unified voice processor takes notes, releases, retunes, kills and new patches while it
// renders; the patches it lets go of are freed on the control thread.
TEST(RealTimeRules, NoRenderThreadAllocationFromTheUnifiedProcessor) {
    const double rate = 48000;
    OfflineContext ctx(2, static_cast<int64_t>(rate * 2), rate);
    // One VA pulse oscillator with 3 unison copies, an acid filter, a parallel ladder second
    // filter, two modulations and a 0.1 s amp release.
    Json j = {{"osc", Json::array({{{"on", true}, {"wave", "va"}, {"vshape", "pulse"}, {"uni", 3}}})},
              {"filter", {{"type", "acid"}, {"cutoff", 800}, {"res", 10}, {"env", 0.5}}},
              {"filter2", {{"on", true}, {"type", "ladder"}, {"route", "parallel"}}},
              {"mods", Json::array({{{"src", "lfo1"}, {"dst", "pw"}, {"amt", 0.4}},
                                    {{"src", "menv"}, {"dst", "cutoff"}, {"amt", 0.3}, {"cv", "s"}}})},
              {"aenv", {{"r", 0.1}}}};
    Synth synth(mkPatch(j), 0.3);
    // Both switches are needed for voices to use the unified processor offline. The check below
    // confirms it on the first voice.
    synth.setUnifiedEngine(true);
    synth.allowUnifiedOffline(true);
    synth.init(ctx);
    std::vector<NoteHandle> held;
    // Eight notes three semitones apart, from 48 to 69, started 10 ms apart.
    for (int i = 0; i < 8; ++i)
        held.push_back(synth.noteOn(48 + 3 * i, 0.01 * i, 0.8));
    ASSERT_TRUE(held[0].voice->unified);
    renderAllocs = 0;
    renderFrees = 0;
    auto fut = ctx.startRendering();
    // During rendering: each held note is released, a new patch with cutoff 800 + 100 × i is
    // swapped in and pushed live, and a new note is played. Afterwards the last voice is retuned
    // and all voices are killed.
    for (int i = 0; i < 8; ++i) {
        synth.noteOff(held[static_cast<size_t>(i)], 0.5 + 0.05 * i);
        j["filter"]["cutoff"] = 800 + 100 * i;
        synth.setPatch(mkPatch(j));
        synth.liveUpdate();
        synth.playNote(60 + i, 1.0 + 0.02 * i, 0.2);
    }
    synth.retune(*held[7].voice, 72, 0.3);
    synth.killAll();
    const AudioBuffer out = fut.get();
    ctx.pump();
    EXPECT_EQ(renderAllocs.load(), 0);
    EXPECT_EQ(renderFrees.load(), 0);
    double energy = 0;
    for (int64_t i = 0; i < out.length(); ++i)
        energy += std::abs(out.channel(0)[i]);
    EXPECT_GT(energy, 1);
}

TEST(Lifetimes, FinishedVoicesAreReclaimed) {
    const double rate = 8000;
    // A low rate (8000 Hz) keeps the 4 s render cheap.
    OfflineContext ctx(2, static_cast<int64_t>(rate * 4), rate);
    auto master = ctx.make<GainNode>();
    master->connect(ctx.destination());
    for (int i = 0; i < 30; ++i)
        scheduleNote(ctx, *master, 0.05 * i, 200);
    // Counted before rendering: 30 voices of 5 nodes each, plus the master and the destination.
    const size_t before = ctx.liveNodes();
    EXPECT_GE(before, 30u * 5);
    // The last voice starts at 1.45 s, and its oscillators stop at 1.55 s, well before 3 s. pump()
    // runs afterwards, before the count is read.
    ctx.renderUntil(static_cast<int64_t>(rate * 3));
    ctx.pump();
    // Only the destination and the held master remain once every voice has died away.
    EXPECT_EQ(ctx.liveNodes(), 2u);
    ctx.renderUntil(static_cast<int64_t>(rate * 4));
    // Sample 28000, at 3.5 s, is silent once the voices are gone.
    EXPECT_EQ(ctx.result().channel(0)[static_cast<int64_t>(rate * 3.5)], 0);
}

} // namespace runtime_test
} // namespace sv

namespace sv {
namespace runtime_test {

TEST(Lifetimes, SleepingPartsWakeOnTimeAndOnEdits) {
    const double rate = 12800;
    // One channel, 1 s at 12800 Hz.
    OfflineContext ctx(1, static_cast<int64_t>(rate), rate);
    // Only the late source's gain is held: unheld parts must survive their sleep too.
    auto g = ctx.make<GainNode>();
    {
        // late and mid go out of scope at the closing brace, so only the graph keeps them. late
        // does not start until 0.5 s.
        auto late = ctx.make<ConstantSourceNode>(1.0f);
        auto mid = ctx.make<GainNode>();
        late->connect(*mid);
        mid->connect(*g);
        late->start(0.5);
    }
    g->connect(ctx.destination());
    // Renders 0.2 s (2560 frames) while nothing upstream of g is playing.
    ctx.renderUntil(static_cast<int64_t>(rate * 0.2));
    // A source connected into the sleeping part while it sleeps is heard at once.
    auto now = ctx.make<ConstantSourceNode>(0.25f);
    now->connect(*g);
    now->start(0.25);
    ctx.renderUntil(static_cast<int64_t>(rate));
    const float* out = ctx.result().channel(0);
    // At frame 3072 (0.24 s) nothing has started yet.
    EXPECT_EQ(out[static_cast<int>(rate * 0.24)], 0);
    EXPECT_FLOAT_EQ(out[static_cast<int>(rate * 0.3)], 0.25f);
    // Frame 6399 is just before 0.5 s, so only the 0.25 source sounds. Frame 6400 adds late's 1.0
    // for a total of 1.25.
    EXPECT_FLOAT_EQ(out[static_cast<int>(rate * 0.5) - 1], 0.25f);
    EXPECT_FLOAT_EQ(out[static_cast<int>(rate * 0.5)], 1.25f);
}

} // namespace runtime_test
} // namespace sv

#include "core/audio/engine/shared_tables.hpp"

namespace sv {
namespace runtime_test {

TEST(SharedTables, BuiltOncePerKey) {
    // Counts calls to the maker lambda, to show how many times a table was built.
    int builds = 0;
    auto make = [&] {
        ++builds;
        return std::vector<float>(16, 0.5f);
    };
    auto a = sharedTable<std::vector<float>>("test-window", make);
    auto b = sharedTable<std::vector<float>>("test-window", make);
    auto c = sharedTable<std::vector<float>>("test-other", make);
    // The same key returns the same object and builds it once. Three requests over two keys run
    // the maker twice.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(builds, 2);
}

} // namespace runtime_test
} // namespace sv

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>

namespace sv {
namespace runtime_test {

// Records the floating-point mode of the thread that renders it.
class ModeProbe final : public Processor {
  public:
    bool process(ProcessorIO&) override {
        // Reads MXCSR on whichever thread calls process().
        const unsigned csr = _mm_getcsr();
        // Sticky AND: one quantum without both bits set leaves flushed_ false for good.
        flushed_ = flushed_ && (csr & 0x8040u) == 0x8040u; // flush-to-zero, denormals-are-zero
        ++quanta_;
        return true;
    }
    bool flushed_ = true;
    // Number of process() calls, one per rendered quantum.
    int quanta_ = 0;
};

// Set by the factory so the test can reach the probe owned by the node. Each new test-mode node
// overwrites it.
ModeProbe* lastModeProbe = nullptr;

TEST(RealTimeRules, OfflineRendersFlushDenormalsOnTheirWorker) {
    // No parameters and no message hook.
    registerProcessor({"test-mode", {}, [](const ProcessorOptions&, double) {
                           auto p = std::make_unique<ModeProbe>();
                           lastModeProbe = p.get();
                           return p;
                       },
                       {}});
    // The caller's MXCSR before any render, kept for comparison afterwards.
    const unsigned before = _mm_getcsr();
    OfflineContext ctx(1, 64 * RENDER_QUANTUM, 48000);
    ProcessorOptions o;
    // No inputs and one mono output, so the probe is rendered with nothing feeding it.
    o.numberOfInputs = 0;
    o.outputChannelCount = {1};
    auto node = ProcessorNode::create(ctx, "test-mode", o).value();
    node->connect(ctx.destination());
    // Taken right away, because the next create replaces lastModeProbe.
    ModeProbe* probe = lastModeProbe;
    // 64 quanta render on the context's worker, so the probe sees 64 calls.
    ctx.render();
    EXPECT_EQ(probe->quanta_, 64);
    EXPECT_TRUE(probe->flushed_);
    // The caller's own mode is left as it was.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, before & 0x8040u);
    // Rendering on the calling thread flushes too, and restores the mode afterwards.
    OfflineContext here(1, 8 * RENDER_QUANTUM, 48000);
    auto node2 = ProcessorNode::create(here, "test-mode", o).value();
    node2->connect(here.destination());
    probe = lastModeProbe;
    // This render runs on the test thread, so the whole register must come back unchanged.
    here.renderUntil(8 * RENDER_QUANTUM);
    EXPECT_EQ(probe->quanta_, 8);
    EXPECT_TRUE(probe->flushed_);
    EXPECT_EQ(_mm_getcsr(), before);
}

} // namespace runtime_test
} // namespace sv
#endif

namespace sv {
namespace runtime_test {

// The physical, additive and FM-matrix oscillators, with spectra and FM patches swapped in while
// they play: the render thread takes the new records and hands the old ones back, never freeing.
TEST(RealTimeRules, NoRenderThreadAllocationFromPhysAddAndFmxWithLiveMessages) {
    registerDspProcessors();
    const double rate = 48000;
    OfflineContext ctx(2, static_cast<int64_t>(rate * 1.5), rate);
    std::vector<std::shared_ptr<ProcessorNode>> nodes;
    // Options for the two-operator cb-fmx node, used both at creation and as the base of each live
    // message.
    const Json fmx = {{"ops", Json::array({{{"l", 0.5}}, {{"l", 0}, {"r", 2}}})},
                      {"m", Json::array({Json::array({0, 1, 0, 0, 0, 0})})}};
    for (const auto& [name, opts] :
         {std::pair{"cb-add", Json::object()}, std::pair{"cb-phys", Json{{"model", 2}, {"exc", 1}}},
          std::pair{"cb-phys", Json{{"model", 0}, {"exc", 2}}}, std::pair{"cb-fmx", fmx}}) {
        // Options come from dspProcessorOptions, which takes the processor name and the JSON.
        auto node = ProcessorNode::create(ctx, name, dspProcessorOptions(name, opts)).value();
        // Only nodes that expose "gate" get one, opened at 10 ms and closed at 1.0 s.
        if (AudioParam* g = node->parameter("gate")) {
            g->setValueAtTime(1, 0.01);
            g->setValueAtTime(0, 1.0);
        }
        node->connect(ctx.destination());
        nodes.push_back(node);
    }
    renderAllocs = 0;
    renderFrees = 0;
    auto fut = ctx.startRendering();
    for (int i = 0; i < 20; ++i) {
        Json frame = Json::array();
        for (int k = 1; k <= 64; ++k)
            frame.push_back(k % (i % 3 + 1) == 0 ? 1.0 / k : 0.0);
        nodes[0]->postMessage(Json{{"frames", Json::array({frame})}});
        Json next = fmx;
        // Each cb-fmx message changes the first operator's level and alternates "glide".
        next["ops"][0]["l"] = 0.2 + 0.02 * i;
        next["glide"] = i % 2 == 0;
        nodes[3]->postMessage(next);
    }
    const AudioBuffer out = fut.get();
    ctx.pump();
    EXPECT_EQ(renderAllocs.load(), 0);
    EXPECT_EQ(renderFrees.load(), 0);
    double energy = 0;
    for (int64_t i = 0; i < out.length(); ++i)
        energy += std::abs(out.channel(0)[i]);
    EXPECT_GT(energy, 1);
}

// The wavetable, west-coast and chip oscillators: tables are looked up when the node is made, so
// playing them, ending them and letting them go never allocates or frees on the render thread.
TEST(RealTimeRules, NoRenderThreadAllocationFromWavetableWestCoastAndChip) {
    registerDspProcessors();
    const double rate = 48000;
    OfflineContext ctx(2, static_cast<int64_t>(rate * 1.5), rate);
    std::vector<std::shared_ptr<ProcessorNode>> nodes;
    // Seven nodes: two cb-wt tables (one with 5 unison copies), two cb-wc variants and three
    // cb-chip modes.
    for (const auto& [name, opts] :
         {std::pair{"cb-wt", Json{{"name", "Digital"}, {"uni", 5}}},
          std::pair{"cb-wt", Json{{"name", "PD \u00b7 Reso saw"}}}, std::pair{"cb-wc", Json{{"decay", 0.3}}},
          std::pair{"cb-wc", Json{{"mode", 1}}}, std::pair{"cb-chip", Json{{"mode", 2}, {"short", true}}},
          std::pair{"cb-chip", Json{{"mode", 3}}},
          std::pair{"cb-chip", Json{{"mode", 0}, {"quant", true}}}}) {
        auto node = ProcessorNode::create(ctx, name, dspProcessorOptions(name, opts)).value();
        if (AudioParam* g = node->parameter("gate")) {
            // The gate opens at 10 ms and closes at 0.8 s on nodes that have it.
            g->setValueAtTime(1, 0.01);
            g->setValueAtTime(0, 0.8);
        }
        // Position and pitch sweep up to 1.2 s, so playback moves across table frames and pitch
        // ranges.
        if (AudioParam* pos = node->parameter("pos")) pos->linearRampToValueAtTime(1, 1.2);
        if (AudioParam* f = node->parameter("frequency")) f->exponentialRampToValueAtTime(2000, 1.2);
        node->connect(ctx.destination());
        nodes.push_back(node);
    }
    renderAllocs = 0;
    renderFrees = 0;
    auto fut = ctx.startRendering();
    // Alternates between the two cb-wt nodes: value 5 × i at 0.1 × i s. For example, i = 3 sets
    // node 1 to 15 at 0.3 s.
    for (int i = 0; i < 10; ++i)
        nodes[static_cast<size_t>(i % 2)]->parameter("spread")->setValueAtTime(static_cast<float>(5 * i),
                                                                               0.1 * i);
    // Ends the second wavetable node while the worker renders.
    nodes[1]->postMessage("stop");
    const AudioBuffer out = fut.get();
    ctx.pump();
    EXPECT_EQ(renderAllocs.load(), 0);
    EXPECT_EQ(renderFrees.load(), 0);
    double energy = 0;
    for (int64_t i = 0; i < out.length(); ++i)
        energy += std::abs(out.channel(0)[i]);
    EXPECT_GT(energy, 1);
}

} // namespace runtime_test
} // namespace sv
