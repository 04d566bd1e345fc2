// Slider mappings, read-outs, computer keys, octave limits, the load warning and the browser.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/instruments/controls.hpp"
#include "core/instruments/presets.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace controls_test {

TEST(LogSlider, EndsMiddleAndRoundTrip) {
    // Positions 0–1000 map geometrically: value = lo·(hi/lo)^(u/1000).
    EXPECT_DOUBLE_EQ(logSliderValue(0, 30, 18000), 30);
    EXPECT_NEAR(logSliderValue(1000, 30, 18000), 18000, 1e-9);
    // Position 500 is the geometric mean of the range, √(30 × 18000) ≈ 734.8, not the midpoint.
    EXPECT_NEAR(logSliderValue(500, 30, 18000), std::sqrt(30.0 * 18000), 1e-9);
    EXPECT_EQ(logSliderPos(30, 30, 18000), 0);
    EXPECT_EQ(logSliderPos(18000, 30, 18000), 1000);
    EXPECT_EQ(logSliderPos(std::sqrt(30.0 * 18000), 30, 18000), 500);
    // The round trip holds on a range that starts below 1 as well.
    for (int u : {1, 137, 640, 999})
        EXPECT_EQ(logSliderPos(logSliderValue(u, 0.02, 30), 0.02, 30), u);
    // Out of range and nonsense values stay on the slider.
    EXPECT_EQ(logSliderPos(1, 30, 18000), 0);
    EXPECT_EQ(logSliderPos(1e9, 30, 18000), 1000);
    EXPECT_EQ(logSliderPos(0, 30, 18000), 0);
    // NaN maps to position 0, the same as zero or a value under the range.
    EXPECT_EQ(logSliderPos(std::nan(""), 30, 18000), 0);
}

TEST(LinearSlider, WholeNumbersFromStepOne) {
    // Ties round upward: 2.5 → 3 but −2.5 → −2, unlike std::round, which would give −3.
    EXPECT_EQ(linearSliderValue(2.5, 1), 3);
    EXPECT_EQ(linearSliderValue(-2.5, 1), -2);
    EXPECT_EQ(linearSliderValue(0.37, 0.01), 0.37);
}

// Notable conversions: milliseconds below one second with 0.0005 shown as 1 ms, 999.6 Hz staying
// in Hz as "1000 Hz", env amount scaled by 6 octaves, mod index shown ×10, and morph or vowel
// positions named by band.
TEST(ReadOuts, Formats) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmtSeconds(0.012), "12 ms"},
        {fmtSeconds(0.0005), "1 ms"},
        {fmtSeconds(1), "1.00 s"},
        {fmtSeconds(2.345), "2.35 s"},
        {fmtHz(440.4), "440 Hz"},
        {fmtHz(999.6), "1000 Hz"},
        {fmtHz(2400), "2.40 kHz"},
        {fmtHz(12345), "12.3 kHz"},
        {fmtPercent(0.254), "25%"},
        {fmtSigned(3, "st"), "+3 st"},
        {fmtSigned(0, "st"), "0 st"},
        {fmtSigned(-7, "ct"), "-7 ct"},
        {fmtUnison(1), "off"},
        {fmtUnison(5), "5 voices"},
        {fmtSpread(25), "\u00b125 ct"},
        {fmtSync(1.001), "off"},
        {fmtSync(2.5), "2.50\u00d7"},
        {fmtOffPercent(0.009), "off"},
        {fmtOffPercent(0.35), "35%"},
        {fmtRatio(3.5), "3.50\u00d7"},
        {fmtIndexDecay(0), "static"},
        {fmtIndexDecay(0.6), "600 ms"},
        {fmtCrossFm(0), "off"},
        {fmtCrossFm(0.125), "0.125"},
        {fmtGlide(0), "off"},
        {fmtGlide(0.04), "40 ms"},
        {fmtEnvAmount(0.45), "+2.7 oct"},
        {fmtEnvAmount(-1), "-6.0 oct"},
        {fmtEnvAmount(0), "0.0 oct"},
        {fmtSvfMorph(0.2), "low-pass"},
        {fmtSvfMorph(0.3), "LP/BP"},
        {fmtSvfMorph(0.5), "band-pass"},
        {fmtSvfMorph(0.6), "BP/HP"},
        {fmtSvfMorph(0.9), "high-pass"},
        {fmtVowel(0), "A"},
        {fmtVowel(0.4), "I"},
        {fmtVowel(1), "U"},
        {fmtRate(5), "5.00 Hz"},
        {fmtBendRange(2), "\u00b12 st"},
        {fmtModIndex(0.305), "3.05"},
        {fmtModIndex(0), "0.00"},
        {fmtModIndex(1), "10.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(TempoSync, RateFromTempo) {
    // Rate = bpm / 60 × multiplier: 120 × 1 / 60 = 2 Hz and 100 × 3 / 60 = 5 Hz.
    EXPECT_EQ(syncedRate(120, 1), 2);
    EXPECT_EQ(syncedRate(120, 0.25), 0.5);
    EXPECT_EQ(syncedRate(100, 3), 5);
    EXPECT_EQ(syncedRate(97, 0.25), 0.404); // 0.40416 rounded to 3 decimals
}

