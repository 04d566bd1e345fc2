// Measuring a patch's loudness: the 2-then-4 renders rule, the power average, invalid renders and
// the cache of 40.
#include "core/audio/level/norm_measure.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/util/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace sv {
namespace norm_measure_test {

// A render that gives no usable level.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Negative infinity is what a silent render gives.
constexpr double INF = std::numeric_limits<double>::infinity();

// Answers the scripted momentary maxima in turn, and records the notes asked for.
struct ScriptedRenderer {
    std::vector<double> values;
    size_t next = 0;
    std::vector<int> notes{};
    PatchRenderer fn() {
        return [this](const Patch&, int note, Rng&) {
            notes.push_back(note);
            RenderResult r;
            // Values cycle through the script by index modulo its size. So a one-value script
            // answers the same level on every render.
            r.momMax = values.at(next++ % values.size());
            return r;
        };
    }
};

TEST(NormMeasure, TwoRendersThenFourMoreWhenTheyDisagree) {
    struct Case {
        const char* name;
        std::vector<double> script;
        int renders;
        double expected; // NaN when the answer must not be a number
    };
    // The power average of -20, -16 and four renders of -19 dB: each level becomes 10^(dB/10), the
    // six powers are averaged, and the mean is turned back into dB.
    const double avg6 =
        10 * std::log10((std::pow(10, -2.0) + std::pow(10, -1.6) + 4 * std::pow(10, -1.9)) / 6);
    // -20 and -21.5 are within 1.5 dB, so two renders suffice. -20 and -16 are 4 dB apart, so four
    // more follow. An invalid or silent value in the first pair fails the measurement without more
    // renders. Invalid values among the later four are dropped, leaving four finite values to
    // average.
    const Case cases[] = {
        {"steady", {-20, -20}, 2, -20},
        {"within 1.5 dB: power average of two",
         {-20, -21.5},
         2,
         10 * std::log10((std::pow(10, -2.0) + std::pow(10, -2.15)) / 2)},
        {"spread: four more", {-20, -16, -19, -19, -19, -19}, 6, avg6},
        {"invalid first render", {NaN, -20}, 2, NaN},
        {"silent second render", {-20, -INF}, 2, NaN},
        {"invalid later renders are left out",
         {-20, -10, NaN, -10, NaN, -20},
         6,
         10 * std::log10((2 * std::pow(10, -2.0) + 2 * std::pow(10, -1.0)) / 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRenderer r{c.script};
        NormMeasurer m(r.fn());
        const double l = m.normMeasure(Patch{}, 60);
        EXPECT_EQ(m.renders(), c.renders);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(l));
            EXPECT_EQ(m.cache().size(), 0u); // a failed measurement is tried again next time
        } else {
            EXPECT_NEAR(l, c.expected, 1e-9);
            EXPECT_EQ(m.cache().size(), 1u);
        }
    }
}

TEST(NormMeasure, CachedByPatchWithoutPrivateFieldsAndByNote) {
    // Both renders answer -18, and their power average is -18.
    ScriptedRenderer r{{-18}};
    NormMeasurer m(r.fn());
    Patch p;
    EXPECT_DOUBLE_EQ(m.normMeasure(p, 60), -18);
    EXPECT_EQ(m.renders(), 2);

    Patch tagged = p;
    // Fields whose names start with an underscore do not change normKey, so the tagged patch
    // reuses the cached entry.
    tagged.extra = Json{{"_name", "My pad"}, {"_seen", 3}};
    tagged.osc[0].extra = Json{{"_ui", true}};
    EXPECT_DOUBLE_EQ(m.normMeasure(tagged, 60), -18);
    EXPECT_EQ(m.renders(), 2); // same sound, same entry

    EXPECT_EQ(normKey(toJson(p), 60), normKey(toJson(tagged), 60));
    // The note is part of the key, and so is a sound change such as trim.
    EXPECT_NE(normKey(toJson(p), 60), normKey(toJson(p), 57));
    Patch other = p;
    other.trim = 3;
    EXPECT_NE(normKey(toJson(p), 60), normKey(toJson(other), 60));

    // A new note is a new key, which costs two more renders.
    m.normMeasure(p, 57);
    EXPECT_EQ(m.renders(), 4);
    EXPECT_EQ(r.notes.back(), 57);

    // The randomiser's own measurement is used as it stands.
    m.remember(other, 60, -31);
    EXPECT_DOUBLE_EQ(m.normMeasure(other, 60), -31);
    EXPECT_EQ(m.renders(), 4);
}

TEST(NormMeasure, RendersThatAnswerLaterAreCountedWhenAllAreIn) {
    std::vector<std::function<void(RenderResult)>> pending;
    // Render completions are held until the test answers them, out of order if it wants.
    NormMeasurer m(AsyncPatchRenderer([&](const Patch&, int, Rng&, std::function<void(RenderResult)> done) {
        pending.push_back(std::move(done));
    }));
    std::vector<double> answers;
    m.measure(Patch{}, 60, [&](double l) { answers.push_back(l); });
    ASSERT_EQ(pending.size(), 2u);
    auto answer = [&](size_t i, double v) {
        RenderResult r;
        r.momMax = v;
        pending.at(i)(r);
    };
    // Answering the second render first produces nothing. The decision to render four more waits
    // until both of the first pair are in.
    answer(1, -10);
    EXPECT_TRUE(answers.empty());
    answer(0, -20); // 10 dB apart: four more
    ASSERT_EQ(pending.size(), 6u);
    for (size_t i = 2; i < 6; ++i)
        answer(i, -15);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NEAR(answers[0], powerAverageDb({-20, -10, -15, -15, -15, -15}), 1e-12);
    // Now cached: answered at once.
    m.measure(Patch{}, 60, [&](double l) { answers.push_back(l); });
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(pending.size(), 6u);
}

// The cache holds 40 entries and evicts in insertion order. Updating k0 does not refresh its
// place, so adding k40 evicts k0, and k41 then evicts k1.
TEST(NormMeasure, CacheKeepsFortyAndTheOldestLeavesFirst) {
    NormCache c;
    for (int i = 0; i < 40; ++i)
        c.put("k" + std::to_string(i), i);
    EXPECT_EQ(c.size(), 40u);
    c.put("k0", -1); // an update keeps its age
    c.put("k40", 40);
    EXPECT_EQ(c.size(), 40u);
    EXPECT_EQ(c.find("k0"), nullptr);
    ASSERT_NE(c.find("k1"), nullptr);
    ASSERT_NE(c.find("k40"), nullptr);
    EXPECT_EQ(*c.find("k40"), 40);
    c.put("k41", 41);
    EXPECT_EQ(c.find("k1"), nullptr);
    EXPECT_NE(c.find("k2"), nullptr);
}

TEST(NormMeasure, RenderedBufferGivesMomentaryMaximumAndPeak) {
    const double sr = NORM_RENDER_RATE;
    AudioBuffer silent(2, int64_t(sr), sr);
    const RenderResult s = renderResultOf(silent);
    // All-zero samples give a momentary maximum of -inf and a peak of 0.
    EXPECT_EQ(s.momMax, -INF);
    EXPECT_EQ(s.peak, 0);

    AudioBuffer tone(2, int64_t(sr), sr);
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < tone.length(); ++i)
            tone.channel(c)[i] = float(0.5 * std::sin(2 * M_PI * 997 * double(i) / sr));
    const RenderResult t = renderResultOf(tone);
    // A stereo 997 Hz sine reads its peak level: the -0.691 offset and the K-weighting cancel.
    EXPECT_NEAR(t.momMax, 20 * std::log10(0.5), 0.1);
    EXPECT_NEAR(t.peak, 0.5, 1e-3);

