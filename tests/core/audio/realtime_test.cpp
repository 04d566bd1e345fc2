// The live context without sound hardware: the null device keeps real-time pace, edits reach
// the render thread through the queue (even while suspended), and --capture records what plays.
#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/realtime_context.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace sv {
namespace realtime_test {

TEST(RealtimeContext, NullDeviceCapturesWhatPlays) {
    const auto path = std::filesystem::temp_directory_path() / "sv_capture_test.wav";
    std::filesystem::remove(path);
    {
        RealtimeOptions o;
        o.sampleRate = 48000;
        o.forceNullDevice = true;
        o.captureFile = path.string();
        o.latencyHint = "balanced";
        RealtimeContext ctx(o);
        EXPECT_TRUE(ctx.usingNullDevice());
        EXPECT_EQ(ctx.bufferFrames(), 512);
        auto src = ctx.make<ConstantSourceNode>(0.5f);
        src->connect(ctx.destination());
        const double t = ctx.currentTime() + 0.05;
        src->start(t);
        src->stop(t + 0.05);
        bool ended = false;
        src->onended = [&] { ended = true; };
        for (int i = 0; i < 60 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ctx.pump();
        }
        EXPECT_TRUE(ended);
        ctx.close();
        EXPECT_TRUE(ctx.captureError().empty());
    }
    auto wav = readAudioFile(path.string());
    ASSERT_TRUE(wav.ok()) << wav.error();
    const AudioBuffer& b = wav.value();
    EXPECT_EQ(b.numberOfChannels(), 2);
    int64_t on = 0;
    for (int64_t i = 0; i < b.length(); ++i)
        if (b.channel(1)[i] == 0.5f) ++on;
    EXPECT_EQ(on, 2400); // exactly 50 ms at 48 kHz
    std::filesystem::remove(path);
}

TEST(RealtimeContext, LatencyChoicesPickBufferSizes) {
    EXPECT_EQ(bufferFramesForLatency("interactive"), 256);
    EXPECT_EQ(bufferFramesForLatency("balanced"), 512);
    EXPECT_EQ(bufferFramesForLatency("playback"), 2048);
    EXPECT_EQ(bufferFramesForLatency("nonsense"), 256);
}

TEST(RealtimeContext, MeasuresRenderLoadOfTheNullDevice) {
    RealtimeOptions o;
    o.forceNullDevice = true;
    RealtimeContext ctx(o);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const LoadFigures f = ctx.renderLoad().take();
    ctx.close();
    EXPECT_GT(f.blocks, 5); // 256-frame buffers at 48 kHz: about 22 in 120 ms
    EXPECT_GT(f.average, 0);
    EXPECT_LT(f.average, 1); // an idle graph renders far faster than real time
    EXPECT_GE(f.peak, f.average);
    EXPECT_EQ(ctx.renderLoad().take().blocks, 0) << "take() starts a fresh period";
}

} // namespace realtime_test
} // namespace sv

namespace sv {
namespace realtime_test {

// More edits than the queue holds, posted while the context is suspended, must not block the
// control thread; once resumed they have all landed, in order (one edge is left).
TEST(RealtimeContext, ASuspendedContextNeverBlocksTheControlThread) {
    const auto path = std::filesystem::temp_directory_path() / "sv_suspended_test.wav";
    {
        RealtimeOptions o;
        o.forceNullDevice = true;
        o.captureFile = path.string();
        RealtimeContext ctx(o);
        auto src = ctx.make<ConstantSourceNode>(0.25f);
        auto gain = ctx.make<GainNode>();
        gain->connect(ctx.destination());
        src->start(0);
        ctx.suspend();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the device sees the suspend
        auto edits = std::async(std::launch::async, [&] {
            for (int i = 0; i < 40000; ++i) {
                src->connect(*gain);
                src->disconnect(*gain);
            }
            src->connect(*gain);
        });
        const bool done = edits.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        ctx.resume(); // lets a blocked control thread go, so a failure ends instead of hanging
        edits.wait();
        EXPECT_TRUE(done) << "posting edits to a suspended context blocked";
        const int64_t resumedAt = ctx.currentFrame();
        for (int i = 0; i < 100 && ctx.currentFrame() < resumedAt + 4800; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ctx.pump();
        }
        ctx.close();
    }
    auto wav = readAudioFile(path.string());
    ASSERT_TRUE(wav.ok()) << wav.error();
    const AudioBuffer& b = wav.value();
    ASSERT_GT(b.length(), 2400);
    EXPECT_FLOAT_EQ(b.channel(0)[b.length() - 1], 0.25f);
    std::filesystem::remove(path);
}

} // namespace realtime_test
} // namespace sv
