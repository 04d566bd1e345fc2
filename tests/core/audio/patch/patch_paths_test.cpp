// Dotted paths reach every kind of patch field and refuse everything else.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_paths.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace patch_paths_test {

// Paths are dot-separated, with list indices written as plain numbers. Switches read and write as
// 1 and 0, and integer fields round, so 4.6 becomes 5.
TEST(PatchPaths, ReadAndWriteNumbersSwitchesAndTexts) {
    Patch p = INIT_PATCH;
    EXPECT_EQ(pathNumber(p, "filter.cutoff"), 2400);
    EXPECT_TRUE(setPathNumber(p, "osc.2.detune", -12));
    EXPECT_EQ(p.osc[2].detune, -12);
    EXPECT_TRUE(setPathNumber(p, "osc.0.uni", 4.6)); // integer fields round
    EXPECT_EQ(p.osc[0].uni, 5);
    EXPECT_TRUE(setPathNumber(p, "osc.1.on", 1));
    EXPECT_TRUE(p.osc[1].on);
    EXPECT_EQ(pathNumber(p, "osc.1.on"), 1);
    EXPECT_TRUE(setPathNumber(p, "macros.1.val", 0.25));
    EXPECT_EQ(p.macros[1].val, 0.25);
    EXPECT_TRUE(setPathNumber(p, "mods.3.amt", -0.5));
    EXPECT_EQ(p.mods[3].amt, -0.5);
    EXPECT_TRUE(setPathNumber(p, "osc.0.ops.3.r", 7));
    EXPECT_EQ(p.osc[0].ops[3].r, 7);
    EXPECT_TRUE(setPathText(p, "filter.type", "ladder"));
    EXPECT_EQ(pathText(p, "filter.type"), "ladder");
    EXPECT_TRUE(setPathNumber(p, "lfo3.steps.4", 0.5));
    EXPECT_EQ(p.lfo3.steps[4], 0.5);
}

// The refused paths are: empty, a record without a field, an unknown field, index 8 past the last
// oscillator, a negative or non-numeric index, an extra segment, an empty segment, an unknown
// record, and a text field read as a number.
TEST(PatchPaths, RefuseUnknownOutOfRangeAndWrongKinds) {
    Patch p = INIT_PATCH;
    for (const char* path : {"", "filter", "filter.nope", "osc.8.level", "osc.-1.level", "osc.x.level",
                             "osc.0.level.x", "osc..level", "nope.cutoff", "filter.type"})
        EXPECT_FALSE(pathNumber(p, path)) << path;
    // A NaN write is refused and leaves the patch unchanged, and text cannot be written into a
    // number field.
    EXPECT_FALSE(setPathNumber(p, "filter.cutoff", std::nan("")));
    EXPECT_EQ(p, INIT_PATCH);
    EXPECT_FALSE(setPathText(p, "filter.cutoff", "x"));
}

} // namespace patch_paths_test
} // namespace sv