    // A single NaN sample makes both the loudness and the peak NaN.
    tone.channel(1)[1000] = float(NaN);
    const RenderResult bad = renderResultOf(tone);
    EXPECT_TRUE(std::isnan(bad.momMax));
    EXPECT_TRUE(std::isnan(bad.peak));
}

TEST(NormMeasure, NoteLastsFromTheEnvelopeWithinOneToThreeSeconds) {
    struct Case {
        double a, d, dur;
    };
    // The durations stay within 1 to 3 s: {0, 0} lands on the lower bound and {2, 1} on the upper.
    for (Case c : {Case{0.01, 0.25, 1.06}, Case{0, 0, 1}, Case{2, 1, 3}, Case{0.5, 1, 2.0}}) {
        Patch p;
        p.aenv.a = c.a;
        p.aenv.d = c.d;
        EXPECT_NEAR(noteDuration(p), c.dur, 1e-12) << c.a << " " << c.d;
    }
}

TEST(NormMeasure, PowerAverageIgnoresWhatIsNotFinite) {
    // NaN and infinite values are dropped before averaging. If none remain, the result is NaN.
    EXPECT_NEAR(powerAverageDb({-10, -20}), 10 * std::log10((0.1 + 0.01) / 2), 1e-12);
    EXPECT_DOUBLE_EQ(powerAverageDb({-12, NaN, INF}), -12);
    EXPECT_TRUE(std::isnan(powerAverageDb({NaN, -INF})));
}

} // namespace norm_measure_test
} // namespace sv
