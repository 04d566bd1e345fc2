// The Producer Helper's default loop, rendered offline part by part with the default instruments
// and the mixer at its defaults: the loudness of drums, chords, bass and melody relative to each other.
#include "core/audio/processors/loudness.hpp"
#include "core/compose/helper/hp_melody.hpp"
#include "core/compose/scene_export.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace sv {
namespace helper_balance_test {

// Integrated loudness (LUFS) of the music of one part played alone.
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
    const auto n = int64_t(req.musicSeconds * r.buf.sampleRate());
    std::vector<std::vector<float>> ch(2);
    for (int c = 0; c < 2; ++c)
        ch[size_t(c)].assign(r.buf.channel(c), r.buf.channel(c) + n);
    return measureLoudness(ch, r.buf.sampleRate()).I;
}

TEST(HelperBalance, DefaultPartsSitTogetherAtTheDefaultMix) {
    HpState hp = normalizeHp(Json::object());
    Rng rng(4);
    hp.melody = genMelody(hp, rng);
    // A plain root line stands in for the generated bass so its instrument is measured too.
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            hp.bassline.push_back(
                {double(bar * 16 + beat * 4 + 2), 2, 33 + hp.prog[size_t(bar)].rootPc % 12});
    std::map<std::string, double> db;
    for (const char* part : {"drums", "chords", "bass", "melody"}) {
        db[part] = partLevelDb(hp, part);
        std::printf("%-7s %6.1f LUFS\n", part, db[part]);
    }
    // No part is lost or drowns the rest. The drums lead by about 4.5 LU over chords and melody
    // (before the drums channel's input trim it was 10); the bass, whose low notes K-weighting
    // discounts, measures about 10 under the drums.
    for (const char* part : {"chords", "melody"}) {
        EXPECT_GT(db[part], db["drums"] - 7) << part;
        EXPECT_LT(db[part], db["drums"] + 1) << part;
    }
    EXPECT_GT(db["bass"], db["drums"] - 12);
    EXPECT_LT(db["bass"], db["drums"] + 1);
    EXPECT_GT(db["melody"], db["chords"] - 2); // the lead is not buried under its accompaniment
}

} // namespace helper_balance_test
} // namespace sv
