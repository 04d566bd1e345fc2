// Offline renders of the six-operator FM-matrix oscillator: silent modulators, fixed frequencies,
// linear and through-zero FM, feedback, ending, keyboard scaling and patch glides.
#include "core/audio/processors/fm_matrix.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace proc_fmx_test {

using test::ParamValues;
constexpr double SR = 48000;

// Row is the operator being modulated and column the one modulating it, so {0, 1, 1.0} routes
// operator 2 into operator 1 and a diagonal entry is self-feedback. Unset cells stay 0, and a
// repeated cell keeps its last value.
Json matrix(std::initializer_list<std::tuple<int, int, double>> entries) {
    Json m = Json::array();
    for (int r = 0; r < 6; ++r)
        m.push_back(Json::array({0, 0, 0, 0, 0, 0}));
    for (auto [r, c, v] : entries)
        m[r][c] = v;
    return m;
}

// The patch is taken by value, so the seed of 5 written here leaves the caller's Json untouched
// while every oscillator made from an equal patch gets the same seed.
FmxOsc make(Json patch) {
    FmxOsc f;
    patch["seed"] = 5;
    f.prepare(SR, FmxOsc::Options::fromJson(patch));
    return f;
}

// With the default offAt of -1 the gate stays open for the whole render; otherwise it closes from
// offAt to the end, e.g. gate(5, 3) gives 1, 1, 1, 0, 0.
std::vector<float> gate(int frames, int offAt = -1) {
    std::vector<float> g(frames, 1.0f);
    if (offAt >= 0)
        for (int i = offAt; i < frames; ++i)
            g[i] = 0;
    return g;
}

ParamValues params(int frames, double f, int offAt = -1) {
    return ParamValues::defaults<FmxOsc>().set(FmxOsc::FREQUENCY, f).curve(FmxOsc::GATE, gate(frames, offAt));
}

// The default window starts at 4800 frames, 0.1 s in, past the onset, and spans 16384 frames,
// about 0.34 s.
double amp(const std::vector<float>& x, double f, int from = 4800, int len = 16384) {
    return test::amplitudeAt(x, f, SR, from, len);
}

// The two oscillators differ only by the matrix entry routing the level-0 operator into operator
// 1. Energy moving from 440 Hz to 880 Hz in the second shows that it modulates without sounding.
TEST(ProcFmx, LevelZeroOperatorIsSilentButStillModulates) {
    const int n = 24000;
    const Json ops = Json::array({{{"l", 0.5}}, {{"l", 0}}});
    FmxOsc plain = make({{"ops", ops}, {"hq", false}});
    FmxOsc modulated = make({{"ops", ops}, {"m", matrix({{0, 1, 1.0}})}, {"hq", false}});
    const auto a = test::render(plain, n, params(n, 440).set(FmxOsc::INDEX, 1.5)).out[0];
    const auto b = test::render(modulated, n, params(n, 440).set(FmxOsc::INDEX, 1.5)).out[0];
    EXPECT_NEAR(amp(a, 440), 0.5, 0.01);
    EXPECT_LT(amp(a, 880), 1e-3); // the level-0 operator adds nothing of its own
    EXPECT_GT(amp(b, 880), 0.1);  // but its modulation makes sidebands
    EXPECT_LT(amp(b, 440), 0.45);
}

// With a fixed frequency of 1000 Hz, the ratio of 3 must not act on the note either; a line at
// three times the note would show that it did.
TEST(ProcFmx, FixedFrequencyIgnoresTheNoteAndTheWarp) {
    for (auto [note, warp] : {std::pair{220.0, 1.0}, {440.0, 2.0}, {97.0, 0.5}}) {
        const int n = 24000;
        FmxOsc f = make({{"ops", Json::array({{{"l", 0.5}, {"fx", 1000}, {"r", 3}}})}});
        const auto x = test::render(f, n, params(n, note).set(FmxOsc::WARP, warp)).out[0];
        EXPECT_NEAR(amp(x, 1000), 0.5, 0.01) << note;
        EXPECT_LT(amp(x, note * 3), 1e-3) << note;
    }
}

