// Step painting and patterns, MSEG point editing with its sustain rules, read-outs and sync.
#include "core/instruments/mod_editing.hpp"

#include "core/audio/patch/patch_json.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace mod_editing_test {

// Each point's d is the time since the previous point, not an absolute time.
std::vector<double> ds(const Mseg& m) {
    std::vector<double> out;
    for (const auto& p : m.pts)
        out.push_back(p.d);
    return out;
}
std::vector<double> vs(const Mseg& m) {
    std::vector<double> out;
    for (const auto& p : m.pts)
        out.push_back(p.v);
    return out;
}

// A default four-point MSEG with its sustain and loop points replaced.
Mseg withSus(int sus, int loop = 0) {
    Mseg m; // four points: times 0, 0.01, 0.41, 1.61
    m.sus = sus;
    m.loop = loop;
    return m;
}

// A canvas on which one millisecond is one pixel for the default MSEG (T = 1.61 × 1.05) and a
// level v sits at y = 106 − 100v.
const MsegCanvas MS_CANVAS{1690.5, 112};

// The canvas is 160 × 100, so each of the 16 steps is 10 px wide. y = 0 is +1 and y = 100 is −1. x
// outside the canvas clamps to the first or last step. Values keep two decimals, so y = 33.3 gives
// 0.334, stored as 0.33. A value of ±0.02 snaps to 0, while ±0.04 is kept.
TEST(StepLfoEditing, PaintingPicksTheStepAndSnapsNearZero) {
    struct Case {
        double x, y;
        int index;
        double value;
    } cases[] = {
        {0, 0, 0, 1},        {159.9, 100, 15, -1}, {170, 50, 15, 0},  {-5, 25, 0, 0.5},
        {10, 49, 1, 0},      {20, 51, 2, 0},       {30, 48, 3, 0.04}, {40, 52, 4, -0.04},
        {50, 33.3, 5, 0.33}, {60, -20, 6, 1},      {70, 140, 7, -1},  {9.99, 90, 0, -0.8},
    };
    for (const auto& c : cases) {
        Steps s{};
        s.fill(0.5);
        const auto i = paintStep(s, c.x, c.y, 160, 100);
        ASSERT_TRUE(i) << c.x;
        EXPECT_EQ(*i, c.index) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(s[static_cast<size_t>(c.index)], c.value) << c.x << "," << c.y;
        for (int k = 0; k < STEP_LFO_STEPS; ++k)
            if (k != c.index) {
                EXPECT_EQ(s[static_cast<size_t>(k)], 0.5) << "only one step changes";
            }
    }
    Steps s{};
    // A zero width or height returns nothing and leaves every step as it was.
    EXPECT_FALSE(paintStep(s, 5, 5, 0, 100));
    EXPECT_FALSE(paintStep(s, 5, 5, 160, 0));
    EXPECT_EQ(s, Steps{});
}

// Ramp runs 1 − 2i/15 rounded to two decimals: step 1 is 0.8667, kept as 0.87, and step 8 is
// −0.0667, kept as −0.07.
TEST(StepLfoEditing, PatternsAtTellingSteps) {
    Rng rng(1);
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> steps;
    } cases[] = {
        {"Ramp", {{0, 1}, {1, 0.87}, {8, -0.07}, {15, -1}}},
        {"Square", {{0, 1}, {1, -1}, {14, 1}, {15, -1}}},
        {"Gate", {{0, 1}, {1, 0.3}, {2, -0.4}, {3, 0.6}, {4, 1}, {15, 0.6}}},
        {"Clear", {{0, 0}, {7, 0}, {15, 0}}},
    };
    for (const auto& c : cases) {
        const auto s = stepPattern(c.name, rng);
        ASSERT_TRUE(s) << c.name;
        for (auto [i, v] : c.steps)
            EXPECT_DOUBLE_EQ((*s)[static_cast<size_t>(i)], v) << c.name << " step " << i;
    }
    EXPECT_EQ(STEP_PATTERNS(), (std::vector<std::string>{"Random", "Ramp", "Square", "Gate", "Clear"}));
    EXPECT_FALSE(stepPattern("Saw", rng));
}

TEST(StepLfoEditing, RandomPatternIsSeededAndKeepsTwoDecimals) {
    Rng a(5), b(5), c(6);
    const Steps s = *stepPattern("Random", a);
    for (double v : s) {
        EXPECT_GE(v, -1);
        EXPECT_LE(v, 1);
        // v·100 must be a whole number within 1e-9, so each value has at most two decimals.
        EXPECT_NEAR(v * 100, std::round(v * 100), 1e-9) << v;
    }
    EXPECT_EQ(s, *stepPattern("Random", b));
    EXPECT_NE(s, *stepPattern("Random", c));
}

