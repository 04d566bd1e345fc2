// Resynthesis of generated notes: pitch, harmonic levels, the harmonic limit and the refusals.
#include "core/instruments/resynth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sv {
namespace resynth_test {

// Feeds synthetic 44.1 kHz signals into resynth and checks the detected pitch, the MIDI note, the
// harmonic levels in each frame, and the refusal messages. saw and tone build their signals sample
// by sample. resynth takes the signal, a second vector (the same signal or empty), the rate and a
// frame count. It returns a ResynthResult, and the analysis fields are read only when ok is true;
// otherwise why holds the reason.
constexpr double RATE = 44100;

// A band-limited sawtooth (harmonic k at 1/k) of `seconds`, at amplitude 0.5.
std::vector<float> saw(double f0, double seconds) {
    std::vector<float> x(static_cast<size_t>(seconds * RATE));
    // kmax keeps every partial at or below half the rate. At 110 Hz that is 22050 / 110 = 200
    // harmonics.
    const int kmax = static_cast<int>(0.5 * RATE / f0);
    for (size_t i = 0; i < x.size(); ++i) {
        double s = 0;
        for (int k = 1; k <= kmax; ++k)
            s += std::sin(2 * std::numbers::pi * k * f0 * double(i) / RATE) / k;
        x[i] = static_cast<float>(0.3 * s);
    }
    return x;
}

std::vector<float> tone(double f0, double seconds) {
    std::vector<float> x(static_cast<size_t>(seconds * RATE));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f0 * double(i) / RATE));
    return x;
}

TEST(Resynth, SawAt110HzGivesA2And64HarmonicsNearOneOverK) {
    const auto x = saw(110, 1.0);
    const ResynthResult r = resynth(x, x, RATE, 4);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_NEAR(r.f0, 110, 0.2);
    // 110 Hz is A2, two octaves below A4 = 440 Hz = MIDI 69, so the note is 69 - 24 = 45.
    EXPECT_EQ(r.midi, 45);
    ASSERT_EQ(r.frames.size(), 4u);
    // Harmonic k of the saw has amplitude 1/k relative to the fundamental, so the frame levels are
    // compared against 1/k normalised to the first harmonic.
    for (int k = 1; k <= 64; ++k)
        EXPECT_NEAR(r.frames[1][k - 1], 1.0 / k, 0.01) << "harmonic " << k;
    EXPECT_GT(r.harm, 0.95);
    EXPECT_NEAR(r.dur, 1.0, 0.01);
}

TEST(Resynth, AThousandHertzToneAnalysesTwentyHarmonics) {
    const auto x = tone(1000, 0.5);
    const ResynthResult r = resynth(x, {}, RATE, 1);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_NEAR(r.f0, 1000, 1);
    EXPECT_NEAR(r.frames[0][0], 1, 1e-9);
    // For a 1000 Hz sine only the fundamental is present, and slots 21 to 64 must be exactly 0
    // rather than merely small.
    for (int k = 21; k <= 64; ++k)
        EXPECT_EQ(r.frames[0][k - 1], 0) << k;
}

TEST(Resynth, RefusesWithItsReasons) {
    struct Case {
        std::vector<float> x;
        std::string why;
    } cases[] = {
        {tone(440, 0.04), "The sample is too short to analyse (needs at least 50 ms)."},
        {std::vector<float>(22050, 0.0f), "The sample is silent."},
        {tone(220, 0.07), "The sample is too short for pitch analysis (needs about 90 ms of sound)."},
        {[] {
             std::vector<float> n(22050);
             // A fixed seed makes the noise identical on every run, so the refusal does not depend
             // on chance.
             uint32_t s = 1;
             for (float& v : n) {
                 s = s * 1664525u + 1013904223u;
                 // The top 24 of 32 bits are scaled into [0, 1) and shifted to [-0.5, 0.5).
                 v = static_cast<float>((s >> 8) / double(1 << 24) - 0.5);
             }
             return n;
         }(),
         "No clear pitch found (drums, noise or chords). Resynthesis needs one pitched note; try a sustained "
         "single note or the \u25c6 Bell / Choir samples."},
    };
    // 0.04 s is 1764 samples, which is under the 50 ms minimum. 0.07 s passes that check but is
    // shorter than the roughly 90 ms the pitch stage asks for.
    for (const Case& c : cases) {
        const ResynthResult r = resynth(c.x, {}, RATE, 8);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, c.why);
        // A refusal serialises to exactly ok and why, with no analysis fields alongside.
        EXPECT_EQ(resynthJson(r), (Json{{"ok", false}, {"why", c.why}}));
    }
}

} // namespace resynth_test
} // namespace sv
