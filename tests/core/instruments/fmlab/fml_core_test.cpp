// FM Lab patches: normalisation, presets, axes and keys, sidebands, random patches, breeding,
// morphing, the DX envelope conversion and knob recording.
#include "core/instruments/fmlab/fml_breed.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "core/instruments/fmlab/fml_record.hpp"
#include "core/instruments/fmlab/sidebands.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace fml_core_test {

// The defaults are six operators at ratios 1, 2, 3, 4, 5 and 7, with only operator 1 heard, at
// 0.9, and a depth of 2 at m[0][1] (operator 2 into 1).
TEST(FmxNorm, FillsDefaultsAndEnforcesRanges) {
    const Json d = fmxNorm(Json());
    ASSERT_EQ(d["ops"].size(), 6u);
    const double ratios[] = {1, 2, 3, 4, 5, 7};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(d["ops"][k]["r"].get<double>(), ratios[k]);
        EXPECT_EQ(d["ops"][k]["l"].get<double>(), k == 0 ? 0.9 : 0);
    }
    EXPECT_EQ(d["m"][0][1].get<double>(), 2);
    EXPECT_EQ(d["mode"], 0);
    EXPECT_EQ(d["index"].get<double>(), 1);
    EXPECT_EQ(d["hq"], true);
    EXPECT_EQ(d["peg"]["T"], Json({0.05, 0.2, 0.2, 0.3}));
    EXPECT_EQ(d["lfo"]["pitch"].get<double>(), 0.3);

    // Each case normalises one JSON text and reads one path. The ratio is held between 0.0625 and
    // 32. A wave of 3.7 rounds to 4, and 9 is held at 5. ams and the PEG levels keep 3 decimals,
    // while PEG times keep 4. Non-numbers fall back to their defaults, and a modulation target
    // that is not a number becomes 0. Depths are held at ±32. hq turns off only for a literal
    // false, so 0 leaves it true. eg is kept as given.
    const struct {
        const char* json;
        const char* path;
        Json want;
    } cases[] = {
        {R"({"ops":[{"r":100}]})", "/ops/0/r", 32},
        {R"({"ops":[{"r":0.001}]})", "/ops/0/r", 0.0625},
        {R"({"ops":[{"r":"x"}]})", "/ops/0/r", 1},
        {R"({"ops":[{"w":3.7}]})", "/ops/0/w", 4},
        {R"({"ops":[{"w":9}]})", "/ops/0/w", 5},
        {R"({"ops":[{"det":-5000}]})", "/ops/0/det", -1200},
        {R"({"ops":[{"a":0}]})", "/ops/0/a", 0.0005},
        {R"({"ops":[{"l":2}]})", "/ops/0/l", 1},
        {R"({"ops":[{}]})", "/ops/0/s", 0.8},
        {R"({"ops":[{"ams":0.12345}]})", "/ops/0/ams", 0.123},
        {R"({"ops":[{"eg":{"L":[1,2]}}]})", "/ops/0/eg", Json::parse(R"({"L":[1,2]})")},
        {R"({"ops":[{}]})", "/ops/1/r", 2},
        {R"({"m":[[0,"x",50]]})", "/m/0/1", 0},
        {R"({"m":[[0,1,50]]})", "/m/0/2", 32},
        {R"({"m":[[0,1,-50]]})", "/m/0/2", -32},
        {R"({"m":"bad"})", "/m/0/1", 2},
        {R"({"mode":7})", "/mode", 2},
        {R"({"mode":"x"})", "/mode", 0},
        {R"({"index":"x"})", "/index", 1},
        {R"({"index":100})", "/index", 64},
        {R"({"warp":0})", "/warp", 0.25},
        {R"({"hq":false})", "/hq", false},
        {R"({"hq":0})", "/hq", true},
        {R"({"peg":{"L":[60,0,0,-1.23456]}})", "/peg/L/0", 48},
        {R"({"peg":{"L":[60,0,0,-1.23456]}})", "/peg/L/3", -1.235},
        {R"({"peg":{"T":[0,0.123456,40,1]}})", "/peg/T/0", 0.001},
        {R"({"peg":{"T":[0,0.123456,40,1]}})", "/peg/T/1", 0.1235},
        {R"({"peg":{"T":[0,0.123456,40,1]}})", "/peg/T/2", 30},
        {R"({"lfo":{"wave":8,"rate":100,"delay":20,"pitch":30,"amp":2}})", "/lfo/wave", 5},
        {R"({"lfo":{"wave":8,"rate":100,"delay":20,"pitch":30,"amp":2}})", "/lfo/rate", 60},
        {R"({"lfo":{"wave":8,"rate":100,"delay":20,"pitch":30,"amp":2}})", "/lfo/delay", 10},
        {R"({"lfo":{"wave":8,"rate":100,"delay":20,"pitch":30,"amp":2}})", "/lfo/pitch", 24},
        {R"({"lfo":{"wave":8,"rate":100,"delay":20,"pitch":30,"amp":2}})", "/lfo/amp", 1},
    };
    for (const auto& c : cases) {
        const Json p = fmxNorm(Json::parse(c.json));
        // c.path is a JSON pointer, such as "/ops/0/r", into the normalised patch.
        const Json got = p.at(Json::json_pointer(c.path));
        if (c.want.is_number())
            EXPECT_DOUBLE_EQ(got.get<double>(), c.want.get<double>()) << c.json << " " << c.path;
        else
            EXPECT_EQ(got, c.want) << c.json << " " << c.path;
    }
    // Normalising twice changes nothing.
    for (const auto& c : cases)
        EXPECT_EQ(fmxNorm(fmxNorm(Json::parse(c.json))), fmxNorm(Json::parse(c.json))) << c.json;
}