// Rates show two decimals, and 0.125 shows as "0.13". A smoothing below 0.01 reads "hard steps".
TEST(ModEditing, ReadOuts) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmtStepLength(16), "16 steps"},      {fmtStepLength(1), "1 steps"},
        {fmtStepRate(2), "2.00 /s"},          {fmtStepRate(0.125), "0.13 /s"},
        {fmtStepSmooth(0.009), "hard steps"}, {fmtStepSmooth(0.15), "15%"},
        {fmtShSmooth(0), "stepped"},          {fmtShSmooth(0.5), "50%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// At 120 bpm, four bars last 8 s, so a full step cycle runs at 0.125 per second. At 100 bpm the
// same gives 1/9.6, which the function returns rounded to 0.1042.
TEST(ModEditing, TempoSyncRates) {
    struct Case {
        double got, want;
    } cases[] = {
        {stepSyncedRate(120, STEP_SYNC[0].mult), 0.125},  {stepSyncedRate(120, STEP_SYNC[1].mult), 0.25},
        {stepSyncedRate(100, STEP_SYNC[0].mult), 0.1042}, {stepSyncedRate(130, STEP_SYNC[4].mult), 2.1667},
        {syncedRate(100, SH_SYNC[0].mult), 1.667},      {syncedRate(120, SH_SYNC[3].mult), 16},
        {syncedRate(90, SH_SYNC[2].mult), 6},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.got, c.want);
    std::vector<std::string> labels;
    for (const auto& d : STEP_SYNC)
        labels.push_back(d.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"4 bars", "2 bars", "1 bar", "\u00bd bar", "\u00bc bar"}));
}

// The total is the sum of every d: 0.01 + 0.4 + 1.2 = 1.61. The canvas is 1610 × 1.05 px wide, so
// 0.41 s falls at 410 px. levelAt clamps to the range 0 to 1. A 0.1 s envelope still scales to a
// quarter second, and 0.25 × 1.05 × 1000 = 262.5 px.
TEST(MsegEditing, CanvasGeometry) {
    const Mseg m;
    EXPECT_NEAR(msegTotal(m), 1.61, 1e-12);
    EXPECT_NEAR(MS_CANVAS.x(m, 0.41), 410, 1e-9);
    EXPECT_DOUBLE_EQ(MS_CANVAS.y(0), 106);
    EXPECT_DOUBLE_EQ(MS_CANVAS.y(1), 6);
    EXPECT_DOUBLE_EQ(MS_CANVAS.levelAt(56), 0.5);
    EXPECT_DOUBLE_EQ(MS_CANVAS.levelAt(-40), 1);
    EXPECT_DOUBLE_EQ(MS_CANVAS.levelAt(300), 0);
    // A short envelope still spans a quarter second.
    const Mseg shortOne = makeMseg({{0, 0}, {0.1, 1}});
    const MsegCanvas quarter{262.5, 112};
    EXPECT_NEAR(quarter.x(shortOne, 0.1), 100, 1e-9);
}

TEST(MsegEditing, PicksTheNearestPointWithinReach) {
    const Mseg m;
    // Points at (0,106), (10,6), (410,71), (1610,106).
    EXPECT_EQ(msegPointAt(m, MS_CANVAS, 405, 75, 14), 2);
    EXPECT_EQ(msegPointAt(m, MS_CANVAS, 3, 100, 14), 0);
    EXPECT_EQ(msegPointAt(m, MS_CANVAS, 9, 10, 14), 1);
    EXPECT_FALSE(msegPointAt(m, MS_CANVAS, 430, 71, 14));
    EXPECT_FALSE(msegPointAt(m, MS_CANVAS, 800, 50, 14));
}

// Dragging point 2 to x = 800 puts it at 0.8 s, so its d becomes 0.8 − 0.01 = 0.79. Point 3 keeps
// its 1.2 and moves along with it. Point 3 at x = 1234.56 gives 1.23456 − 0.41, which is kept as
// 0.825.
TEST(MsegEditing, DraggingSetsLevelAndStageSoLaterPointsMoveAlong) {
    struct Case {
        int point;
        double x, y;
        std::vector<double> d, v;
    } cases[] = {
        {2, 800, 56, {0, 0.01, 0.79, 1.2}, {0, 1, 0.5, 0}},
        {1, -50, 106, {0, 0.001, 0.4, 1.2}, {0, 0, 0.35, 0}},       // never before the previous point
        {0, 500, 6, {0, 0.01, 0.4, 1.2}, {1, 1, 0.35, 0}},          // the first point only changes level
        {3, 20000, 200, {0, 0.01, 0.4, 8}, {0, 1, 0.35, 0}},        // stages last at most 8 s
        {3, 1234.56, 6.04, {0, 0.01, 0.4, 0.825}, {0, 1, 0.35, 1}}, // 3 decimals
        {7, 100, 50, {0, 0.01, 0.4, 1.2}, {0, 1, 0.35, 0}},         // no such point
    };
    for (const auto& c : cases) {
        Mseg m;
        msegDrag(m, c.point, MS_CANVAS, c.x, c.y);
        EXPECT_EQ(ds(m), c.d) << "point " << c.point << " to " << c.x;
        EXPECT_EQ(vs(m), c.v) << "point " << c.point << " to " << c.x;
    }
}

