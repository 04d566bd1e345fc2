// The Producer Helper's default loop, rendered offline part by part with the default instruments
// and the mixer at its defaults: drums, chords, bass and melody sit at sensible relative levels.
#include "core/compose/helper/hp_melody.hpp"
#include "core/compose/scene_export.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace sv {
namespace {

// RMS in dB over the music (both channels), of one part played alone.
double partLevelDb(const HpState& hp, const std::string& part) {
    const int64_t steps = 16 * 4 * 2;
    const StepPlan plan = simulateSteps(steps, hp.bpm, hp.swing);
    auto scene = std::make_shared<const Scene>(hpScene(hp));
    const SceneDefaults def = hpDefaults(hp);
    Drums drums(9);
    RenderRequest req;
    req.times = plan.times;
    req.durs.assign(req.times.size(), plan.stepDur);
    req.musicSeconds = double(steps) * plan.stepDur;
    req.playStep = [scene, def, part](int64_t k, double t, double d, SceneEmitter& out) {
        PlayOptions o;
        o.solo = part;
        playScene(*scene, k, t, d, o, def, out);
    };
    req.drums = &drums;
    req.patchFor = instPatchResolver(nullptr, "f:Keys", Patch{});
    req.seed = 3;
    const RenderWavResult r = renderWav(req);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.nonFinite, 0);
    double s = 0;
    const auto n = int64_t(req.musicSeconds * r.buf.sampleRate());
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < n; ++i)
            s += double(r.buf.channel(c)[i]) * r.buf.channel(c)[i];
    return 10 * std::log10(s / double(2 * n) + 1e-20);
}

TEST(HelperBalance, DefaultPartsSitTogetherAtTheDefaultMix) {
    HpState hp = normalizeHp(Json::object());
    Rng rng(4);
    hp.melody = genMelody(hp, rng);
    // A plain root line stands in for the generated bass so its instrument is measured too.
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            hp.bassline.push_back({double(bar * 16 + beat * 4 + 2), 2, 33 + hp.prog[size_t(bar)].rootPc % 12});
    std::map<std::string, double> db;
    for (const char* part : {"drums", "chords", "bass", "melody"}) {
        db[part] = partLevelDb(hp, part);
        std::printf("%-7s %6.1f dB RMS\n", part, db[part]);
    }
    // No part is lost under another, and none drowns the rest: all within 10 dB of the drums, and
    // the melody carries over the chords that accompany it.
    for (const char* part : {"chords", "bass", "melody"}) {
        EXPECT_GT(db[part], db["drums"] - 10) << part;
        EXPECT_LT(db[part], db["drums"] + 4) << part;
    }
    EXPECT_GT(db["melody"], db["chords"] - 3);
}

} // namespace
} // namespace sv