// Each preset must already be normalised and must have at least one operator with an output level
// above 0.
TEST(FmlPresets, FourteenNormalisedPresets) {
    ASSERT_EQ(FML_PRESETS().size(), 14u);
    EXPECT_EQ(FML_PRESETS().front().name, "Classic 2-op");
    EXPECT_EQ(FML_PRESETS().back().name, "Laser (PEG)");
    for (const FmlPreset& p : FML_PRESETS()) {
        EXPECT_EQ(fmxNorm(p.patch), p.patch) << p.name;
        bool heard = false;
        for (const Json& o : p.patch["ops"])
            heard = heard || o["l"].get<double>() > 0;
        EXPECT_TRUE(heard) << p.name;
    }
    const Json& ep = findFmlPreset("DX-ish e-piano")->patch;
    EXPECT_EQ(ep["m"][2][3].get<double>(), 1.2); // 4 -> 3
    EXPECT_EQ(ep["ops"][3]["r"].get<double>(), 14);
    EXPECT_EQ(ep["ops"][4]["r"].get<double>(), 1); // not listed: ratio 1, level 0
    EXPECT_EQ(findFmlPreset("Through-zero growl")->patch["mode"], 2);
    EXPECT_EQ(findFmlPreset("Linear FM wobble")->patch["ops"][1]["fx"].get<double>(), 3);
    EXPECT_EQ(findFmlPreset("Laser (PEG)")->patch["peg"]["L"], Json({-24, -24, -24, 24}));
    EXPECT_FALSE(findFmlPreset("LFO growl brass")->patch["lfo"]["sync"].get<bool>());
}