// Removing a point drops its d, and the next point keeps its own d, so later points move earlier.
// A sustain index after or on the removed point goes down by one. If it reaches 0 through that
// shift, there is no sustain, which is −1.
TEST(MsegEditing, RemovingAPointMovesTheSustainDown) {
    struct Case {
        int sus, remove;
        bool removed;
        int susAfter;
        std::vector<double> d;
    } cases[] = {
        {2, 1, true, 1, {0, 0.4, 1.2}},  // before the sustain point
        {2, 2, true, 1, {0, 0.01, 1.2}}, // the sustain point itself
        {2, 3, true, 2, {0, 0.01, 0.4}}, // after it
        {1, 1, true, -1, {0, 0.4, 1.2}}, // reaching 0 means no sustain
        {-1, 2, true, -1, {0, 0.01, 1.2}},
        {0, 1, true, 0, {0, 0.4, 1.2}},        // a stored hold on point 0 is kept
        {2, 0, false, 2, {0, 0.01, 0.4, 1.2}}, // never the first point
        {2, 4, false, 2, {0, 0.01, 0.4, 1.2}},
        {2, -1, false, 2, {0, 0.01, 0.4, 1.2}},
    };
    for (const auto& c : cases) {
        Mseg m = withSus(c.sus);
        EXPECT_EQ(msegRemove(m, c.remove), c.removed) << c.sus << "/" << c.remove;
        EXPECT_EQ(m.sus, c.susAfter) << c.sus << "/" << c.remove;
        EXPECT_EQ(ds(m), c.d) << c.sus << "/" << c.remove;
    }
    Mseg two = makeMseg({{0, 0}, {0.5, 1}}, 1);
    // A sustain of 1 on a two-point MSEG stays, because the removal is refused.
    EXPECT_FALSE(msegRemove(two, 1)) << "two points always remain";
    EXPECT_EQ(two.pts.size(), 2u);
    EXPECT_EQ(two.sus, 1);
}

// Inserting at 0.2 s splits the stage from 0.01 to 0.41 into 0.19 and 0.21. The sustain moves up
// only when the new point lands at or before it. A point placed right on an existing one gets the
// minimum 0.001. A time of 0 still goes after point 0, and a level of 1.7 is clamped to 1.
TEST(MsegEditing, InsertingSplitsTheStageAndMovesTheSustainUp) {
    struct Case {
        int sus;
        double t, v;
        int index, susAfter;
        std::vector<double> d;
    } cases[] = {
        {2, 0.2, 0.5, 2, 3, {0, 0.01, 0.19, 0.21, 1.2}},
        {2, 0.005, 0.5, 1, 3, {0, 0.005, 0.005, 0.4, 1.2}},
        {2, 1.0, 0.5, 3, 2, {0, 0.01, 0.4, 0.59, 0.61}},    // after the sustain point: it stays
        {2, 0.41, 0.5, 3, 2, {0, 0.01, 0.4, 0.001, 1.199}}, // right on a point
        {2, 2.0, 0.5, 4, 2, {0, 0.01, 0.4, 1.2, 0.39}},     // past the end: a new last stage
        {-1, 0.2, 0.5, 2, -1, {0, 0.01, 0.19, 0.21, 1.2}},
        {1, 0.01, 0.5, 2, 1, {0, 0.01, 0.001, 0.399, 1.2}},
        {1, 0.0, 1.7, 1, 2, {0, 0.001, 0.009, 0.4, 1.2}},
    };
    for (const auto& c : cases) {
        Mseg m = withSus(c.sus);
        const auto i = msegInsert(m, c.t, c.v);
        ASSERT_TRUE(i) << c.t;
        EXPECT_EQ(*i, c.index) << c.t;
        EXPECT_EQ(m.sus, c.susAfter) << c.t;
        for (size_t k = 0; k < c.d.size() && k < m.pts.size(); ++k)
            EXPECT_NEAR(m.pts[k].d, c.d[k], 1e-12) << c.t;
        EXPECT_EQ(m.pts.size(), c.d.size());
        EXPECT_DOUBLE_EQ(m.pts[static_cast<size_t>(c.index)].v, std::min(c.v, 1.0));
    }
    // An MSEG already at MAX_MSEG_POINTS refuses the insert and keeps its sustain.
    Mseg full = makeMseg(std::vector<std::pair<double, double>>(MAX_MSEG_POINTS, {0.1, 0.5}), 3);
    EXPECT_FALSE(msegInsert(full, 0.25, 0.5));
    EXPECT_EQ(full.pts.size(), size_t(MAX_MSEG_POINTS));
    EXPECT_EQ(full.sus, 3);
}

