// The output cap on a real master bus: routing, switching, latency, reports and status text.
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/processors/output_cap.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace proc_output_cap_test {

// The cases show how normalize treats its input: -16 and -8 are kept, while -10 falls back to -12.
// A non-boolean "on", and a JSON array given in place of an object, both end up as on = true, -12.
TEST(ProcOutputCap, SettingsKeepOnlyTheThreeLevels) {
    struct Case {
        const char* json;
        bool on;
        int lufs;
    };
    for (Case c : {Case{R"({"on": false, "lufs": -8})", false, -8}, Case{R"({"lufs": -16})", true, -16},
                   Case{R"({"on": "yes", "lufs": -10})", true, -12}, Case{R"([1, 2])", true, -12}}) {
        SCOPED_TRACE(c.json);
        const OcapSettings s = OcapSettings::normalize(parseJson(c.json));
        EXPECT_EQ(s.on, c.on);
        EXPECT_EQ(s.lufs, c.lufs);
    }
    // A default-constructed setting serialises with the keys in this order, and its values match
    // the fallbacks seen above.
    EXPECT_EQ(OcapSettings{}.toJson().dump(), R"({"on":true,"lufs":-12})");
}

TEST(ProcOutputCap, TurnsALoudBusDownAndSwitchesOutWithoutItsDelay) {
    registerDspProcessors();
    ManualLoop loop;
    OutputCap cap(loop);
    EXPECT_EQ(cap.statusLine(), "Waiting for the audio engine.");

    const double sr = 48000;
    OfflineContext ctx(2, 3 * 48000, sr);
    Rng rng(1);
    MasterBus bus = buildMasterBus(ctx, 1.0, rng);
    OscillatorOptions square;
    square.type = OscillatorType::Square;
    square.frequency = 2000;
    auto osc = ctx.make<OscillatorNode>(square);
    osc->connect(*bus.master);
    osc->start(0);

    // Attaching with default settings routes the bus through the cap in look-ahead mode. The
    // reported latency is 480 frames at 48 kHz, which is 10 ms.
    cap.attach(ctx, bus, OcapSettings{});
    EXPECT_EQ(cap.diagnostics()["mode"], "look-ahead");
    EXPECT_EQ(cap.diagnostics()["route"], "cap");
    EXPECT_DOUBLE_EQ(cap.latency(), 480 / sr);

    // A full-level 2 kHz square makes the bus loud. After one second of render and a pump, a
    // reduction of more than 3 dB must be reported.
    ctx.renderUntil(48000);
    ctx.pump();
    ASSERT_TRUE(cap.reductionDb().has_value());
    EXPECT_LT(*cap.reductionDb(), -3);
    EXPECT_EQ(cap.statusLine().rfind("Turning the output down by ", 0), 0u) << cap.statusLine();

    // Off: the route changes only after the dip, and the delay leaves with the cap.
    cap.set({false, -12});
    EXPECT_EQ(cap.statusLine(), "Off.");
    EXPECT_EQ(cap.diagnostics()["route"], "cap");
    // Switching off updates the status text at once, but the route stays on the cap until the
    // manual loop is advanced. Only then does it read "direct" with zero latency.
    loop.advance(15);
    EXPECT_EQ(cap.diagnostics()["route"], "direct");
    EXPECT_EQ(cap.latency(), 0);
    ctx.renderUntil(2 * 48000);
    // Uncapped, the bus now comes out at the limiter's level: a peak near -1.5 dBFS.
    float peak = 0;
    // The window from 1.5 s to 2 s lies wholly after the switch, so it holds only uncapped output.
    for (int i = int(1.5 * sr); i < 2 * 48000; ++i)
        peak = std::max(peak, std::abs(ctx.result().channel(0)[i]));
    EXPECT_GT(peak, 0.7f);

    cap.set({true, -16});
    loop.advance(15);
    EXPECT_EQ(cap.diagnostics()["route"], "cap");
    EXPECT_EQ(cap.diagnostics()["lufs"], -16);
    ctx.renderUntil(3 * 48000);
    float capped = 0;
    // The window starts 0.6 s after turning back on at -16, so the gain has settled. The check
    // asks for a peak less than half the uncapped one, at least about 6 dB down.
    for (int i = int(2.6 * sr); i < 3 * 48000; ++i)
        capped = std::max(capped, std::abs(ctx.result().channel(0)[i]));
    EXPECT_LT(capped, 0.5f * peak);
}

} // namespace proc_output_cap_test
} // namespace sv
