// The phase-distortion, west-coast, chip and ring-modulation factory groups: order, categories,
// the oscillators that make their sound, and the wavetable patches playing real tables.
#include "core/audio/patch/patch_sources.hpp"
#include "core/instruments/presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sv {
namespace presets_osc_groups_test {

// An unknown category name returns the function-local static empty list, so the returned reference
// stays valid and comparisons fail instead of crashing.
const std::vector<std::string>& cat(const std::string& name) {
    for (const auto& c : PRESET_CATS())
        if (c.name == name) return c.presets;
    static const std::vector<std::string> none;
    return none;
}

bool usesWave(const Patch& p, std::string_view wave) {
    // Only switched-on oscillators count, so a patch whose only matching wave sits on a disabled
    // oscillator fails.
    return std::any_of(p.osc.begin(), p.osc.end(), [&](const Osc& o) { return o.on && o.wave == wave; });
}

TEST(PresetGroups, CategoriesHoldTheNewGroupsAndTheirCrossListings) {
    // Vector equality compares element by element, so this pins both membership and order of the
    // CZ group.
    EXPECT_EQ(
        cat("Phase distortion (CZ)"),
        (std::vector<std::string>{"CZ reso bass", "CZ brass", "CZ digital pad", "CZ square lead", "CZ pluck",
                                  "CZ strings", "CZ organ", "CZ glass bell", "CZ sweep bass"}));
    EXPECT_EQ(cat("West coast").size(), 8u);
    EXPECT_EQ(cat("Chip (8-bit)").size(), 7u);
    EXPECT_EQ(cat("Ring mod & noise"),
              (std::vector<std::string>{"Ring bell", "Ring robot lead", "AM tremolo keys", "Pink noise wash",
                                        "Lo-fi crackle keys"}));
    EXPECT_EQ(cat("Physical").back(), "Unison string pad (Phys)");
    // "CZ reso bass" is in the CZ list yet reports "Bass": a preset listed in two categories has
    // one category, and these lines pin which.
    EXPECT_EQ(presetCategory("CZ reso bass"), "Bass");
    EXPECT_EQ(presetCategory("CZ brass"), "Phase distortion (CZ)");
    EXPECT_EQ(presetCategory("Chip thin arp"), "Keys & plucks");
    EXPECT_EQ(presetCategory("Ring robot lead"), "Lead");
    EXPECT_EQ(presetCategory("West-coast drone (gate)"), "Pad");
    // The last cross-listings go to the end of their lists.
    EXPECT_EQ(cat("Keys & plucks").back(), "AM tremolo keys");
    EXPECT_EQ(cat("Lead").back(), "Ring robot lead");
}

TEST(PresetGroups, EachGroupPlaysOnItsOwnOscillator) {
    // The exact lists and counts checked in the category test keep these loops from passing on an
    // empty group.
    for (const std::string& n : cat("Phase distortion (CZ)"))
        EXPECT_TRUE(usesWave(*PRESETS().find(n), "pd")) << n;
    for (const std::string& n : cat("West coast"))
        EXPECT_TRUE(usesWave(*PRESETS().find(n), "wc")) << n;
    for (const std::string& n : cat("Chip (8-bit)"))
        EXPECT_TRUE(usesWave(*PRESETS().find(n), "chip")) << n;
    for (const char* n : {"Ring bell", "Ring robot lead"})
        EXPECT_EQ(PRESETS().find(n)->ring.mode, "ring") << n;
    EXPECT_EQ(PRESETS().find("AM tremolo keys")->ring.mode, "am");
    // The noise colour is checked on a fixed oscillator slot, so moving that oscillator in the
    // patch breaks this line.
    EXPECT_EQ(PRESETS().find("Pink noise wash")->osc[0].ncolor, "pink");
    EXPECT_EQ(PRESETS().find("Lo-fi crackle keys")->osc[2].ncolor, "crackle");
    // Gate-mode names are gate-mode voices.
    EXPECT_EQ(PRESETS().find("West-coast drone (gate)")->osc[0].wcmode, "gate");
    EXPECT_EQ(PRESETS().find("West-coast wobble lead (gate)")->osc[0].wcmode, "gate");
    EXPECT_EQ(PRESETS().find("Game Boy wave bass")->osc[0].chipm, "wave");
    EXPECT_EQ(PRESETS().find("Chip triangle bass")->osc[0].chipm, "tri");
}

TEST(PresetGroups, WavetablePatchesKeepTheirTables) {
    // The tables they name exist now, so normalising keeps them instead of falling back.
    EXPECT_EQ(PRESETS().find("Wavetable growl")->osc[0].wt, "Digital");
    EXPECT_EQ(PRESETS().find("Vocal pad")->osc[0].wt, "Vowels");
    EXPECT_EQ(PRESETS().find("Wavetable organ")->osc[0].wt, "Harmonic sweep");
    // The number of built-in tables is pinned, so adding or removing one must update this count.
    EXPECT_EQ(std::size(BUILTIN_WAVETABLES), 15u);
}

TEST(PresetGroups, TrimsOfTheTellingRows) {
    const std::pair<const char*, double> trims[] = {
        {"CZ pluck", 12},
        {"CZ glass bell", 7},
        {"CZ sweep bass", 8},
        {"West-coast marimba", 4},
        {"West-coast bass pluck", 5},
        {"West-coast gong", -5},
        {"West-coast wobble lead (gate)", -8},
        {"Chip square lead", -1},
        {"Chip thin arp", 4},
        {"Ring robot lead", 11},
    };
    for (const auto& [name, trim] : trims)
        EXPECT_EQ(PRESETS().find(name)->trim, trim) << name;
}

} // namespace presets_osc_groups_test
} // namespace sv
