// Whole DX7-style voices built byte by byte (an electric piano, a bass, brass and a bell) and
// measured in offline renders: pitch, partials where the ratio tables put them, attacks and decays
// where the rate tables put them, and a release that rings out at the fourth rate.
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_tables.hpp"
#include "core/instruments/fmlab/fml_synth.hpp"
#include "tests/core/instruments/preset_measure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace sv {
namespace dx7_voices_test {

using namespace test;

constexpr int NOTE = 57; // A3, 220 Hz
constexpr double F0 = 220;

struct Op {
    std::array<int, 4> R, L;
    int out = 0, coarse = 1, fine = 0, det = 7, vel = 0;
};

// Operators OP1..OP6 laid into the voice (the voice holds them OP6 first).
Dx7Unpacked voice(int alg, int fb, std::initializer_list<Op> ops) {
    Dx7Unpacked u = dx7InitVoice();
    u[134] = static_cast<uint8_t>(alg - 1);
    u[135] = static_cast<uint8_t>(fb);
    int n = 1;
    for (const Op& o : ops) {
        uint8_t* b = &u[static_cast<size_t>(21 * (6 - n))];
        for (size_t j = 0; j < 4; ++j) {
            b[j] = static_cast<uint8_t>(o.R[j]);
            b[4 + j] = static_cast<uint8_t>(o.L[j]);
        }
        b[15] = static_cast<uint8_t>(o.vel);
        b[16] = static_cast<uint8_t>(o.out);
        b[17] = 0;
        b[18] = static_cast<uint8_t>(o.coarse);
        b[19] = static_cast<uint8_t>(o.fine);
        b[20] = static_cast<uint8_t>(o.det);
        ++n;
    }
    for (; n <= 6; ++n)
        u[static_cast<size_t>(21 * (6 - n) + 16)] = 0;
    return u;
}

Dx7Unpacked ePiano() {
    return voice(5, 6,
                 {{{96, 25, 25, 67}, {99, 75, 0, 0}, 99, 1, 0, 7, 2},
                  {{95, 50, 35, 78}, {99, 75, 0, 0}, 58, 1, 0, 7, 7},
                  {{95, 20, 20, 50}, {99, 95, 0, 0}, 99, 1, 0, 7, 2},
                  {{95, 29, 20, 50}, {99, 95, 0, 0}, 89, 14, 0, 7, 6},
                  {{95, 20, 20, 50}, {99, 95, 0, 0}, 99, 1, 0, 10, 0},
                  {{95, 29, 20, 50}, {99, 95, 0, 0}, 79, 1, 0, 4, 6}});
}

Dx7Unpacked bass() {
    return voice(16, 7,
                 {{{99, 35, 20, 60}, {99, 80, 0, 0}, 99, 0},
                  {{99, 60, 20, 70}, {99, 60, 0, 0}, 80, 0},
                  {{99, 45, 20, 70}, {99, 50, 0, 0}, 70, 1},
                  {{99, 70, 20, 70}, {99, 0, 0, 0}, 60, 1},
                  {{99, 80, 20, 70}, {99, 0, 0, 0}, 70, 3},
                  {{99, 60, 20, 70}, {99, 0, 0, 0}, 60, 1}});
}

Dx7Unpacked brass() {
    return voice(22, 7,
                 {{{72, 76, 99, 71}, {99, 88, 96, 0}, 98},
                  {{62, 51, 29, 71}, {82, 95, 96, 0}, 86},
                  {{72, 76, 99, 71}, {99, 88, 96, 0}, 98, 1, 0, 9},
                  {{72, 76, 99, 71}, {99, 88, 96, 0}, 98, 1, 0, 5},
                  {{72, 76, 99, 71}, {99, 88, 96, 0}, 98},
                  {{62, 51, 29, 71}, {82, 95, 96, 0}, 82}});
}

Dx7Unpacked bell() {
    return voice(5, 0,
                 {{{99, 30, 20, 40}, {99, 0, 0, 0}, 99},
                  {{99, 35, 20, 40}, {99, 0, 0, 0}, 80, 3, 50},
                  {{99, 33, 20, 40}, {99, 0, 0, 0}, 90, 2},
                  {{99, 38, 20, 40}, {99, 0, 0, 0}, 75, 7}});
}

AudioBuffer play(const Dx7Unpacked& u, double hold, double tail) {
    return renderHeld(fmlPatch(dx7ToFML(u)), NOTE, hold, tail);
}

double rmsDb(const AudioBuffer& b, double from, double len = 0.04) {
    return 20 * std::log10(std::max(1e-9, rms(monoSection(b, from, len))));
}

// The level of the strongest peak within 3 % of hz, relative to the section's strongest (dB), or
// -200 when there is none above the floor.
double partialDb(const std::vector<float>& x, double rate, double hz, double floorDb = -60) {
    double best = -200;
    for (const Peak& p : spectralPeaks(x, rate, floorDb))
        if (std::abs(p.hz / hz - 1) < 0.03) best = std::max(best, p.db);
    return best;
}

TEST(Dx7Voices, ElectricPianoTineSitsAtItsRatio) {
    // OP4 at coarse 14 modulates OP3 at 1: sidebands at 13 and 15 times the note over the body.
    const AudioBuffer b = play(ePiano(), 0.6, 0.2);
    const auto x = monoSection(b, 0.02, 4096 / b.sampleRate());
    const auto peaks = spectralPeaks(x, b.sampleRate(), -40);
    ASSERT_FALSE(peaks.empty());
    EXPECT_NEAR(peaks[0].hz, F0, F0 * 0.01);
    EXPECT_GT(partialDb(x, b.sampleRate(), 13 * F0), -20);
    EXPECT_GT(partialDb(x, b.sampleRate(), 15 * F0), -20);
    // (Sidebands far up fold back at this render rate; the audible band is what is checked.)
    for (const Peak& p : peaks)
        if (p.hz < 8000) {
            EXPECT_NEAR(p.hz / F0, std::round(p.hz / F0), 0.03) << p.hz;
        }
}

TEST(Dx7Voices, BassSoundsAnOctaveDownOnCoarseZero) {
    const AudioBuffer b = play(bass(), 0.5, 0.2);
    const auto x = monoSection(b, 0.05, 0.3);
    EXPECT_NEAR(1200 * std::log2(fundamentalHz(x, b.sampleRate()) / (F0 / 2)), 0, 10);
    const auto peaks = spectralPeaks(monoSection(b, 0.05, 4096 / b.sampleRate()), b.sampleRate(), -40);
    ASSERT_FALSE(peaks.empty());
    EXPECT_NEAR(peaks[0].hz, F0 / 2, 2);
}

TEST(Dx7Voices, BrassSwellsAndBrightensWithItsModulator) {
    const AudioBuffer b = play(brass(), 0.6, 0.2);
    // The carriers rise at rate 72; the modulators climb from L1 82 to L2 95 at rate 51.
    EXPECT_LT(rmsDb(b, 0.0, 0.004), rmsDb(b, 0.03, 0.01) - 5);
    const double r = b.sampleRate();
    const auto early = monoSection(b, 0.01, 2048 / r), later = monoSection(b, 0.3, 2048 / r);
    EXPECT_GT(partialDb(later, r, 3 * F0), partialDb(early, r, 3 * F0) + 2);
    for (const Peak& p : spectralPeaks(later, r, -40))
        EXPECT_NEAR(p.hz / F0, std::round(p.hz / F0), 0.03) << p.hz;
}

TEST(Dx7Voices, BellDecaysAndRingsOutAtItsRates) {
    const double hold = 1.0;
    const AudioBuffer b = play(bell(), hold, 1.6);
    const double r = b.sampleRate();
    // A modulator at coarse 3, fine 50 (ratio 4.5) on a carrier at 1: partials at 3.5 and 5.5.
    const auto x = monoSection(b, 0.02, 4096 / r);
    EXPECT_GT(partialDb(x, r, 3.5 * F0), -12);
    EXPECT_GT(partialDb(x, r, 5.5 * F0), -12);
    EXPECT_LT(partialDb(x, r, 2.5 * F0), -30);
    // Held: the carrier falls toward L2 0 at rate 30.
    const double held = rmsDb(b, 0.1) - rmsDb(b, 0.9);
    EXPECT_NEAR(held / 0.8, 96 / dx7RateTime(30), 0.25 * 96 / dx7RateTime(30));
    // Released: it keeps ringing and falls at rate 40, not cut short.
    const double after = rmsDb(b, hold + 0.1) - rmsDb(b, hold + 0.5);
    EXPECT_NEAR(after / 0.4, 96 / dx7RateTime(40), 0.35 * 96 / dx7RateTime(40));
    EXPECT_GT(rmsDb(b, hold + 0.5), rmsDb(b, 0.1) - 40);
}

} // namespace dx7_voices_test
} // namespace sv
