// Offline renders of the wavetable oscillator: band limits by mip level, position, unison.
#include "core/audio/processors/wavetable_osc.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sv {
namespace proc_wt_test {

using test::ParamValues;

test::Chans renderWt(const std::string& table, int uni, const ParamValues& p, int frames, double sr) {
    WtOsc osc;
    WtOsc::Options o = WtOsc::Options::fromJson(Json{{"name", table}, {"uni", uni}});
    osc.prepare(sr, o);
    return test::render(osc, frames, p).out;
}

TEST(ProcWt, NoPartialAboveTheChosenLevelsLimit) {
    // The saw frame at 3 kHz, 44.1 kHz: 4 harmonics (12 kHz) and nothing else, aliases included.
    const double sr = 44100, f0 = 3000;
    auto p = ParamValues::defaults<WtOsc>().set(WtOsc::FREQUENCY, f0).set(WtOsc::POS, 2.0 / 3);
    const auto out = renderWt("Basic shapes", 1, p, 1 << 15, sr);
    const auto mag = test::spectrum(out[0], 0, 1 << 15);
    const double binHz = sr / (1 << 15);
    const double strongest = *std::max_element(mag.begin(), mag.end());
    double stray = 0;
    for (size_t k = size_t(40 / binHz); k < mag.size(); ++k) {
        const double f = k * binHz;
        const double h = std::round(f / f0);
        if (h >= 1 && h <= 4 && std::abs(f - h * f0) < 8 * binHz) continue;
        stray = std::max(stray, mag[k]);
    }
    EXPECT_LT(test::db(stray / strongest), -80);
    // The fourth harmonic is there: the level is not lower than it needs to be.
    EXPECT_GT(test::amplitudeAt(out[0], 4 * f0, sr, 0, 1 << 14), 0.02);
}

TEST(ProcWt, PositionMorphsBetweenFrames) {
    const double sr = 48000, f0 = 220;
    // Sine at 0, square at 1: the third harmonic grows with position.
    double prev = -1;
    for (double pos : {0.0, 0.8, 1.0}) {
        auto p = ParamValues::defaults<WtOsc>().set(WtOsc::FREQUENCY, f0).set(WtOsc::POS, pos);
        const auto out = renderWt("Basic shapes", 1, p, 1 << 14, sr);
        const double h3 = test::amplitudeAt(out[0], 3 * f0, sr, 0, 1 << 14);
        EXPECT_GT(h3, prev) << pos;
        prev = h3;
    }
    EXPECT_GT(prev, 0.1);
}

TEST(ProcWt, UnisonCopiesSpreadInPitchAndPanAndKeepTheLevel) {
    const double sr = 48000, f0 = 200, spread = 50;
    auto p = ParamValues::defaults<WtOsc>().set(WtOsc::FREQUENCY, f0).set(WtOsc::SPREAD, spread);
    const auto one = renderWt("Basic shapes", 1, p, 1 << 15, sr);
    const auto three = renderWt("Basic shapes", 3, p, 1 << 15, sr);
    // One copy sits in the middle.
    EXPECT_EQ(one[0], one[1]);
    const double lo = f0 * std::exp2(-spread / 1200), hi = f0 * std::exp2(spread / 1200);
    const auto amp = [&](const std::vector<float>& x, double f) {
        return test::amplitudeAt(x, f, sr, 0, 1 << 15);
    };
    // Three copies at -50, 0 and +50 cents, each at 1/sqrt(3) of one copy's amplitude before panning.
    const double mid = amp(one[0], f0);
    EXPECT_NEAR(amp(three[0], f0), mid / std::sqrt(3.0), mid * 0.03);
    // The low copy leans left, the high copy right.
    EXPECT_GT(amp(three[0], lo), 2 * amp(three[1], lo));
    EXPECT_GT(amp(three[1], hi), 2 * amp(three[0], hi));
    // Equal power: the outer copy's two sides add up to the middle copy's.
    const double l = amp(three[0], lo), r = amp(three[1], lo);
    EXPECT_NEAR(l * l + r * r, 2 * amp(three[0], f0) * amp(three[0], f0), 0.05 * l * l);
}

TEST(ProcWt, OuterCopiesChooseTheirOwnLevel) {
    WtOsc osc;
    osc.prepare(44100, WtOsc::Options::fromJson(Json{{"name", "Basic shapes"}, {"uni", 3}}));
    auto p = ParamValues::defaults<WtOsc>().set(WtOsc::FREQUENCY, 1400).set(WtOsc::SPREAD, 100);
    test::render(osc, 128, p);
    // maxH: 22050 / (1400 x 1.06 x r): 15.6 at r 0.944 (8 harmonics), 14.9 at 1 (8), 14.0 at 1.059 (8).
    EXPECT_EQ(WT_LIMITS[static_cast<size_t>(osc.level(0))], 8);
    p.set(WtOsc::FREQUENCY, 1300);
    test::render(osc, 128, p);
    // 16.9, 16.0 and 15.1: the low and middle copies get 16 harmonics, the high one 8.
    EXPECT_EQ(WT_LIMITS[static_cast<size_t>(osc.level(0))], 16);
    EXPECT_EQ(WT_LIMITS[static_cast<size_t>(osc.level(2))], 8);
}

} // namespace proc_wt_test
} // namespace sv