TEST(FmlKeys, KeysAxesAndValues) {
    // 62 keys in all. fmlGetVal returns an empty optional for keys that are not in the list, such
    // as "morph" and "q9".
    EXPECT_EQ(FML_KEYS().size(), 2u + 36 + 24);
    const Json p = findFmlPreset("Metallic cluster")->patch;
    EXPECT_EQ(*fmlGetVal(p, "m13"), 2); // 3 -> 1
    EXPECT_EQ(*fmlGetVal(p, "r2"), 1.41);
    EXPECT_EQ(*fmlGetVal(p, "l1"), 0.6);
    EXPECT_EQ(*fmlGetVal(p, "d1"), 0);
    EXPECT_EQ(*fmlGetVal(p, "verb"), 0.15);
    EXPECT_FALSE(fmlGetVal(p, "morph").has_value());
    EXPECT_FALSE(fmlGetVal(p, "q9").has_value());
    // Axis position 0 to 1: index covers 0.01 to 8, the midpoint of r2 is 2, and the midpoint of
    // verb is 0.3.
    EXPECT_NEAR(fmlAxisValue(*findFmlAxis("index"), 0), 0.01, 1e-12);
    EXPECT_NEAR(fmlAxisValue(*findFmlAxis("index"), 1), 8, 1e-12);
    EXPECT_NEAR(fmlAxisValue(*findFmlAxis("r2"), 0.5), 2, 1e-12);
    EXPECT_NEAR(fmlAxisValue(*findFmlAxis("verb"), 0.5), 0.3, 1e-12);
    Json q = p;
    // m12 writes m[0][1], the depth of operator 2 into 1, rounded to 3 decimals, so 3.14159
    // becomes 3.142. index cannot be set this way, so that call returns false.
    EXPECT_TRUE(fmlSetAxis(q, "m12", 3.14159));
    EXPECT_EQ(q["m"][0][1].get<double>(), 3.142);
    EXPECT_FALSE(fmlSetAxis(q, "index", 2));
}

TEST(Sidebands, TwoToOneAtIndexTwo) {
    // Carrier 1, modulator 2, index 2, scale 1. Partial 1 joins J0 with the lower n = 1 sideband
    // folded up from −1. Partial 3 joins J1 with the lower n = 2 sideband folded up from −3, which
    // carries −J2.
    const auto s = sidebands(1, 2, 2, 1);
    // Odd multiples only; each the sum of an upper sideband and a folded lower one.
    auto J = [](int n) { return std::cyl_bessel_j(n, 2.0); };
    ASSERT_GE(s.size(), 5u);
    const struct {
        double f, a;
    } want[] = {{1, J(0) + J(1)}, {3, J(1) - J(2)}, {5, J(2) + J(3)}, {7, J(3) - J(4)}, {9, J(4) + J(5)}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(s[i].f, want[i].f);
        EXPECT_NEAR(s[i].a, want[i].a, 1e-9) << want[i].f;
    }
    // Each kept sideband has an amplitude above 0.002.
    for (const Sideband& b : s)
        EXPECT_GT(std::abs(b.a), 0.002);
    EXPECT_NEAR(besselJ(0, 2), J(0), 1e-12);
    EXPECT_NEAR(besselJ(3, 7.5), std::cyl_bessel_j(3, 7.5), 1e-9);
    const std::string t = sidebandText(1, 2, 2);
    EXPECT_NE(t.find(" partials above \u221254 dB \u00B7 bandwidth \u2248 "), std::string::npos) << t;
    // Carson's rule gives 2 × (index + 1) × modulator = 2 × 3 × 2 = 12.
    EXPECT_NE(
        t.find("(Carson\u2019s rule predicts 12\u00D7) \u00B7 harmonic (orange bars sit on whole multiples)"),
        std::string::npos)
        << t;
    EXPECT_NE(sidebandText(1, 1.41, 2).find("inharmonic: partials fall between the harmonics"),
              std::string::npos);
    // At index 0 only the carrier is left.
    ASSERT_EQ(sidebands(1, 2, 0, 220).size(), 1u);
    EXPECT_DOUBLE_EQ(sidebands(1, 2, 0, 220)[0].f, 220);
}