// A double-click near a point removes it, unless it is the first point or only two remain.
// Otherwise it inserts a point, unless the MSEG is full.
TEST(MsegEditing, DoubleClickRemovesAPointOrAddsOne) {
    struct Case {
        Mseg m;
        double x, y;
        MsegClick what;
        size_t points;
    } cases[] = {
        {Mseg{}, 412, 69, MsegClick::removed, 3},
        {Mseg{}, 2, 104, MsegClick::none, 4}, // the first point stays
        {Mseg{}, 1000, 20, MsegClick::inserted, 5},
        {makeMseg({{0, 0}, {1, 1}}), 1610, 6, MsegClick::none, 2}, // two points always remain
        {makeMseg(std::vector<std::pair<double, double>>(MAX_MSEG_POINTS, {0.1, 0.5})), 100, 100,
         MsegClick::none, size_t(MAX_MSEG_POINTS)},
    };
    for (auto& c : cases) {
        EXPECT_EQ(msegDoubleClick(c.m, MS_CANVAS, c.x, c.y), c.what) << c.x;
        EXPECT_EQ(c.m.pts.size(), c.points) << c.x;
    }
    Mseg m;
    msegDoubleClick(m, MS_CANVAS, 1000, 20);
    // y = 20 gives (106 − 20)/100 = 0.86. x = 1000 is 1.0 s, so d = 1.0 − 0.41 = 0.59.
    EXPECT_DOUBLE_EQ(m.pts[3].v, 0.86);
    EXPECT_DOUBLE_EQ(m.pts[3].d, 0.59);
}

// The length shows two decimals, so 0.005 s reads "0.01 s". A looping MSEG mentions the sustain
// point only when sus is above 0.
TEST(MsegEditing, InfoText) {
    struct Case {
        Mseg m;
        std::string want;
    } cases[] = {
        {withSus(2), "4 points \u00b7 1.61 s"},
        {withSus(2, 1), "4 points \u00b7 1.61 s \u00b7 looping up to the sustain point"},
        {withSus(-1, 1), "4 points \u00b7 1.61 s \u00b7 looping"},
        {withSus(0, 1), "4 points \u00b7 1.61 s \u00b7 looping"},
        {makeMseg({{5, 0}, {0.005, 1}}), "2 points \u00b7 0.01 s"}, // the first point's d does not count
    };
    for (const auto& c : cases)
        EXPECT_EQ(msegInfo(c.m), c.want);
}

TEST(MsegEditing, PresetsAsListedAndKeptByTheNormaliser) {
    std::vector<std::string> names;
    for (const auto& p : MSEG_PRESETS())
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pluck", "Swell", "Trance gate", "Ramp loop", "Bounce"}));
    const auto& ps = MSEG_PRESETS();
    EXPECT_EQ(ds(ps[0].mseg), (std::vector<double>{0, 0.005, 0.25, 0.6}));
    EXPECT_EQ(vs(ps[0].mseg), (std::vector<double>{0, 1, 0.15, 0}));
    EXPECT_EQ(ps[1].mseg.sus, 2);
    EXPECT_EQ(ps[2].mseg.loop, 1);
    EXPECT_EQ(ps[2].mseg.pts.size(), 5u);
    EXPECT_EQ(ps[3].mseg.loop, 1);
    EXPECT_EQ(vs(ps[4].mseg), (std::vector<double>{1, 0, 0.6, 0, 0.3, 0}));
    // Only Swell has a sustain point. Each preset's MSEG comes back unchanged after a JSON round
    // trip.
    for (const auto& p : ps) {
        EXPECT_EQ(p.mseg.sus, p.name == "Swell" ? 2 : -1) << p.name;
        Patch patch;
        patch.mseg = p.mseg;
        EXPECT_EQ(fromJson(toJson(patch)).mseg, p.mseg) << p.name;
    }
}

} // namespace mod_editing_test
} // namespace sv