TEST(ComputerKeys, RowMapsToSemitonesAndOthersDoNot) {
    // The key's position in this row is its semitone offset, 0 to 16, from the keyboard's start
    // note.
    const std::string keys = "awsedftgyhujkolp;";
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(computerKeyOffset(keys[i]), static_cast<int>(i));
    // Uppercase 'A' maps like 'a'. Keys outside the row give an empty result, which tests false.
    EXPECT_EQ(computerKeyOffset('A'), 0);
    for (char c : {'z', 'x', 'q', ' ', 'r', '1'})
        EXPECT_FALSE(computerKeyOffset(c)) << c;
}

TEST(KeyboardRange, StaysBetweenC1AndC6) {
    // Start notes are held to 24–84. Labels put 24 at C1 and 48 at C3, so 84 is C6.
    EXPECT_EQ(clampKeyboardStart(12), 24);
    EXPECT_EQ(clampKeyboardStart(96), 84);
    EXPECT_EQ(clampKeyboardStart(60), 60);
    EXPECT_EQ(keyboardLabel(48), "C3");
    EXPECT_EQ(keyboardLabel(24), "C1");
}

TEST(HoldLine, Texts) {
    EXPECT_EQ(holdLine(false, {}), "");
    EXPECT_EQ(holdLine(true, {}), "Hold is on: click keys to latch them.");
    // Held notes are listed in ascending pitch, whatever order they arrive in.
    EXPECT_EQ(holdLine(true, {64, 60}), "Holding C4 E4");
}

TEST(HeavyPatch, WarnsAboveSixtySourcesTimesVoices) {
    // Sources per voice sum the unison counts of enabled oscillators. A warning needs more than 60
    // sources × voices; exactly 60 does not warn.
    Patch p = INIT_PATCH;
    p.osc[0].uni = 5;
    p.voice.count = 12; // 5 x 12 = 60: not yet
    EXPECT_EQ(sourcesPerVoice(p), 5);
    EXPECT_FALSE(heavyPatchWarning(p));
    // The second oscillator has unison 1, giving 5 + 1 = 6 sources and 72 in all.
    p.osc[1].on = true; // 6 x 12 = 72
    EXPECT_EQ(oscillatorsHeading(p), "2 of 8 on \u00b7 6 sound sources per voice");
    EXPECT_EQ(*heavyPatchWarning(p),
              "Heavy patch: 6 sources \u00d7 12 voices. Older laptops, tablets and phones "
              "may crackle; lower unison or the voice count if so.");
    p.voice.mode = "mono";
    // Mono mode suppresses the warning regardless of the count.
    EXPECT_FALSE(heavyPatchWarning(p));
    // Eight oscillators at full unison: noise adds no source.
    for (int i = 0; i < NOSC; ++i)
        p.osc[i].on = true, p.osc[i].uni = 7, p.osc[i].wave = "sawtooth";
    p.osc[7].wave = "noise";
    // Seven saws at unison 7 give 49; the noise oscillator counts as no source.
    EXPECT_EQ(sourcesPerVoice(p), 49);
    p.voice.mode = "poly";
    p.voice.count = 2;
    EXPECT_NE(heavyPatchWarning(p)->find("49 sources \u00d7 2 voices."), std::string::npos);
}