// Even seeds are extreme. A tame patch stays in mode 0, has 1 or 2 carriers and 1 to 3 links, and
// each link comes from a higher operator index j than its target k. An extreme patch allows up to
// 3 carriers and 10 links. Every patch keeps operator 1 at ratio 1.
TEST(FmlRandom, TameAndExtremeStayInTheirRanges) {
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        Rng rng(seed);
        const bool extreme = seed % 2 == 0;
        const FmlRandomResult r = fmlRandom(extreme, rng);
        const Json& p = r.patch;
        EXPECT_EQ(p["ops"][0]["r"].get<double>(), 1);
        int carriers = 0, links = 0;
        for (size_t k = 0; k < 6; ++k) {
            carriers += p["ops"][k]["l"].get<double>() > 0;
            for (size_t j = 0; j < 6; ++j)
                if (p["m"][k][j].get<double>() != 0) {
                    ++links;
                    if (!extreme) {
                        EXPECT_GT(j, k) << "tame modulators sit below their carriers";
                    }
                }
        }
        EXPECT_GE(carriers, 1);
        EXPECT_LE(carriers, extreme ? 3 : 2);
        EXPECT_GE(links, 1);
        EXPECT_LE(links, extreme ? 10 : 3);
        if (!extreme) {
            EXPECT_EQ(p["mode"], 0);
        }
        // rfind(prefix, 0) == 0 is a starts-with check.
        EXPECT_EQ(r.message.rfind(extreme ? "Extreme: "
                                          : "Tame: carriers modulated from the operators below them only.",
                                  0),
                  0u)
            << r.message;
        if (r.message.find(" Also: ") != std::string::npos) {
            EXPECT_EQ(r.message.back(), '.');
        }
    }
}

// Over 300 seeds, mu steps through 0, 0.25, 0.5, 0.75 and 1. Each child must be normalised and
// audible, with ratios between 0.0625 and 32, attacks of at least 0.0005, depths from 0 to 32 with
// none negative, and an index from 0.05 to 16.
TEST(FmlBreed, ChildrenStayInRangeOverManySeeds) {
    const Json a = findFmlPreset("Bell cascade")->patch;
    const Json b = findFmlPreset("Chaos noise")->patch;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        Rng rng(seed);
        const double mu = (seed % 5) / 4.0;
        const Json c = fmlBreedOne(a, b, mu, rng);
        EXPECT_EQ(fmxNorm(c), c);
        bool heard = false;
        for (size_t k = 0; k < 6; ++k) {
            const Json& o = c["ops"][k];
            heard = heard || o["l"].get<double>() > 0;
            EXPECT_GE(o["r"].get<double>(), 0.0625);
            EXPECT_LE(o["r"].get<double>(), 32);
            EXPECT_GE(o["a"].get<double>(), 0.0005);
            for (size_t j = 0; j < 6; ++j) {
                const double v = c["m"][k][j].get<double>();
                EXPECT_TRUE(v >= 0 && v <= 32) << v;
            }
        }
        EXPECT_TRUE(heard);
        EXPECT_GE(c["index"].get<double>(), 0.05);
        EXPECT_LE(c["index"].get<double>(), 16);
    }
    // With no mutation a child only mixes its parents' operators.
    Rng rng(3);
    // With mu 0, every operator's ratio must come from one parent or the other.
    const Json c = fmlBreedOne(a, b, 0, rng);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_TRUE(c["ops"][k]["r"] == a["ops"][k]["r"] || c["ops"][k]["r"] == b["ops"][k]["r"]);
    // The title counts the carriers and links and gives the index.
    EXPECT_EQ(fmlChildTitle(a), "3 carriers \u00B7 4 links \u00B7 index 1");
}

// fmlMorph(into, a, b, t) takes the morphed fields from a and b and keeps the rest from into,
// which is why ams stays at 0.5 even at t = 1.
TEST(FmlMorph, EndsAndMidpoint) {
    Json a = findFmlPreset("Classic 2-op")->patch;
    Json b = findFmlPreset("Through-zero growl")->patch;
    b["ops"][0]["w"] = 2;
    b["m"][0][1] = -4;
    a["ops"][0]["ams"] = 0.5;
    const Json into = a;
    // At t = 0.5 the mode and the wave already come from b. Depths blend linearly: 2.5 and −4 give
    // −0.75. Ratios and the index blend geometrically: sqrt(2 × 0.5) = 1 and sqrt(1 × 1.2).
    const Json at0 = fmlMorph(into, a, b, 0), at1 = fmlMorph(into, a, b, 1), mid = fmlMorph(into, a, b, 0.5);
    EXPECT_EQ(at0["ops"], a["ops"]);
    EXPECT_EQ(at0["m"], a["m"]);
    for (size_t k = 0; k < 6; ++k)
        for (const char* f : {"r", "l", "a", "d", "s", "rl", "v", "det", "fx", "w"})
            EXPECT_NEAR(at1["ops"][k][f].get<double>(), b["ops"][k][f].get<double>(), 1e-9) << k << f;
    EXPECT_EQ(at1["m"], b["m"]);
    EXPECT_EQ(at1["mode"], 2);
    EXPECT_DOUBLE_EQ(at1["index"].get<double>(), 1.2);
    // The amplitude sensitivities, pitch envelope and LFO stay the patch's own.
    EXPECT_EQ(at1["ops"][0]["ams"].get<double>(), 0.5);
    // Halfway: mode and wave from B, depths linear (negative ones survive), ratios geometric.
    EXPECT_EQ(mid["mode"], 2);
    EXPECT_EQ(mid["ops"][0]["w"], 2);
    EXPECT_DOUBLE_EQ(mid["m"][0][1].get<double>(), (2.5 - 4) / 2);
    EXPECT_NEAR(mid["ops"][1]["r"].get<double>(), std::sqrt(2 * 0.5), 1e-12);
    EXPECT_NEAR(mid["index"].get<double>(), std::sqrt(1.2), 1e-12);
}

