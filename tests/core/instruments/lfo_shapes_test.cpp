// Starting shapes of the drawn LFO and painting into it.
#include "core/instruments/lfo_shapes.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace lfo_shapes_test {

// A fixed seed is used because lfoShape takes a generator for every shape. With 32 points, index 8
// is a quarter turn, so a sine peaks there, and index 4 gives 0.707. Values keep three decimals:
// saw up at point 31 is −1 + 2·31/32 = 0.9375, which becomes 0.938.
TEST(LfoShapes, StartingShapesAtTellingPoints) {
    Rng rng(7);
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> points;
    } cases[] = {
        {"Sine", {{0, 0}, {8, 1}, {4, 0.707}, {24, -1}}},
        {"Triangle", {{0, 0}, {8, 1}, {16, 0}, {24, -1}, {4, 0.5}}},
        {"Saw up", {{0, -1}, {16, 0}, {31, 0.938}}},
        {"Saw down", {{0, 1}, {31, -0.937}}}, // halves round up
        {"Square", {{0, 1}, {15, 1}, {16, -1}, {31, -1}}},
        {"Ramp & hold", {{0, -1}, {10, 0}, {19, 0.9}, {20, 1}, {31, 1}}},
    };
    for (const auto& c : cases) {
        const auto s = lfoShape(c.name, rng);
        ASSERT_TRUE(s) << c.name;
        for (auto [i, v] : c.points) EXPECT_DOUBLE_EQ((*s)[i], v) << c.name << " point " << i;
    }
    // Seven shapes: the six in the table plus "Random steps".
    EXPECT_EQ(LFO_SHAPES().size(), 7u);
    // An unknown name gives an empty result.
    EXPECT_FALSE(lfoShape("Wobble", rng));
}

TEST(LfoShapes, RandomStepsHoldEachValueForFourPoints) {
    Rng a(3), b(3), c(4);
    const auto s = *lfoShape("Random steps", a);
    for (int i = 0; i < LFO_SHAPE_POINTS; ++i) {
        // i − i % 4 is the first point of i's group of four, so with i = 6 the value is compared
        // with s[4].
        EXPECT_EQ(s[i], s[i - i % 4]);
        EXPECT_GE(s[i], -1);
        EXPECT_LE(s[i], 1);
    }
    EXPECT_EQ(s, *lfoShape("Random steps", b)) << "seeded";
    // The same seed repeats the steps, and another seed changes them.
    EXPECT_NE(s, *lfoShape("Random steps", c));
}

TEST(LfoShapes, PaintingSetsThePointAndFillsTheLineFromTheLast) {
    LfoShape s{};
    // 310 px wide: 10 px per point; 100 px high: the top is +1, the bottom −1.
    int last = paintShape(s, 20, 0, 310, 100, std::nullopt);
    // With a 310 px width, x = 20 falls on point 2, and y = 0 gives +1.
    EXPECT_EQ(last, 2);
    EXPECT_EQ(s[2], 1);
    // The line from (2, +1) to (6, −1) fills points 2 to 6 in steps of 0.5.
    last = paintShape(s, 60, 100, 310, 100, last);
    EXPECT_EQ(last, 6);
    const double expect[] = {1, 0.5, 0, -0.5, -1};
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(s[2 + k], expect[k]);
    // Backwards, off the canvas and in thirds (3 decimals).
    last = paintShape(s, -50, 150, 310, 100, last);
    // x = −50 clamps to point 0, and y = 150 clamps to −1.
    EXPECT_EQ(last, 0);
    EXPECT_EQ(s[0], -1);
    EXPECT_EQ(s[1], -1);
    // x = 310 is the last point. y = 100/3 gives 1 − 2/3, which is kept as 0.333.
    paintShape(s, 310 * 31 / 31.0, 100 / 3.0, 310, 100, std::nullopt);
    EXPECT_DOUBLE_EQ(s[31], 0.333);
    // A zero width returns the given last index unchanged.
    EXPECT_EQ(paintShape(s, 5, 5, 0, 100, 4), 4) << "an empty canvas paints nothing";
}

} // namespace lfo_shapes_test
} // namespace sv
