// Hostile patches: wrong types, non-finite numbers and oversized lists never get past the normaliser.
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/util/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sv {
namespace patch_mend_test {

// Every number anywhere in a JSON value is finite.
bool allFinite(const Json& j) {
    // Numbers are read as doubles, so integers pass and only NaN and the infinities fail. Arrays
    // and objects are walked recursively, and every other kind counts as finite.
    if (j.is_number()) return std::isfinite(j.get<double>());
    if (j.is_structured())
        for (const auto& v : j)
            if (!allFinite(v)) return false;
    return true;
}

// Each of the 21 pointers is set in turn to each of the 7 bad values: a numeric string, a bool, an
// object, an array, both infinities and NaN. The output at that pointer must equal the default.
TEST(PatchMend, ScalarsOfTheWrongTypeOrNotFiniteTakeTheirDefaults) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Json bad[] = {Json("12"), Json(true), Json::object(), Json::array({1}),
                        Json(inf),  Json(-inf), Json(nan)};
    const char* pointers[] = {
        "/osc/0/level", "/osc/1/detune", "/osc/2/uni",   "/osc/0/ops/1/r", "/filter/cutoff", "/filter2/res",
        "/aenv/a",      "/lfo1/rate",    "/lfo3/len",    "/lfo3/steps/2",  "/sh/rate",       "/mseg/pts/1/v",
        "/mods/0/amt",  "/fx/dtime",     "/xfm",         "/glide",         "/voice/count",   "/voice/pbRange",
        "/trim",        "/ring/a",       "/macros/0/val"};
    // The default patch's stored form is used as the base, so every pointer below already exists
    // and each assignment replaces a value instead of creating one.
    const Json defaults = toJson(Patch{});
    for (const char* ptr : pointers) {
        for (const Json& value : bad) {
            Json stored = defaults;
            stored[Json::json_pointer(ptr)] = value;
            const Json out = toJson(normalizePatch(stored));
            const Json& expected = defaults[Json::json_pointer(ptr)];
            // Stored macros and MSEG points are taken as they are, so a broken value there is 0
            // rather than the value of the default macro or point.
            const std::string p = ptr;
            const Json want = (p == "/macros/0/val" || p == "/mseg/pts/1/v") ? Json(0) : expected;
            EXPECT_EQ(out[Json::json_pointer(ptr)], want) << ptr << " = " << value.dump();
            // Besides the changed field itself, no number anywhere in the output may be
            // non-finite.
            EXPECT_TRUE(allFinite(out)) << ptr;
        }
    }
}

TEST(PatchMend, TextFieldsOfTheWrongTypeTakeTheirDefaults) {
    // Every text field here is given a number, null, array, bool or object instead of a string.
    // Each must fall back to its own default.
    const Patch p = normalizePatch(parseJson(R"({"osc": [{"wave": 3, "wt": null, "smp": ["x"]}],
        "filter": {"type": false}, "voice": {"mode": {}, "velCurve": 1}, "mods": [{"src": 4, "cv": null}]})"));
    EXPECT_EQ(p.osc[0].wave, "sawtooth");
    EXPECT_EQ(p.osc[0].wt, "Basic shapes");
    EXPECT_EQ(p.osc[0].smp, "\u25c6 Choir");
    EXPECT_EQ(p.filter.type, "lowpass");
    EXPECT_EQ(p.voice.mode, "poly");
    EXPECT_EQ(p.voice.velCurve, "linear");
    EXPECT_EQ(p.mods[0].src, "none");
    EXPECT_EQ(p.mods[0].cv, "lin");
}

TEST(PatchMend, InvalidUtf8TextTakesTheDefault) {
    // The byte 0xff never occurs in valid UTF-8, so "saw\xff" is rejected as a whole, not trimmed
    // to "saw".
    Json stored = {{"osc", {{{"wave", std::string("saw\xff")}}}}};
    EXPECT_EQ(normalizePatch(stored).osc[0].wave, "sawtooth");
}

// The cases show the ranges: unison 1 to 7, voice count 1 to 16 and LFO 3 length 1 to 16.
// Fractions go to the nearest integer with halves up (2.5 to 3, 3.5 to 4, 7.4 to 7). Values of
// ±1e308 are clamped, not converted into an overflowing int.
TEST(PatchMend, CountsAreHeldToTheirRanges) {
    const struct {
        const char* text;
        int uni, count, len;
    } cases[] = {
        {R"({"osc": [{"uni": 1000000}], "voice": {"count": 1e9}, "lfo3": {"len": 99}})", 7, 16, 16},
        {R"({"osc": [{"uni": -5}], "voice": {"count": 0}, "lfo3": {"len": -1}})", 1, 1, 1},
        {R"({"osc": [{"uni": 2.5}], "voice": {"count": 7.4}, "lfo3": {"len": 3.5}})", 3, 7, 4},
        {R"({"osc": [{"uni": 1e308}], "voice": {"count": -1e308}, "lfo3": {"len": 1e308}})", 7, 1, 16},
    };
    for (const auto& c : cases) {
        const Patch p = normalizePatch(parseJson(c.text));
        EXPECT_EQ(p.osc[0].uni, c.uni) << c.text;
        EXPECT_EQ(p.voice.count, c.count) << c.text;
        EXPECT_EQ(p.lfo3.len, c.len) << c.text;
    }
}

TEST(PatchMend, ListsAreHeldToTheirLengths) {
    Json many = Json::array();
    // The same 100 eq entries serve as both the rack list and the mod slot list.
    for (int i = 0; i < 100; ++i)
        many.push_back({{"t", "eq"}, {"on", true}});
    Json targets = Json::array();
    for (int i = 0; i < 50; ++i)
        targets.push_back({{"path", "xfm"}, {"min", 0}, {"max", i}});
    Json macro = {{"name", "M"}, {"val", 0}, {"targets", targets}};
    Json osc = Json::array();
    for (int i = 0; i < 40; ++i)
        osc.push_back({{"on", true}});
    Json spec = Json::array();
    for (int i = 0; i < 100; ++i)
        spec.push_back(Json::array());
    // Frame 0 holds 1000 values, and the whole list has 100 frames. Index 63 still reads 0.5
    // afterwards, so a frame keeps at least its first 64 values.
    spec[0] = Json(std::vector<double>(1000, 0.5));
    osc[0]["spec"] = spec;

    const Patch p = normalizePatch(
        {{"rack", many}, {"mods", many}, {"osc", osc}, {"macros", {macro, macro, macro, macro}}});
    // The limits held here are 8 rack entries, 8 spectrum frames, 6 targets per macro, 8
    // oscillators and 16 mod slots. Extra oscillators and slots are cut from the output.
    EXPECT_EQ(p.rack.size(), 8u);
    EXPECT_EQ(p.osc[0].spec.size(), 8u);
    EXPECT_EQ(p.osc[0].spec[0][63], 0.5);
    EXPECT_EQ(p.macros[0].targets.size(), 6u);
    // Truncation keeps the first targets in order, so the sixth one kept is the one built with max
    // 5.
    EXPECT_EQ(p.macros[0].targets[5].max, 5);
    const Json out = toJson(p);
    EXPECT_EQ(out["osc"].size(), 8u);
    EXPECT_EQ(out["mods"].size(), 16u);
    EXPECT_TRUE(out["osc"][7]["on"]);
}

TEST(PatchMend, MacroTargetsWithoutPathOrFiniteEndsAreDropped) {
    // Of the six targets, only those with a string path and numeric min and max survive. The
    // numeric path, the string min, the missing min and the bare string "xfm" are dropped. An
    // unknown "curve" on a kept target is written back.
    const Patch p = normalizePatch(parseJson(R"({"macros": [{"targets": [
        {"path": "xfm", "min": 0, "max": 1}, {"path": 5, "min": 0, "max": 1}, {"path": "glide", "min": "0", "max": 1},
        {"path": "glide", "max": 1}, "xfm", {"path": "trim", "min": -3, "max": 3, "curve": "log"}]}, {}, {}, {}]})"));
    ASSERT_EQ(p.macros[0].targets.size(), 2u);
    EXPECT_EQ(p.macros[0].targets[0].path, "xfm");
    EXPECT_EQ(p.macros[0].targets[1].path, "trim");
    EXPECT_EQ(toJson(p)["macros"][0]["targets"][1]["curve"], "log");
}

