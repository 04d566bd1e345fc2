// Number rules: floored mod, halves up, clamping, pitch, and JavaScript-like number text.
#include "core/util/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sv;

// The result takes the sign of the divisor, so -1 mod 12 is 11 and 5 mod -3 is -1. The same rule
// holds for doubles: -0.5 mod 1.0 is 0.5.
TEST(Number, FlooredMod) {
    EXPECT_EQ(mod(-1, 12), 11);
    EXPECT_EQ(mod(13, 12), 1);
    EXPECT_EQ(mod(-12, 12), 0);
    EXPECT_EQ(mod(5, -3), -1);
    EXPECT_DOUBLE_EQ(mod(-0.5, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(mod(7.25, 2.0), 1.25);
}

// Halves round toward positive infinity, so -2.5 gives -2 but -2.6 gives -3. Clamping NaN gives
// the lower bound.
TEST(Number, RoundHalfUpAndClamp) {
    EXPECT_EQ(roundHalfUp(2.5), 3);
    EXPECT_EQ(roundHalfUp(-2.5), -2);
    EXPECT_EQ(roundHalfUp(-2.6), -3);
    EXPECT_EQ(clamp(5, 0, 1), 1);
    EXPECT_EQ(clamp(-5, 0, 1), 0);
    EXPECT_EQ(clamp(std::nan(""), 0.25, 1), 0.25);
}

// MIDI 69 is 440 Hz, and every 12 semitones doubles the frequency, so 81 gives 880.
TEST(Number, Mtof) {
    EXPECT_DOUBLE_EQ(mtof(69), 440.0);
    EXPECT_NEAR(mtof(60), 261.6255653, 1e-6);
    EXPECT_DOUBLE_EQ(mtof(81), 880.0);
}

TEST(Number, TextLikeJavaScript) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {0, "0"},          {-0.0, "0"},        {5, "5"},         {-5, "-5"},        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},    {1e21, "1e+21"},  {1e20, "100000000000000000000"},
        {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"}, {123.456, "123.456"}, {2.5e-7, "2.5e-7"},
        {std::numeric_limits<double>::infinity(), "Infinity"}, {std::nan(""), "NaN"}, {1234567.5, "1234567.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(numText(c.x), c.text) << c.text;
}

// Rounding works on the exact binary value, so 1.005 gives "1.00". Exact binary halves round away
// from zero: 0.125 gives "0.13" and -0.125 gives "-0.13". A negative value that rounds to zero
// prints without its sign.
TEST(Number, FixedLikeJavaScript) {
    struct Case {
        double x;
        int digits;
        const char* text;
    } cases[] = {
        {1.005, 2, "1.00"}, // 1.005 is 1.00499999... in binary
        {2.5, 0, "3"},      {0.125, 2, "0.13"}, {-0.125, 2, "-0.13"}, {-0.0001, 2, "0.00"},
        {12.3456, 1, "12.3"}, {0, 3, "0.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixedText(c.x, c.digits), c.text) << c.x << " " << c.digits;
}
