// The response curve follows each filter kind's shape.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/instruments/filter_response.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace filter_response_test {

constexpr int N = 200;

// dB at the point nearest to hz.
double at(const std::vector<double>& db, double hz) {
    const double t = std::log(hz / CURVE_LOW_HZ) / std::log(CURVE_HIGH_HZ / CURVE_LOW_HZ);
    return db[static_cast<size_t>(std::lround(t * (N - 1)))];
}

TEST(FilterResponse, PointsSpanTwentyHertzToTwentyKilohertz) {
    EXPECT_EQ(curvePoints(100), 64);
    EXPECT_EQ(curvePoints(501), 250);
    EXPECT_DOUBLE_EQ(curveFrequency(0, N), 20);
    EXPECT_NEAR(curveFrequency(N - 1, N), 20000, 1e-9);
}

TEST(FilterResponse, ShapesOfTheKinds) {
    Filter f;
    f.cutoff = 1000;
    f.res = 0.7;
    struct Case {
        const char* type;
        int slope;
        double lowHz, highHz;
        bool lowLouder; // the pass band is below the cutoff
        double minDiffDb;
    } cases[] = {
        {"lowpass", 12, 100, 10000, true, 30},  {"lowpass", 24, 100, 10000, true, 60},
        {"highpass", 12, 100, 10000, false, 30}, {"ladder", 12, 100, 10000, true, 50},
        {"acid", 12, 100, 10000, true, 50},      {"ms20", 12, 100, 10000, true, 30},
    };
    for (const auto& c : cases) {
        f.type = c.type;
        f.slope = c.slope;
        const auto db = filterResponseDb(f, N, true);
        const double diff = at(db, c.lowHz) - at(db, c.highHz);
        EXPECT_GT(c.lowLouder ? diff : -diff, c.minDiffDb) << c.type << " " << c.slope;
        for (double v : db) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(FilterResponse, ResonancePeaksAndCombTeeth) {
    Filter f;
    f.cutoff = 1000;
    f.type = "lowpass";
    f.res = 12;
    EXPECT_GT(at(filterResponseDb(f, N, true), 1000), 10); // the biquad's Q is a peak in dB
    f.type = "comb";
    f.cutoff = 500;
    f.res = 22;
    const auto comb = filterResponseDb(f, N, true);
    // Teeth at multiples of the comb pitch, dips half-way.
    EXPECT_GT(at(comb, 1000) - at(comb, 750), 15);
    f.type = "formant";
    f.cutoff = 1000;
    f.vowel = 0; // A: 800, 1150, 2900 Hz
    const auto formant = filterResponseDb(f, N, true);
    EXPECT_GT(at(formant, 800) - at(formant, 6000), 20);
}

} // namespace filter_response_test
} // namespace sv
