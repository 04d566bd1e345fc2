// Offline renders of scenes: chunked scheduling sounds like playing the same steps in one go,
// step times are followed across chunks, and the limits, progress and cancel behave.
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/compose/scene_export.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace render_test {

HpState loopState() {
    HpState hp = normalizeHp(Json::object());
    hp.bpm = 120;
    hp.prog.resize(1);
    hp.bassline = {{0, 4, 45}, {8, 4, 45}};
    hp.melody = {{0, 2, 69}, {4, 2, 72}};
    hp.inst = {{"chords", "f:Keys"}, {"bass", "f:Bass"}, {"melody", "f:Keys"}, {"counter", "f:Keys"}};
    return hp;
}

double rmsBetween(const AudioBuffer& b, double from, double to) {
    double s = 0;
    const auto a = int64_t(from * b.sampleRate()), z = int64_t(to * b.sampleRate());
    for (int64_t i = a; i < z; ++i)
        s += double(b.channel(0)[i]) * b.channel(0)[i];
    return std::sqrt(s / double(z - a));
}

TEST(RenderWav, ChunkedRenderMatchesPlayingTheStepsInOneGo) {
    const HpState hp = loopState();
    auto job = exportJob("loop", hp, Song{}, 1);
    ASSERT_TRUE(job.ok());
    Drums d1(11), d2(11);
    RenderRequest req = wavRequest(*job, 1, defaultMix(), d1, instPatchResolver(nullptr, "f:Keys", Patch{}));
    req.seed = 5;
    const RenderWavResult r = renderWav(req);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.buf.length(), int64_t(std::ceil((2 + 3) * 44100.0)));
    EXPECT_EQ(r.data.size(), 44 + 4 * size_t(r.buf.length()));
    EXPECT_EQ(r.nonFinite, 0);
    EXPECT_EQ(r.chunks, 5);

    // The reference: the same target, every step scheduled before one render.
    OfflineContext ctx(2, r.buf.length(), 44100);
    Rng rng(5);
    ExportTarget t = buildExportTarget(ctx, defaultMix(), req.patchFor, rng);
    PlayEmitter out(d2, t.drums, t.mixer, req.mix, *t.parts);
    for (size_t k = 0; k < job->plan.times.size(); ++k)
        job->playStep(int64_t(k), job->plan.times[k] + RENDER_LATE, job->plan.stepDur, out);
    EXPECT_GT(out.drums, 10);
    EXPECT_GT(out.notes, 10);
    const AudioBuffer ref = ctx.render();
    double maxDiff = 0, peak = 0;
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < ref.length(); ++i) {
            ASSERT_TRUE(std::isfinite(r.buf.channel(c)[i]));
            maxDiff = std::max(maxDiff, double(std::fabs(r.buf.channel(c)[i] - ref.channel(c)[i])));
            peak = std::max(peak, double(std::fabs(ref.channel(c)[i])));
        }
    EXPECT_GT(peak, 0.05);
    EXPECT_NEAR(r.peak, peak, 1e-6);
    EXPECT_LT(maxDiff, 1e-4 * peak); // the chunking is inaudible
    // Sound while the loop plays, near silence at the end of the tail.
    EXPECT_GT(rmsBetween(r.buf, 0.05, 2), 0.01);
    EXPECT_LT(rmsBetween(r.buf, 4.8, 5), 0.01 * rmsBetween(r.buf, 0.05, 2));
}

