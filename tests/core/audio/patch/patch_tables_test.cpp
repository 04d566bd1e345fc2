// The patch's lists, modulation read-outs, curves and velocity response.
#include "core/audio/patch/patch_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace patch_tables_test {

// Entries are checked by position as well as by key. indexOf gives a key's position, or -1 when
// the key is absent.
TEST(PatchTables, ListsKeepTheirOrder) {
    EXPECT_EQ(WAVES[0].key, "sine");
    EXPECT_EQ(WAVES[3].label, "Saw");
    EXPECT_EQ(WAVES[12].key, "fmx");
    EXPECT_EQ(WAVES[12].label, "FM Lab");
    EXPECT_EQ(WAVES[15].key, "chip");
    EXPECT_EQ(MOD_SRC[0].label, "\u2014");
    EXPECT_EQ(MOD_SRC[13].key, "slide");
    EXPECT_EQ(MOD_SRC[14].label, "OSC 1 (audio rate)");
    EXPECT_EQ(MOD_SRC[21].key, "osc8");
    EXPECT_EQ(MOD_DST[5].key, "o1");
    EXPECT_EQ(MOD_DST[12].label, "OSC 8 level");
    EXPECT_EQ(MOD_DST[26].key, "morph");
    EXPECT_EQ(MOD_DST.size(), 27u);
    EXPECT_EQ(MOD_CURVES[4].label, "Unipolar (0\u20261)");
    EXPECT_EQ(PHYS_MODELS[5].label, "Membrane");
    EXPECT_EQ(indexOf(PHYS_EXC, "bow"), 2);
    EXPECT_EQ(indexOf(WAVES, "organ"), -1);
}

// findModDest gives a pointer into the table, or nullptr for an unknown key.
TEST(PatchTables, DestinationScales) {
    const struct {
        const char* key;
        double scale;
    } cases[] = {{"pitch", 1200}, {"cutoff", 4800}, {"reso", 15},   {"o4", 0.32},
                 {"pw", 0.45},    {"sync", 4},      {"gsize", 0.2}, {"gdens", 60},
                 {"atilt", 12},   {"fmwarp", 0.5},  {"cut2", 4800}};
    for (const auto& c : cases) {
        const ModDest* d = findModDest(c.key);
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_EQ(d->scale, c.scale) << c.key;
    }
    EXPECT_EQ(findModDest("volume"), nullptr);
}

TEST(PatchTables, AmountReadOuts) {
    const struct {
        const char* dst;
        double a;
        const char* text;
    } cases[] = {
        {"pitch", 0.5, "+600 ct"},
        {"pitch", -0.25, "-300 ct"},
        {"pitch", 0, "0 ct"},
        {"cutoff", 0.375, "+1.50 oct"},
        {"cutoff", -1, "-4.00 oct"},
        {"reso", 0.5, "+7.5 Q"},
        {"amp", 0.255, "+26%"},
        {"pan", -0.5, "-50%"},
        {"o3", 1, "+100%"},
        {"fm", 0.3, "+1.5 idx"},
        {"pw", 0.5, "+23%"},
        {"sync", 0.5, "+2.00\u00d7"},
        {"fold", -0.1, "-10%"},
        {"gdens", 0.2, "+20%"},
        {"atilt", -0.5, "-6.0 dB/oct"},
        {"fmwarp", 0.5, "+0.25\u00d7 exponent"},
        {"cut2", 0.5, "0.50"},
        {"morph", -0.25, "-0.25"},
        {"unknown", 0.5, "0.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modAmountText(c.dst, c.a), c.text) << c.dst << " " << c.a;
}

// The cases show the curves. exp keeps the sign and squares (-0.5 to -0.25), and log is its
// inverse (0.25 to 0.5). uni maps -1..1 to 0..1 (0.5 to 0.75), and inv negates. step snaps to
// quarters, with halves going upward (0.375 to 0.5, -0.375 to -0.25). An unknown key is linear.
TEST(PatchTables, CurveFunctions) {
    const struct {
        const char* key;
        double x, y;
    } cases[] = {
        {"lin", -0.3, -0.3},     {"exp", -0.5, -0.25}, {"exp", 0.5, 0.25},  {"log", -0.25, -0.5},
        {"log", 0.25, 0.5},      {"s", 1, 1},          {"s", 0.5, 0.6875},  {"uni", -1, 0},
        {"uni", 0.5, 0.75},      {"inv", 0.4, -0.4},   {"step", 0.3, 0.25}, {"step", 0.375, 0.5},
        {"step", -0.375, -0.25}, {"nope", 0.7, 0.7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(modCurveValue(c.key, c.x), c.y) << c.key << " " << c.x;
}

// The 1025 samples cover -1..1 in steps of 1/512, so index 768 is x = 0.5 and exp gives 0.25. An
// unknown curve is linear: index 256 is -0.5.
TEST(PatchTables, ShapingTableSamplesTheCurveFromMinusOneToOne) {
    const auto& exp = modCurve("exp");
    ASSERT_EQ(exp.size(), 1025u);
    EXPECT_FLOAT_EQ(exp[0], -1);
    EXPECT_FLOAT_EQ(exp[512], 0);
    EXPECT_FLOAT_EQ(exp[768], 0.25f);
    EXPECT_FLOAT_EQ(exp[1024], 1);
    EXPECT_FLOAT_EQ(modCurve("uni")[0], 0);
    EXPECT_EQ(&modCurve("exp"), &exp); // built once
    EXPECT_FLOAT_EQ(modCurve("unknown")[256], -0.5f);
}

// soft takes the square root (0.25 to 0.5) and hard squares. fixed ignores velocity and gives
// 0.85. linear and unknown names pass the value through, and a negative velocity gives 0.
TEST(PatchTables, VelocityCurves) {
    EXPECT_DOUBLE_EQ(velCurve(0.25, "soft"), 0.5);
    EXPECT_DOUBLE_EQ(velCurve(0.5, "hard"), 0.25);
    EXPECT_DOUBLE_EQ(velCurve(0.1, "fixed"), 0.85);
    EXPECT_DOUBLE_EQ(velCurve(0.3, "linear"), 0.3);
    EXPECT_DOUBLE_EQ(velCurve(0.3, "odd"), 0.3);
    EXPECT_DOUBLE_EQ(velCurve(-1, "soft"), 0);
}

} // namespace patch_tables_test
} // namespace sv