TEST(ProcFmx, LinearFmHoldsAtZeroWhereThroughZeroRunsBackwards) {
    // Operator 2 is a 5 Hz square at level 0: index 2 pushes operator 1 to 3 x 440 Hz for the
    // first 0.1 s and to -440 Hz for the next.
    const int n = 24000;
    // Indexed by the mode number, 1 for linear and 2 for through-zero.
    std::vector<float> out[3];
    for (int mode : {1, 2}) {
        FmxOsc f = make({{"ops", Json::array({{{"l", 0.5}}, {{"l", 0}, {"w", 3}, {"fx", 5}}})},
                         {"m", matrix({{0, 1, 1.0}})},
                         {"mode", mode},
                         {"hq", false}});
        out[mode] = test::render(f, n, params(n, 440).set(FmxOsc::INDEX, 2)).out[0];
    }
    // Frames 1200 to 4080 lie inside the square's first 0.1 s (4800 frames), where both modes run
    // at 1320 Hz.
    for (int mode : {1, 2})
        EXPECT_NEAR(amp(out[mode], 1320, 1200, 2880), 0.5, 0.03) << mode;
    // Frames 6240 to 9120 lie inside the second half-period, 4800 to 9600, where the pushed
    // frequency is -440 Hz.
    EXPECT_LT(amp(out[1], 440, 6240, 2880), 0.01);        // frozen at 0 Hz (the DC is blocked)
    EXPECT_NEAR(amp(out[2], 440, 6240, 2880), 0.5, 0.03); // running backwards at 440 Hz
}

TEST(ProcFmx, FeedbackTurnsSineToSawThenNoiseAndStaysBounded) {
    const int n = 24000;
    for (double index : {0.0, 1.0, 8.0, 64.0}) {
        // Both operators feed back on themselves and operator 2 also modulates operator 1, swept
        // from no modulation to index 64.
        FmxOsc f = make({{"ops", Json::array({{{"l", 1}}, {{"l", 1}, {"r", 2}}})},
                         {"m", matrix({{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, 1.0}})}});
        const auto x = test::render(f, n, params(n, 220).set(FmxOsc::INDEX, index)).out[0];
        double peak = 0;
        for (float v : x) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, double(std::abs(v)));
        }
        EXPECT_LE(peak, 1.0) << index; // the soft limit tops out at 0.8 + 0.2
        // A lower bound so a bounded but collapsed output would also fail.
        EXPECT_GT(peak, 0.3) << index;
    }
    // Moderate self-feedback of one operator adds the harmonics of a saw.
    FmxOsc saw = make({{"ops", Json::array({{{"l", 0.5}}})}, {"m", matrix({{0, 0, 1.0}})}});
    const auto x = test::render(saw, n, params(n, 220).set(FmxOsc::INDEX, 1)).out[0];
    EXPECT_GT(amp(x, 440), 0.15 * amp(x, 220));
    EXPECT_GT(amp(x, 660), 0.05 * amp(x, 220));
}

TEST(ProcFmx, EndsShortlyAfterItsOperatorsFallSilent) {
    const int off = 20 * QUANTUM, n = 96000;
    FmxOsc f = make({{"ops", Json::array({{{"l", 0.5}, {"rl", 0.05}}})}});
    const auto r = test::render(f, n, params(n, 440, off));
    // Release to 1e-5 with time constant rl / 4 (about 0.144 s), then 0.05 s of silence.
    const double endS = r.endedAtBlock * QUANTUM / SR - off / SR;
    EXPECT_GT(endS, 0.18);
    EXPECT_LT(endS, 0.22);

    // Before its gate ever opens it waits, however long.
    FmxOsc waiting = make({{"ops", Json::array({{{"l", 0.5}}})}});
    // Default parameters carry no gate curve, and the oscillator never ends over a whole second.
    EXPECT_EQ(test::render(waiting, 48000, ParamValues::defaults<FmxOsc>()).endedAtBlock, -1);
}

TEST(ProcFmx, DxEnvelopeHoldsItsLastLevelOrGoesIdle) {
    // The fourth envelope level in dB: at -20 the operator holds 0.5 × 10^(-20/20) = 0.05 after
    // release and never ends; at -96 it falls idle, and the -95 test below splits the two.
    for (double l4 : {-20.0, -96.0}) {
        const int off = 20 * QUANTUM, n = 96000;
        FmxOsc f = make(
            {{"ops", Json::array({{{"l", 0.5},
                                   {"eg", {{"L", {0, -6, -12, l4}}, {"T", {0.01, 0.05, 0.05, 0.05}}}}}})}});
        const auto r = test::render(f, n, params(n, 440, off));
        if (l4 > -95) {
            EXPECT_EQ(r.endedAtBlock, -1);
            EXPECT_NEAR(amp(r.out[0], 440, 48000, 16384), 0.5 * std::pow(10, -20.0 / 20), 0.005);
        } else {
            EXPECT_GT(r.endedAtBlock, 0);
        }
    }
}

