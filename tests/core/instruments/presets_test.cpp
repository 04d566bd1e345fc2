// The factory table: names, order, categories, the telling rows and the level trims.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace sv {
namespace presets_test {

// Checks the factory preset table: it starts with Init, named group boundaries keep their order,
// names are unique, every patch survives a JSON round trip, the categories list only real presets,
// and level trims are applied and capped. PresetTable also keeps the first patch added under a
// name. indexOfName searches PRESETS().all() in order and returns the position of the first match.
// For a name not in the table it returns all.size(), so a missing name counts as later than every
// name that is present.
size_t indexOfName(std::string_view name) {
    const auto& all = PRESETS().all();
    const auto it = std::find_if(all.begin(), all.end(), [&](const FactoryPreset& p) { return p.name == name; });
    return static_cast<size_t>(it - all.begin());
}

TEST(Presets, StartWithInitThenTheGroupsInDefinitionOrder) {
    const auto& all = PRESETS().all();
    ASSERT_GE(all.size(), 80u);
    EXPECT_EQ(all[0].name, "Init");
    EXPECT_EQ(all[0].patch, INIT_PATCH);
    EXPECT_EQ(all[1].name, "Fat bass");
    EXPECT_EQ(all[10].name, "Vintage lead");
    EXPECT_EQ(all[11].name, "Reese bass");
    // One name per group boundary keeps the order honest without copying the table.
    const char* order[] = {"Riser", "Acid 303 (ladder)", "Fold riser", "808 glide", "Cloud pad", "Phaser Juno pad",
                           "Tube bass", "FM4 e-piano", "FM4 metal lead", "MSEG gated pad", "MSEG pluck sweep"};
    // Each adjacent pair must rise in position, for example "Riser" before "Acid 303 (ladder)".
    // Starting at 1 keeps order[i - 1] in range, and the streamed name shows which boundary
    // failed.
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(indexOfName(order[i - 1]), indexOfName(order[i])) << order[i];
    std::set<std::string> names;
    // insert reports false in .second when the name is already in the set, so each repeat of a
    // name fails once with its own message.
    for (const auto& p : all) EXPECT_TRUE(names.insert(p.name).second) << "duplicate " << p.name;
}

TEST(Presets, EveryPatchIsNormalised) {
    // A patch counts as normalised when toJson followed by fromJson gives back an equal Patch. A
    // preset holding a value that the JSON form does not carry would compare unequal here.
    for (const auto& p : PRESETS().all()) EXPECT_EQ(fromJson(toJson(p.patch)), p.patch) << p.name;
}

TEST(Presets, CategoriesInTheirOrderAndEveryListedNameIsAPatch) {
    const auto& cats = PRESET_CATS();
    ASSERT_EQ(cats.size(), 15u);
    EXPECT_EQ(cats[0].name, "Bass");
    EXPECT_EQ(cats[3].name, "Keys & plucks");
    EXPECT_EQ(cats[6].name, "FM4");
    EXPECT_EQ(cats[14].name, "Ring mod & noise");
    for (const auto& c : cats)
        for (const auto& n : c.presets) EXPECT_TRUE(PRESETS().contains(n)) << c.name << ": " << n;
    EXPECT_EQ(cats[0].presets.front(), "Fat bass");
    // Index 9 and index 10 pin where the ladder acid entry sits inside Bass, not just that it is
    // present.
    EXPECT_EQ(cats[0].presets[9], "Log drum");
    EXPECT_EQ(cats[0].presets[10], "Acid 303 (ladder)");
    EXPECT_EQ(cats[0].presets.back(), "Game Boy wave bass");
    EXPECT_EQ(cats[6].presets.size(), 6u);
    EXPECT_EQ(cats[7].name, "Modulation");
    EXPECT_EQ(cats[7].presets,
              (std::vector<std::string>{"MSEG gated pad", "Drawn LFO wobble", "S&H filter blips", "MSEG pluck sweep"}));
}

TEST(Presets, EveryBuiltPatchButInitHasACategory) {
    for (const auto& p : PRESETS().all())
        if (p.name != "Init") {
            // Only Init may fall back to "Other"; every other built patch must be listed under
            // some category.
            EXPECT_NE(presetCategory(p.name), "Other") << p.name;
        }
    EXPECT_EQ(presetCategory("Init"), "Other");
    EXPECT_EQ(presetCategory("Supersaw"), "Lead");
    EXPECT_EQ(presetCategory("Shimmer keys"), "Keys & plucks");
}

TEST(Presets, TellingRowsAreKept) {
    // find returns a pointer, and the PresetTable test shows it is nullptr for an unknown name.
    // Dereferencing here assumes each of these names exists.
    const Patch& fat = *PRESETS().find("Fat bass");
    EXPECT_EQ(fat.osc[1].wave, "square");
    EXPECT_EQ(fat.osc[1].detune, 6);
    EXPECT_EQ(fat.osc[2].oct, -2);
    EXPECT_EQ(fat.filter.slope, 24);
    // EXPECT_EQ on doubles is exact, so the stored literal must stay exactly 0.12 and not just
    // something close to it.
    EXPECT_EQ(fat.aenv.r, 0.12);

    const Patch& saw = *PRESETS().find("Supersaw");
    EXPECT_EQ(saw.osc[0].uni, 7);
    EXPECT_FALSE(saw.osc[2].on);
    EXPECT_EQ(saw.fx.ping, 1);
    EXPECT_EQ(saw.glide, 0.04);

    const Patch& acid = *PRESETS().find("Acid 303 (ladder)");
    EXPECT_EQ(acid.filter.type, "ladder");
    EXPECT_EQ(acid.voice.mode, "legato");
    EXPECT_EQ(acid.macros[1].name, "Squelch");
    ASSERT_EQ(acid.macros[1].targets.size(), 2u);
    EXPECT_EQ(acid.macros[1].targets[1].path, "filter.env");

    const Patch& comb = *PRESETS().find("Comb Karplus bass");
    EXPECT_EQ(comb.osc[0].level, 0);
    EXPECT_EQ(comb.mods[0].src, "menv");
    EXPECT_EQ(comb.mods[0].dst, "o1");

    const Patch& gate = *PRESETS().find("Trance gate pad");
    EXPECT_EQ(gate.lfo3.steps[2], 0);
    EXPECT_EQ(gate.mods[0].amt, -0.9);

    const Patch& glide = *PRESETS().find("808 glide");
    EXPECT_EQ(glide.aenv.d, 2.4);
    EXPECT_EQ(glide.mods[0].dst, "pitch");
    EXPECT_EQ(glide.mods[0].amt, 0.08);
}

TEST(Presets, LevelTrimsMultiplyCapAndRound) {
    struct Case {
        const char* name;
        int osc;
        double level;
    } cases[] = {
        {"Plugg xylophone", 0, 0.96}, // 0.4 x 2.4
        {"Plugg xylophone", 1, 0.24},
        {"Vocal chop stab", 0, 0.96},
        {"Horror bell", 0, 0.7},      // 0.5 x 1.4
        {"Drill choir", 0, 0.8},
        {"PluggnB e-piano", 1, 0.17}, // 0.12 x 1.4 = 0.168
    };
    // Each expected value is the untrimmed level multiplied by the trim, then rounded. For
    // example, 0.12 x 1.4 = 0.168 is stored as 0.17.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(PRESETS().find(c.name)->osc[c.osc].level, c.level) << c.name;
    for (const auto& p : PRESETS().all())
        for (const auto& o : p.patch.osc) EXPECT_LE(o.level, 1) << p.name;
    // A name with no trim gives a result that tests as false.
    EXPECT_FALSE(presetLevelTrim("Supersaw"));
}

TEST(PresetTable, LaterGroupsNeverReplaceAName) {
    PresetTable t;
    Patch a = INIT_PATCH, b = INIT_PATCH;
    b.glide = 0.3;
    t.add("X", a);
    // Adding a second patch under the same name keeps the first one: the size stays 1, and glide
    // stays at Init's 0 rather than b's 0.3.
    t.add("X", b);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.find("X")->glide, 0);
    EXPECT_EQ(t.find("Y"), nullptr);
}

} // namespace presets_test
} // namespace sv