TEST(MatrixRows, EightToSixteen) {
    Patch p = INIT_PATCH;
    // Rows shown are at least 8 and at most 16, reaching one past the last used slot: slot 9 used
    // gives 11 rows. Passing true shows all 16.
    EXPECT_EQ(matrixRowsShown(p, false), 8);
    p.mods[6].src = "lfo1";
    EXPECT_EQ(matrixRowsShown(p, false), 8);
    p.mods[9].src = "lfo2";
    EXPECT_EQ(matrixRowsShown(p, false), 11);
    p.mods[15].src = "vel";
    EXPECT_EQ(matrixRowsShown(p, false), 16);
    EXPECT_EQ(matrixRowsShown(INIT_PATCH, true), 16);
}

TEST(Browser, FiltersByCategoryFavouritesAndSearch) {
    const auto items = browserItems({"My lead", "Dark pad"});
    // Every preset but one, plus the two user names, which come last under "Mine".
    ASSERT_EQ(items.size(), PRESETS().size() - 1 + 2);
    EXPECT_EQ(items.back().category, "Mine");
    size_t total = 0;
    for (const auto& g : browse(items, {}, {}))
        total += g.items.size();
    EXPECT_EQ(total, items.size());

    // Size of the third category, used in the count for the "pad" search.
    const size_t pads = PRESET_CATS()[2].presets.size();
    struct Case {
        BrowserFilter f;
        std::set<std::string> favs;
        std::vector<std::string> groups; // shown group names in order
        size_t count;
    } cases[] = {
        {{"Mine", false, ""}, {}, {"Mine"}, 2},
        // Trimmed and lower-cased; matches the category name as well as patch names.
        // "MSEG gated pad", "Vowel morph pad" and "Unison string pad (Phys)" match by name under
        // their own categories.
        {{"All", false, "  PAD "}, {}, {"Pad", "Modulation", "Additive", "Physical", "Mine"}, pads + 4},
        {{"All", true, ""}, {"Supersaw", "Dark pad"}, {"Lead", "Mine"}, 2},
        {{"Bass", true, ""}, {"Supersaw"}, {}, 0},
        {{"All", false, "zzz"}, {}, {}, 0},
        {{"All", false, "fm4 "}, {}, {"FM4"}, 6},
    };
    for (const auto& c : cases) {
        size_t n = 0;
        std::vector<std::string> names;
        // Collects group names in display order along with the total number of entries shown.
        for (const auto& g : browse(items, c.f, c.favs))
            n += g.items.size(), names.push_back(g.category);
        EXPECT_EQ(names, c.groups) << c.f.category << "/" << c.f.search;
        EXPECT_EQ(n, c.count) << c.f.category << "/" << c.f.search;
    }
}

// With no filter, each preset appears once, under the category presetCategory reports for it.
TEST(Browser, EachPatchShowsOnceUnderItsFirstCategory) {
    const auto items = browserItems({});
    std::set<std::string> seen;
    for (const auto& g : browse(items, {}, {}))
        for (const auto* it : g.items) {
            EXPECT_TRUE(seen.insert(it->name).second) << it->name;
            EXPECT_EQ(g.category, presetCategory(it->name));
        }
    EXPECT_EQ(seen.size(), PRESETS().size() - 1);
    EXPECT_EQ(shownText(3), "3 shown");
    EXPECT_EQ(emptyBrowserText(true), "No favourites here yet. Tap \u2606 next to a patch.");
    EXPECT_EQ(emptyBrowserText(false), "No patches match.");
}

} // namespace controls_test
} // namespace sv