TEST(ProcFmx, KeyboardScalingChangesLevelByItsCurve) {
    struct Case {
        Json ks;
        double note, db;
    } cases[] = {
        {{{"bp", 60}, {"ld", 99}, {"lc", 0}}, 48, -24},
        {{{"bp", 60}, {"ld", 99}, {"lc", 1}}, 48, -6 * (std::exp2(1.4) - 1)},
        {{{"bp", 60}, {"rd", 99}, {"rc", 3}}, 72, 24},
        {{{"bp", 60}, {"ld", 99}, {"lc", 0}}, 72, 0}, // the left depth does not reach above
    };
    for (const Case& c : cases) {
        // Note to frequency, e.g. note 48 gives 440 × 2^(-21/12) ≈ 130.8 Hz.
        const double f0 = 440 * std::exp2((c.note - 69) / 12);
        const int n = 24000;
        // Level 0.03 keeps even the +24 dB case, about 0.48, well under full scale.
        FmxOsc plain = make({{"ops", Json::array({{{"l", 0.03}}})}});
        FmxOsc scaled = make({{"ops", Json::array({{{"l", 0.03}, {"ks", c.ks}}})}});
        const double a = amp(test::render(plain, n, params(n, f0)).out[0], f0);
        const double b = amp(test::render(scaled, n, params(n, f0)).out[0], f0);
        // Taking the ratio of scaled to plain at the same note cancels the operator level, leaving
        // only the scaling.
        EXPECT_NEAR(test::db(b / a), c.db, 0.1) << c.note;
    }
}

TEST(ProcFmx, LoadWithGlideTravelsAndWithoutJumps) {
    const int n = 4800;
    for (bool glide : {false, true}) {
        FmxOsc f = make({{"ops", Json::array({{{"l", 0.2}}})}, {"hq", false}});
        test::render(f, n, params(n, 440));
        auto msg =
            FmxOsc::parsePayload({{"ops", Json::array({{{"l", 0.6}}})}, {"glide", glide}, {"hq", false}});
        ASSERT_TRUE(msg);
        // takePayload receives the released parsed patch and returns a pointer that the test
        // deletes.
        delete f.takePayload(msg.release());
        const auto x = test::render(f, 9600, params(9600, 440)).out[0];
        // The first 512 frames show whether the level jumps straight to 0.6 or is still travelling
        // up from 0.2.
        const double early = amp(x, 440, 0, 512), late = amp(x, 440, 4800, 4096);
        EXPECT_NEAR(late, 0.6, 0.01);
        if (glide)
            EXPECT_LT(early, 0.45);
        else
            EXPECT_NEAR(early, 0.6, 0.02);
    }
    // A bare string and an object holding only "index" both parse to nothing.
    EXPECT_FALSE(FmxOsc::parsePayload(Json("stop")));
    EXPECT_FALSE(FmxOsc::parsePayload({{"index", 2}}));
}

TEST(ProcFmx, LevelLaneMovesAnOperatorOnTheContextClock) {
    const int n = 48000;
    // Lane points read as (seconds, level): silent until 0.25 s, then rising to 0.5 at 0.75 s, so
    // frames near 0.5 s (about 24000) sit halfway at 0.25.
    FmxOsc f = make({{"ops", Json::array({{{"l", 0}}})},
                     {"auto", {{"t0", 0}, {"lanes", {{"l1", Json::array({{0.25, 0}, {0.75, 0.5}})}}}}}});
    const auto x = test::render(f, n, params(n, 440)).out[0];
    EXPECT_LT(amp(x, 440, 0, 8192), 1e-3);
    EXPECT_NEAR(amp(x, 440, 23000, 2048), 0.25, 0.03);
    EXPECT_NEAR(amp(x, 440, 38000, 8192), 0.5, 0.01);
}

TEST(ProcFmx, OversamplingKeepsHighNotesClean) {
    // A bright modulated tone near the top: with HQ, what folds back below 4 kHz is much weaker.
    double alias[2];
    for (bool hq : {false, true}) {
        const int n = 1 << 15;
        FmxOsc f = make({{"ops", Json::array({{{"l", 0.5}}, {{"l", 0}, {"r", 1}}})},
                         {"m", matrix({{0, 1, 1.0}})},
                         {"hq", hq}});
        const auto x = test::render(f, n, params(n, 3520).set(FmxOsc::INDEX, 12)).out[0];
        const auto mag = test::spectrum(x, 0, n);
        double worst = 0;
        // Bins covering 100 Hz to 3000 Hz, e.g. 100 / 48000 × 32768 gives bin 68, all far below
        // the 3520 Hz fundamental.
        for (int k = int(100.0 / SR * n); k < int(3000.0 / SR * n); ++k)
            worst = std::max(worst, mag[k]);
        // The bool indexes the array: 0 without HQ, 1 with it.
        alias[hq] = worst;
    }
    // HQ must at least halve the strongest folded line.
    EXPECT_LT(alias[1], alias[0] * 0.5);
}

} // namespace proc_fmx_test
} // namespace sv
