// Every registered processor ends at its next quantum after "stop", with silence and no more
// reports; the meter takes "reset"; processors parse their options defensively.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/processors/ladder.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/processors/safety_cap.hpp"
#include "core/audio/processors/va_osc.hpp"
#include "core/audio/processors/vcf.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace proc_lifecycle_test {

constexpr double RATE = 48000;
constexpr int Q = RENDER_QUANTUM;

TEST(ProcLifecycle, StopEndsEveryRegisteredProcessorAtItsNextQuantum) {
    registerDspProcessors();
    int covered = 0;
    for (const std::string& name : processorNames()) {
        if (!name.starts_with("cb-")) continue; // the program's own, not test doubles
        SCOPED_TRACE(name);
        ++covered;
        OfflineContext ctx(2, 88 * Q, RATE);
        std::shared_ptr<ProcessorNode> node;
        {
            // An FM patch needs an operator that is heard; gated generators need their gate open.
            const Json opts = name == "cb-fmx" ? Json{{"ops", Json::array({{{"l", 0.5}}})}} : Json::object();
            auto made = ProcessorNode::create(ctx, name, dspProcessorOptions(name, opts));
            ASSERT_TRUE(made.ok()) << made.error();
            node = made.value();
        }
        if (AudioParam* gate = node->parameter("gate")) gate->setValue(1);
        int reports = 0;
        node->onmessage = [&](const Json&) { ++reports; };
        auto tone = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, 330});
        for (int i = 0; i < node->numberOfInputs(); ++i)
            tone->connect(*node, 0, i);
        tone->start(0);
        tone->stop(56.0 * Q / RATE);
        const bool sounds = node->numberOfOutputs() > 0;
        if (sounds) node->connect(ctx.destination());
        // Long enough for every reporting processor to report at least once.
        ctx.renderUntil(48 * Q);
        // Alternate the two spellings of the message.
        node->postMessage(covered % 2 ? Json("stop") : Json{{"type", "stop"}});
        ctx.renderUntil(56 * Q);
        const int reportsAtStop = reports;
        if (sounds) {
            double before = 0;
            for (int i = 40 * Q; i < 48 * Q; ++i)
                before += std::abs(ctx.result().channel(0)[i]);
            // The granular delay's first grains come after its delay time; the unified voice
            // processor is silent until it has a patch and notes.
            if (name != "cb-gdly" && name != "cb-upoly") {
                EXPECT_GT(before, 0) << "sounds before the stop";
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 48 * Q; i < 56 * Q; ++i)
                    ASSERT_EQ(ctx.result().channel(c)[i], 0.0f) << "frame " << i;
        }
        ctx.renderUntil(80 * Q);
        EXPECT_EQ(reports, reportsAtStop) << "no report after the stop";
        // Once nobody holds it, the ended processor leaves the graph (its release reaches the
        // render side with the next quantum); only the destination stays.
        node.reset();
        tone.reset();
        ctx.pump();
        ctx.renderUntil(88 * Q);
        ctx.pump();
        EXPECT_EQ(ctx.liveNodes(), 1u);
    }
    EXPECT_GE(covered, 15);
}

TEST(ProcLifecycle, TheMeterTakesResetAndIgnoresUnknownMessages) {
    registerDspProcessors();
    OfflineContext ctx(2, static_cast<int64_t>(RATE), RATE);
    auto meter = ProcessorNode::create(ctx, "cb-loud", dspProcessorOptions("cb-loud")).value();
    auto tone = ctx.make<ConstantSourceNode>(0.5f);
    tone->connect(*meter, 0, 0);
    tone->connect(*meter, 0, 1);
    tone->start(0);
    std::vector<Json> got;
    meter->onmessage = [&](const Json& m) { got.push_back(dspReport(m)); };
    ctx.renderUntil(static_cast<int64_t>(RATE * 0.5));
    ASSERT_FALSE(got.empty());
    EXPECT_GT(got.back()["tp"].get<double>(), -7);
    tone->offset.setValue(0.01f);
    // Reset once the meter's interpolation history holds only the quiet part.
    ctx.renderUntil(static_cast<int64_t>(RATE * 0.5) + 2 * Q);
    meter->postMessage("reset");
    meter->postMessage(Json{{"type", "rewind"}}); // not the meter's: dropped
    meter->postMessage(42);
    got.clear();
    ctx.renderUntil(static_cast<int64_t>(RATE * 0.65));
    ASSERT_FALSE(got.empty());
    // The peak starts again from the quiet part only.
    EXPECT_NEAR(got.back()["tp"].get<double>(), -40, 0.5);
}

TEST(ProcLifecycle, OptionsAreReadDefensively) {
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"({"uni": 12, "shape": 2})")).uni, 7);
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"({"uni": 0})")).uni, 1);
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"({"shape": 9})")).shape, VaOsc::SAW);
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"("junk")")).uni, 1);
    EXPECT_EQ(Vcf::Options::fromJson(parseJson(R"({"model": "acid"})")).model, Vcf::ACID);
    EXPECT_EQ(Vcf::Options::fromJson(parseJson(R"({"model": 3})")).model, Vcf::SVF);
    EXPECT_EQ(Ladder::Options::fromJson(parseJson(R"({"mode": 2})")).mode, Ladder::HP);
    EXPECT_EQ(Ladder::Options::fromJson(parseJson(R"({"mode": -1})")).mode, Ladder::LP24);

    const KwCoefs k = kwCoefs(44100);
    Json kw = {{"shelf", {{"b", k.shelf.b}, {"a", k.shelf.a}}},
               {"highpass", {{"b", k.highpass.b}, {"a", k.highpass.a}}}};
    const auto o = Cap::Options::fromJson(Json{{"kw", kw}});
    ASSERT_TRUE(o.kw.has_value());
    EXPECT_EQ(o.kw->shelf.b, k.shelf.b);
    kw["highpass"]["a"] = {2, 0, 0}; // not normalised: refused, the cap computes its own
    EXPECT_FALSE(Cap::Options::fromJson(Json{{"kw", kw}}).kw.has_value());
}

} // namespace proc_lifecycle_test
} // namespace sv
