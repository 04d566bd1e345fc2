// Measuring real patches: one note rendered by the program's own synth on an offline context.
#include "core/audio/level/note_render.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/util/manual_loop.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace note_render_test {

TEST(NormNoteRender, RendersOneNoteOfThePatchAndMeasuresIt) {
    // Registers the processors that the note render builds its graph from, so it is called before
    // rendering.
    registerDspProcessors();
    Rng rng(3);
    const Patch p = INIT_PATCH;
    const RenderResult r = renderNormNote(p, 60, rng);
    EXPECT_EQ(r.buffer.numberOfChannels(), 2);
    EXPECT_EQ(r.buffer.sampleRate(), NORM_RENDER_RATE);
    // The length covers the note plus NORM_TAIL, rounded up to whole samples.
    EXPECT_EQ(r.buffer.length(), int64_t(std::ceil((noteDuration(p) + NORM_TAIL) * NORM_RENDER_RATE)));
    ASSERT_TRUE(std::isfinite(r.momMax));
    EXPECT_GT(r.momMax, -40);
    EXPECT_LT(r.momMax, 0);
    EXPECT_GT(r.peak, 0);
    // Nothing before the note starts.
    for (int i = 0; i < int(0.019 * NORM_RENDER_RATE); ++i)
        ASSERT_EQ(r.buffer.channel(0)[i], 0.0f) << i;
}

TEST(NormNoteRender, HalvingTheOscillatorLevelMeasuresSixDecibelsLess) {
    registerDspProcessors();
    Patch loud = INIT_PATCH;
    Patch soft = loud;
    // Halving every oscillator level should lower the loudness by 20·log10(2), about 6.02 dB,
    // within 0.5 dB.
    for (auto& o : soft.osc)
        o.level /= 2;
    NormMeasurer m([](const Patch& p, int note, Rng& rng) { return renderNormNote(p, note, rng); });
    const double a = m.normMeasure(loud, 60);
    const double b = m.normMeasure(soft, 60);
    ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
    EXPECT_NEAR(a - b, 20 * std::log10(2.0), 0.5); // the default patch's chain is close to linear
    // Both measurements are steady, so two renders each make four in total.
    EXPECT_EQ(m.renders(), 4);                     // steady notes: two renders each
}

TEST(NormNoteRender, QueuedRendersMeasureTheSameOffTheControlThread) {
    registerDspProcessors();
    ManualLoop loop;
    // The queue runs on the manual loop. Right after measure, both first renders are running.
    RenderQueue queue(loop);
    NormMeasurer queued(queuedNormRenderer(queue));
    NormMeasurer direct([](const Patch& p, int note, Rng& rng) { return renderNormNote(p, note, rng); });
    std::optional<double> got;
    queued.measure(INIT_PATCH, 60, [&](double l) { got = l; });
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(queue.running(), 2);
    // Each pass advances the loop 5 ms and sleeps 1 ms, so renders on other threads can finish.
    // The wait gives up after 2000 passes, and the result must match a direct measurement within
    // 0.01 dB.
    for (int i = 0; i < 2000 && !got; ++i) {
        loop.advance(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(*got, direct.normMeasure(INIT_PATCH, 60), 0.01);
}

} // namespace note_render_test
} // namespace sv
