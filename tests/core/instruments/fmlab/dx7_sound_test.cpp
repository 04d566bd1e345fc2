// Imported DX7 voices measured in offline renders: the pitch of the note, the partials their
// ratios predict, and the decay their envelope rates give.
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_tables.hpp"
#include "core/instruments/fmlab/fml_synth.hpp"
#include "tests/core/instruments/preset_measure.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace dx7_sound_test {

using namespace test;

constexpr int NOTE = 57; // A3, 220 Hz

uint8_t* dxOp(Dx7Unpacked& u, int n) {
    return &u[static_cast<size_t>(21 * (6 - n))];
}

// A voice of algorithm 5 (three pairs) with only the first pair sounding: OP2 modulates OP1.
Dx7Unpacked pair(int modCoarse, int modLevel, int carrierDecayRate, int carrierSustain) {
    Dx7Unpacked u = dx7InitVoice();
    u[134] = 4;
    for (int n = 1; n <= 6; ++n)
        dxOp(u, n)[16] = 0;
    uint8_t* c = dxOp(u, 1);
    c[16] = 99;
    c[0] = 99, c[1] = static_cast<uint8_t>(carrierDecayRate), c[2] = 99, c[3] = 70;
    c[4] = 99, c[5] = static_cast<uint8_t>(carrierSustain), c[6] = static_cast<uint8_t>(carrierSustain),
    c[7] = 0;
    c[15] = 0;
    uint8_t* m = dxOp(u, 2);
    m[16] = static_cast<uint8_t>(modLevel);
    m[18] = static_cast<uint8_t>(modCoarse);
    m[0] = m[1] = m[2] = 99, m[3] = 70;
    m[4] = m[5] = m[6] = 99, m[7] = 0;
    m[15] = 0;
    return u;
}

AudioBuffer play(const Dx7Unpacked& u, double hold) {
    return renderHeld(fmlPatch(dx7ToFML(u)), NOTE, hold, 0.1);
}

double rmsDb(const AudioBuffer& b, double from, double len) {
    return 20 * std::log10(std::max(1e-9, rms(monoSection(b, from, len))));
}

TEST(Dx7Sound, HarmonicPairSoundsAtTheNoteWithItsOvertones) {
    // Brass and bass voices: carrier and modulator at ratio 1, a bright but harmonic tone.
    const AudioBuffer b = play(pair(1, 85, 99, 99), 0.8);
    const auto x = monoSection(b, 0.2, 0.5);
    const double hz = fundamentalHz(x, b.sampleRate());
    EXPECT_NEAR(1200 * std::log2(hz / 220), 0, 10) << hz;
    int harmonicsAbove20 = 0;
    for (const Peak& p : spectralPeaks(x, b.sampleRate(), -30)) {
        const double k = p.hz / 220;
        EXPECT_NEAR(k, std::round(k), 0.03) << "partial at " << p.hz << " Hz";
        if (p.db > -20 && std::round(k) >= 2) ++harmonicsAbove20;
    }
    // Modulation at output level 85 gives an index near 2: several strong overtones.
    EXPECT_GE(harmonicsAbove20, 2);
    // Without the modulator only the fundamental is left.
    const AudioBuffer pure = play(pair(1, 0, 99, 99), 0.8);
    const auto peaks = spectralPeaks(monoSection(pure, 0.2, 0.5), pure.sampleRate(), -40);
    ASSERT_FALSE(peaks.empty());
    EXPECT_NEAR(peaks[0].hz, 220, 8);
    for (size_t i = 1; i < peaks.size(); ++i)
        EXPECT_LT(peaks[i].db, -30) << peaks[i].hz;
}

TEST(Dx7Sound, BellRatioGivesInharmonicPartials) {
    // A bell: modulator at coarse 3, fine 50 (ratio 3.5): partials at 1, 2.5, 4.5 ... times the note.
    Dx7Unpacked u = pair(3, 80, 99, 99);
    dxOp(u, 2)[19] = 16; // 3 * 1.16 = 3.48
    const AudioBuffer b = play(u, 0.8);
    bool between = false;
    for (const Peak& p : spectralPeaks(monoSection(b, 0.2, 0.5), b.sampleRate(), -25)) {
        const double k = p.hz / 220;
        if (std::abs(k - 2.48) < 0.05 || std::abs(k - 4.48) < 0.05) between = true;
    }
    EXPECT_TRUE(between);
}

TEST(Dx7Sound, DecayFollowsTheRateTable) {
    // Carrier decaying to level 0 at rate 50: the level falls at 96 dB per sweep time.
    const AudioBuffer b = play(pair(1, 0, 50, 0), 1.2);
    const double dbPerS = 96 / dx7RateTime(50);
    const double fall = rmsDb(b, 0.1, 0.05) - rmsDb(b, 0.4, 0.05);
    EXPECT_NEAR(fall, dbPerS * 0.3, 0.15 * dbPerS * 0.3) << "expected " << dbPerS << " dB/s";
    // A sustaining voice holds its level.
    const AudioBuffer held = play(pair(1, 0, 50, 99), 1.2);
    EXPECT_NEAR(rmsDb(held, 0.2, 0.1), rmsDb(held, 0.9, 0.1), 0.5);
}

} // namespace dx7_sound_test
} // namespace sv