// A hit scheduled through the render lands at its own time plus RENDER_LATE, in any chunk.
TEST(RenderWav, FollowsStepTimesAcrossChunksAndTempoChanges) {
    Drums drums(3);
    RenderRequest req;
    // Two steps at 120 BPM, then the tempo halves: step 2 comes 0.25 s after step 1.
    req.times = {0, 0.125, 0.375, 2.94};
    req.durs = {0.125, 0.25, 0.25, 0.25};
    req.musicSeconds = 3.2;
    req.drums = &drums;
    std::vector<double> played;
    req.playStep = [&](int64_t, double t, double dur, SceneEmitter& out) {
        played.push_back(t);
        out.drum("kick", t, 1, dur);
    };
    const RenderWavResult r = renderWav(req);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(played.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(played[i], req.times[i] + RENDER_LATE);
    const auto onset = [&](double from) {
        for (auto i = int64_t(from * 44100); i < r.buf.length(); ++i)
            if (std::fabs(r.buf.channel(0)[i]) > 0.01) return double(i) / 44100;
        return -1.0;
    };
    // The master chain's compressor and limiter each delay everything by their look-ahead.
    const double late = 2 * DynamicsCompressorNode::LOOKAHEAD;
    EXPECT_NEAR(onset(0), 0.05 + late, 0.001);
    EXPECT_NEAR(onset(2.9), 2.99 + late, 0.001); // scheduled in chunk 2, sounding in chunk 2
    EXPECT_LT(rmsBetween(r.buf, 2.6, 2.98), rmsBetween(r.buf, 2.99, 3.2));
}

TEST(RenderWav, LimitsProgressCancelAndOversampling) {
    Drums drums;
    RenderRequest req;
    req.drums = &drums;
    req.playStep = [](int64_t, double, double, SceneEmitter&) {};
    req.musicSeconds = 477.5;
    auto r = renderWav(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "too_long");
    EXPECT_EQ(r.message, "Longer than 8 minutes");
    EXPECT_EQ(wavResultMessage(r, "x.wav", 0), "Audio export is limited to 8 minutes.");

    req.musicSeconds = 6;
    std::vector<double> progress;
    req.progress = [&](double f) { progress.push_back(f); };
    r = renderWav(req);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(progress, (std::vector<double>{0, 4.0 / 9, 8.0 / 9, 1}));

    std::atomic<bool> cancel{false};
    req.cancel = &cancel;
    req.progress = [&](double f) {
        if (f > 0.3) cancel = true;
    };
    r = renderWav(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "cancelled");

    req.cancel = nullptr;
    req.progress = nullptr;
    req.musicSeconds = 0.5;
    req.oversample = 2;
    r = renderWav(req);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.renderRate, 88200);
    EXPECT_EQ(r.buf.sampleRate(), 44100);
    EXPECT_EQ(r.buf.length(), int64_t(std::ceil(3.5 * 88200)) / 2);
}

TEST(SceneExport, LoopAndSongJobs) {
    HpState hp = normalizeHp(Json::object());
    auto none = exportJob("song", hp, Song{}, 4);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Add sections to the song first.");
    auto loop = exportJob("loop", hp, Song{}, 4);
    ASSERT_TRUE(loop.ok());
    EXPECT_EQ(loop->plan.times.size(), 4u * 4 * 16);
    EXPECT_EQ(loop->fileBase, "sonorvale-A-122bpm");
    const MidiExport m = exportMidi(*loop);
    EXPECT_EQ(m.fileName, "sonorvale-A-122bpm-loop.mid");
    EXPECT_GT(m.events, 100u);
    EXPECT_EQ(
        midiSavedMessage("f.mid", 3),
        "Saved f.mid (3 notes; tracks: chords ch1, melody ch2, counter ch3, bass ch4, vocal ch5 with lyrics, "
        "drums ch10).");
    // An empty progression exports one bar per loop.
    hp.prog.clear();
    EXPECT_EQ(exportJob("loop", hp, Song{}, 1)->plan.times.size(), 16u);
    // A sung line of 6 bars over 4 chords: 8 bars per loop, unless the vocal layer is off.
    hp = normalizeHp(Json::object());
    hp.vbars = 6;
    hp.vocal = {{0, 2, 64, std::nullopt, "la", ""}};
    EXPECT_EQ(exportJob("loop", hp, Song{}, 1)->plan.times.size(), 8u * 16);
    hp.layers["vocal"] = false;
    EXPECT_EQ(exportJob("loop", hp, Song{}, 1)->plan.times.size(), 4u * 16);
    Rng rng(1);
    Song song;
    songFromTemplate(song, "Short loop song (1 min)", hp, rng);
    auto s = exportJob("song", hp, song, 1);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->plan.times.size(), 32u * 16);
    EXPECT_EQ(wavFileName(*s), "sonorvale-A-122bpm-song.wav");
}

} // namespace render_test
} // namespace sv