// Sustain 0.5 becomes S = 20·log10(0.5) ≈ −6.02 dB, held across L1 and L2, and L3 is −96. T1
// rescales the 0.8 s decay so that 96 dB at the same slope take 0.8 × 96 / 6.02 ≈ 12.8 s.
TEST(FmlDxEnv, SimpleEnvelopeAsFourStages) {
    const Json op = FMX_OP(1, 0.9, {{"s", 0.5}, {"d", 0.8}});
    const Json eg = fmlDxEnvOf(op);
    const double S = 20 * std::log10(0.5);
    EXPECT_NEAR(eg["L"][1].get<double>(), S, 1e-12);
    EXPECT_NEAR(eg["L"][2].get<double>(), S, 1e-12);
    EXPECT_EQ(eg["L"][3].get<double>(), -96);
    EXPECT_DOUBLE_EQ(eg["T"][0].get<double>(), 0.002);
    EXPECT_NEAR(eg["T"][1].get<double>(), 0.8 * 96 / -S, 1e-9);
    EXPECT_DOUBLE_EQ(eg["T"][2].get<double>(), 0.001);
    EXPECT_DOUBLE_EQ(eg["T"][3].get<double>(), 0.45);
}

TEST(FmlRecord, NothingMovedAndCurveLanes) {
    FmlRecorder r;
    // start takes the values the knobs begin at. sample gives a time and the current values, and
    // stop gives the end time.
    r.start({{"index", 1}, {"warp", 1}});
    r.sample(0.04, {{"index", 1}, {"warp", 1}});
    // Values that never leave their start values give FML_NOTHING_MOVED and no lanes.
    const FmlRecording none = r.stop(2);
    EXPECT_EQ(none.message, FML_NOTHING_MOVED);
    EXPECT_TRUE(none.lanes.empty());

    r.start({{"index", 1}, {"warp", 1}});
    // index holds at 1 up to sample 10, then climbs by 0.05 per sample to 1 + 40 × 0.05 = 3 at
    // sample 50. warp never moves, so it gets no lane.
    for (int i = 1; i <= 50; ++i)
        r.sample(i * 0.04, {{"index", 1 + (i >= 10 ? (i - 10) * 0.05 : 0)}, {"warp", 1}});
    const FmlRecording rec = r.stop(2.5);
    ASSERT_EQ(rec.lanes.size(), 1u);
    const FmlLane& lane = rec.lanes.at("index");
    // A straight ramp thins to a few corners.
    EXPECT_EQ(lane.front(), (std::pair<double, double>{0, 1}));
    // The lane ends at the stop time, 2.5, holding the last value of 3.
    EXPECT_EQ(lane.back().first, 2.5);
    EXPECT_NEAR(lane.back().second, 3, 1e-9);
    EXPECT_LE(lane.size(), 5u);
    EXPECT_EQ(rec.message,
              "Recorded 2.5 s: 1 parameter became curve lanes (index). Start the program to play the "
              "moves back, or render it offline.");
}

} // namespace fml_core_test
} // namespace sv