// Random values of every kind dropped at every field: the normaliser never throws, every number
// it answers is finite, every count is in range, and normalising again changes nothing.
TEST(PatchMend, RandomValuesAtEveryFieldGiveAValidStablePatch) {
    // A fixed seed makes the 200 rounds identical on every run, so a failure can be reproduced
    // from its dump.
    Rng rng(7);
    const Json base = toJson(Patch{});
    std::vector<Json::json_pointer> leaves;
    // flatten lists every leaf as a JSON pointer, including list elements, so edits can reach any
    // stored field.
    const Json flat = base.flatten();
    for (const auto& [path, v] : flat.items())
        leaves.emplace_back(path);

    // There are nine kinds of value: a number within ±1e6, a bool, a string, null, a mixed array,
    // an object, infinity, an array of 0 to 99 threes, and a small integer from -20 to 19.
    auto randomValue = [&]() -> Json {
        switch (rng.below(9)) {
        case 0:
            return rng.range(-1e6, 1e6);
        case 1:
            return rng.below(2) == 1;
        case 2:
            return "x";
        case 3:
            return nullptr;
        case 4:
            return Json::array({rng.next(), "y"});
        case 5:
            return {{"k", rng.next()}};
        case 6:
            return std::numeric_limits<double>::infinity();
        case 7:
            return Json(std::vector<int>(rng.below(100), 3));
        default:
            return rng.below(40) - 20;
        }
    };
    for (int round = 0; round < 200; ++round) {
        Json stored = base;
        for (int k = 0; k < 30; ++k) {
            auto ptr = leaves[rng.below(static_cast<int>(leaves.size()))];
            // Sometimes replace a whole record or list rather than one leaf.
            if (rng.below(4) == 0 && !ptr.empty()) ptr = ptr.parent_pointer();
            // The parent of a top-level key is the root. It is skipped so that the stored value
            // stays an object.
            if (ptr.empty()) continue;
            try {
                stored[ptr] = randomValue();
            } catch (const Json::exception&) {
                // the parent was already replaced by a value that cannot hold this field
            }
        }
        const Patch p = normalizePatch(stored);
        const Json out = toJson(p);
        ASSERT_TRUE(allFinite(out)) << stored.dump();
        for (const Osc& o : p.osc) {
            ASSERT_GE(o.uni, 1);
            ASSERT_LE(o.uni, MAX_UNISON);
            ASSERT_GE(o.alg, 1);
            ASSERT_LE(o.alg, 8);
            ASSERT_FALSE(o.spec.empty());
            ASSERT_LE(o.spec.size(), size_t(MAX_SPEC_FRAMES));
        }
        ASSERT_GE(p.voice.count, 1);
        ASSERT_LE(p.voice.count, MAX_VOICES);
        ASSERT_GE(p.mseg.pts.size(), 2u);
        ASSERT_LE(p.mseg.pts.size(), size_t(MAX_MSEG_POINTS));
        // The sustain index must lie below the point count. The normalise tests show -1 is also a
        // kept value.
        ASSERT_LT(p.mseg.sus, static_cast<int>(p.mseg.pts.size()));
        // Normalising the output a second time must reproduce it exactly.
        ASSERT_EQ(toJson(normalizePatch(out)), out) << stored.dump();
    }
}

} // namespace patch_mend_test
} // namespace sv
