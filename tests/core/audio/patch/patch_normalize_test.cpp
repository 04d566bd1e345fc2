// normalizePatch: overlaying stored values, the migration of old fields and the documented limits.
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/audio/fx/fx_types.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace patch_normalize_test {

// Lets each test write its patch as a JSON literal that is parsed and then normalised.
Patch norm(const char* text) {
    return normalizePatch(parseJson(text));
}

// Fields that are not stored keep their defaults record by record: oscillator 1's level 0.6, the
// filter's res 1, aenv attack 0.01 and voice count 12. Oscillator 0 reads as on although its "on"
// is not stored.
TEST(PatchNormalize, StoredValuesOverlayTheDefaultsFieldByField) {
    const Patch p = norm(R"({"osc": [{"level": 0.2}, {"on": true, "wave": "va", "pw": 0.3}],
                             "filter": {"cutoff": 900}, "aenv": {"r": 2}, "voice": {"mode": "mono"}})");
    EXPECT_TRUE(p.osc[0].on);
    EXPECT_EQ(p.osc[0].level, 0.2);
    EXPECT_EQ(p.osc[1].wave, "va");
    EXPECT_EQ(p.osc[1].pw, 0.3);
    EXPECT_EQ(p.osc[1].level, 0.6);
    EXPECT_EQ(p.filter.cutoff, 900);
    EXPECT_EQ(p.filter.res, 1);
    EXPECT_EQ(p.aenv.r, 2);
    EXPECT_EQ(p.aenv.a, 0.01);
    EXPECT_EQ(p.voice.mode, "mono");
    EXPECT_EQ(p.voice.count, 12);
}

// Only the exact number 24 gives a slope of 24. The values 18, 6 and 24.5 and the string "24" all
// give 12, so slope is neither rounded nor snapped to the nearest allowed value.
TEST(PatchNormalize, SlopeIsTwentyFourOnlyWhenStoredAsTwentyFour) {
    const struct {
        const char* text;
        int slope;
    } cases[] = {
        {R"({"filter": {"slope": 18}})", 12},   {R"({"filter": {"slope": 24}})", 24},
        {R"({"filter": {"slope": 24.5}})", 12}, {R"({"filter": {"slope": "24"}})", 12},
        {R"({"filter": {"slope": 6}})", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(norm(c.text).filter.slope, c.slope) << c.text;
}

// morph is 0 when missing or not a number, and it is always written, even for an empty patch.
TEST(PatchNormalize, MorphOfFilterOneIsAlwaysPresent) {
    EXPECT_EQ(norm(R"({"filter": {"morph": 0.4}})").filter.morph, 0.4);
    EXPECT_EQ(norm(R"({"filter": {"morph": "x"}})").filter.morph, 0);
    EXPECT_EQ(toJson(norm("{}"))["filter"]["morph"], 0);
}

// The old "lfo" record's wave and rate move to lfo1, with defaults sine and 5. Its depth becomes
// mod slot 0 with source lfo1, scaled by target: filter ×0.75 (0.5 to 0.375), amp ×0.5 (0.3 to
// 0.15), pitch 0.5 to 0.042. An unknown target gives pitch with amount 0, and zero depth leaves
// the source "none".
TEST(PatchNormalize, OldSingleLfoBecomesLfoOneAndOneSlot) {
    const struct {
        const char* text;
        const char* wave;
        double rate;
        const char* src;
        const char* dst;
        double amt;
    } cases[] = {
        {R"({"lfo": {"wave": "square", "rate": 3, "depth": 0.5, "target": "filter"}})", "square", 3, "lfo1",
         "cutoff", 0.375},
        {R"({"lfo": {"wave": "sawtooth", "rate": 1, "depth": 0.5, "target": "pitch"}})", "sawtooth", 1,
         "lfo1", "pitch", 0.042},
        {R"({"lfo": {"rate": 7, "depth": 0.3, "target": "amp"}})", "sine", 7, "lfo1", "amp", 0.15},
        {R"({"lfo": {"depth": 0.8, "target": "pan"}})", "sine", 5, "lfo1", "pitch", 0},
        {R"({"lfo": {"wave": "square", "depth": 0, "target": "filter"}})", "square", 5, "none", "cutoff", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Patch p = norm(c.text);
        EXPECT_EQ(p.lfo1.wave, c.wave);
        EXPECT_EQ(p.lfo1.rate, c.rate);
        EXPECT_EQ(p.mods[0].src, c.src);
        EXPECT_EQ(p.mods[0].dst, c.dst);
        EXPECT_DOUBLE_EQ(p.mods[0].amt, c.amt);
        EXPECT_EQ(p.mods[0].cv, "lin");
        // Only slot 0 is written by the migration; slot 1 stays at its default.
        EXPECT_EQ(p.mods[1], ModSlot{});
        EXPECT_FALSE(toJson(p).contains("lfo"));
    }
}

// When lfo1 is stored, the old record is neither migrated nor removed. lfo1 keeps its stored rate
// and default wave, slot 0 keeps its stored content, and "lfo" survives as an unknown key.
TEST(PatchNormalize, OldLfoIsLeftAloneWhenLfoOneExists) {
    const Patch p = norm(R"({"lfo": {"wave": "square", "depth": 1}, "lfo1": {"rate": 2},
                             "mods": [{"src": "vel", "dst": "amp", "amt": 0.5}]})");
    EXPECT_EQ(p.lfo1.wave, "sine");
    EXPECT_EQ(p.lfo1.rate, 2);
    EXPECT_EQ(p.mods[0].src, "vel");
    EXPECT_TRUE(toJson(p).contains("lfo"));
}

TEST(PatchNormalize, OldDelayAndMixFieldsBecomeDelayTimeAndMix) {
    // The old "delay" and "mix" are consumed into dtime and dmix, leaving fx.extra null rather
    // than an empty object.
    Patch p = norm(R"({"fx": {"delay": 0.5, "mix": 0.25}})");
    EXPECT_EQ(p.fx.dtime, 0.5);
    EXPECT_EQ(p.fx.dmix, 0.25);
    EXPECT_TRUE(p.fx.extra.is_null());

    // A stored dtime wins over "delay". The unused "delay" is then kept and written back as an
    // unknown key.
    p = norm(R"({"fx": {"delay": 0.5, "dtime": 0.2, "mix": 0.25}})");
    EXPECT_EQ(p.fx.dtime, 0.2);
    EXPECT_EQ(p.fx.dmix, 0.25);
    EXPECT_EQ(toJson(p)["fx"]["delay"], 0.5);
}

// A 3-entry step list is replaced whole by DEFAULT_STEPS, while len 4 is kept. A 2-point custom
// shape falls back to sineShape. The 32-point shape with one string keeps its numeric points.
TEST(PatchNormalize, StepListsAndShapesOfTheWrongLengthTakeTheDefaults) {
    const Patch p = norm(R"({"lfo3": {"steps": [1, 1, 1], "len": 4},
                             "lfo1": {"wave": "custom", "shape": [0.5, 0.5]},
                             "lfo2": {"shape": [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"x"]}})");
    EXPECT_EQ(p.lfo3.steps, DEFAULT_STEPS);
    EXPECT_EQ(p.lfo3.len, 4);
    EXPECT_EQ(p.lfo1.wave, "custom");
    EXPECT_EQ(p.lfo1.shape, sineShape());
    EXPECT_EQ(p.lfo2.shape[0], 1);
    EXPECT_EQ(p.lfo2.shape[31], sineShape()[31]); // a non-number point keeps its default
}

// Five macros, or a value that is not a list, give DEF_MACROS. Four macros are taken as stored,
// with values clamped to 0..1 and non-numbers set to 0. Missing targets become an empty list,
// written as [].
TEST(PatchNormalize, FiveMacrosGiveTheDefaultsAndValuesAreClamped) {
    EXPECT_EQ(norm(R"({"macros": [{}, {}, {}, {}, {}]})").macros, DEF_MACROS);
    EXPECT_EQ(norm(R"({"macros": "x"})").macros, DEF_MACROS);

    const Patch p = norm(R"({"macros": [{"name": "A", "val": 7}, {"name": "B", "val": -2},
                                        {"name": "C", "val": "loud"}, {"name": "D", "val": 0.25,
                                         "targets": [{"path": "xfm", "min": 0, "max": 1}]}]})");
    EXPECT_EQ(p.macros[0].val, 1);
    EXPECT_EQ(p.macros[1].val, 0);
    EXPECT_EQ(p.macros[2].val, 0);
    EXPECT_EQ(p.macros[3].val, 0.25);
    EXPECT_TRUE(p.macros[0].targets.empty());
    ASSERT_EQ(p.macros[3].targets.size(), 1u);
    EXPECT_EQ(p.macros[3].targets[0].path, "xfm");
    EXPECT_EQ(toJson(p)["macros"][0]["targets"], Json::array());
}

// Twenty points are cut to the first 12, and sus 15 is pulled down to 11, the last index.
TEST(PatchNormalize, MsegKeepsTwelvePointsAndHoldsSustainToThem) {
    Json pts = Json::array();
    for (int i = 0; i < 20; ++i)
        pts.push_back({{"d", i * 0.1}, {"v", 0.5}});
    Patch p = normalizePatch({{"mseg", {{"pts", pts}, {"sus", 15}, {"loop", 1}}}});
    ASSERT_EQ(p.mseg.pts.size(), 12u);
    EXPECT_DOUBLE_EQ(p.mseg.pts[11].d, 1.1);
    EXPECT_EQ(p.mseg.sus, 11);
    EXPECT_EQ(p.mseg.loop, 1);

    // Point d is clamped to at most 8 and v to 0..1, so -1 becomes 0 and 3 becomes 1. A non-number
    // d is 0, a non-object point becomes MsegPoint{}, and sus below -1 is raised to -1.
    p = norm(R"({"mseg": {"pts": [{"d": 20, "v": -1}, {"d": "x", "v": 3}, 5], "sus": -9}})");
    ASSERT_EQ(p.mseg.pts.size(), 3u);
    EXPECT_EQ(p.mseg.pts[0].d, 8);
    EXPECT_EQ(p.mseg.pts[0].v, 0);
    EXPECT_EQ(p.mseg.pts[1].d, 0);
    EXPECT_EQ(p.mseg.pts[1].v, 1);
    EXPECT_EQ(p.mseg.pts[2], MsegPoint{});
    EXPECT_EQ(p.mseg.sus, -1);

    // A single point is too few, so the default points replace it. sus 2.6 rounds to 3.
    p = norm(R"({"mseg": {"pts": [{"d": 1, "v": 1}], "sus": 2.6}})");
    EXPECT_EQ(p.mseg.pts, MSEG_DEF.pts);
    EXPECT_EQ(p.mseg.sus, 3);
}

// An unknown mode becomes "off". a and b are held to 0..7 (9.4 to 7, -3 to 0). mix is 1 both for a
// non-number and for 4. A non-zero keepB gives 1 and false gives 0.
TEST(PatchNormalize, RingModeIndicesMixAndKeepB) {
    Patch p = norm(R"({"ring": {"mode": "fm", "a": 9.4, "b": -3, "mix": "x", "keepB": 0.3}})");
    EXPECT_EQ(p.ring.mode, "off");
    EXPECT_EQ(p.ring.a, 7);
    EXPECT_EQ(p.ring.b, 0);
    EXPECT_EQ(p.ring.mix, 1);
    EXPECT_EQ(p.ring.keepB, 1);

    p = norm(R"({"ring": {"mode": "am", "a": 2, "b": 3, "mix": 4, "keepB": false}})");
    EXPECT_EQ(p.ring.mode, "am");
    EXPECT_EQ(p.ring.a, 2);
    EXPECT_EQ(p.ring.b, 3);
    EXPECT_EQ(p.ring.mix, 1);
    EXPECT_EQ(p.ring.keepB, 0);
}

// trim is clamped to -30..18 and keeps fractions such as -6.5. A numeric string counts as a
// non-number and gives 0.
TEST(PatchNormalize, TrimIsClampedAndNonNumbersAreZero) {
    EXPECT_EQ(norm(R"({"trim": 40})").trim, 18);
    EXPECT_EQ(norm(R"({"trim": -31})").trim, -30);
    EXPECT_EQ(norm(R"({"trim": -6.5})").trim, -6.5);
    EXPECT_EQ(norm(R"({"trim": "-6"})").trim, 0);
}

// alg is held to 1..8. Here 5.9 gives 5, so it truncates, unlike unison, which rounds. 0, -4 and
// the string "3" give 1. Operators overlay FM4_OPDEF index by index, and a null operator takes its
// default. An unknown pmodel gives "string", an unknown pexc gives "pluck", and modOnly is true
// for 1 and false for null.
TEST(PatchNormalize, OscillatorRulesForAlgorithmOperatorsModelsAndModOnly) {
    const Patch p = norm(R"({"osc": [
        {"alg": 0, "ops": [{"r": 3}, null, {"l": 0.9}], "pmodel": "tuba", "pexc": "bow", "modOnly": 1},
        {"alg": 5.9, "pmodel": "bell", "pexc": "hammer", "modOnly": null},
        {"alg": 12}, {"alg": -4}, {"alg": "3"}]})");
    EXPECT_EQ(p.osc[0].alg, 1);
    EXPECT_EQ(p.osc[1].alg, 5);
    EXPECT_EQ(p.osc[2].alg, 8);
    EXPECT_EQ(p.osc[3].alg, 1);
    EXPECT_EQ(p.osc[4].alg, 1);
    EXPECT_EQ(p.osc[0].ops[0].r, 3);
    EXPECT_EQ(p.osc[0].ops[0].l, 0.8);
    EXPECT_EQ(p.osc[0].ops[1], FM4_OPDEF[1]);
    EXPECT_EQ(p.osc[0].ops[2].l, 0.9);
    EXPECT_EQ(p.osc[0].pmodel, "string");
    EXPECT_EQ(p.osc[0].pexc, "bow");
    EXPECT_TRUE(p.osc[0].modOnly);
    EXPECT_EQ(p.osc[1].pmodel, "bell");
    EXPECT_EQ(p.osc[1].pexc, "pluck");
    EXPECT_FALSE(p.osc[1].modOnly);
}

// A value that is missing, an empty list or a string gives a single saw frame.
TEST(PatchNormalize, AdditiveSpectrum) {
    const SpecFrame saw = sawSpectrum();
    EXPECT_EQ(normalizeSpectrum(Json()), std::vector<SpecFrame>{saw});
    EXPECT_EQ(normalizeSpectrum(Json::array()), std::vector<SpecFrame>{saw});
    EXPECT_EQ(normalizeSpectrum("saw"), std::vector<SpecFrame>{saw});

    // A flat list is one frame, padded with zeros, clamped and rounded to 4 decimals.
    auto one = normalizeSpectrum(parseJson(R"([0.123456, 2, -1, "x", null])"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][0], 0.1235);
    EXPECT_EQ(one[0][1], 1);
    EXPECT_EQ(one[0][2], 0);
    EXPECT_EQ(one[0][3], 0);
    EXPECT_EQ(one[0][63], 0);

    // Ten one-value frames are cut to 8. The non-list frame 1 becomes an all-zero SpecFrame
    // instead of being removed, so later frames keep their positions.
    Json many = Json::array();
    for (int f = 0; f < 10; ++f)
        many.push_back(Json::array({f / 10.0}));
    many[1] = "not a frame";
    auto frames = normalizeSpectrum(many);
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[7][0], 0.7);
    EXPECT_EQ(frames[1], SpecFrame{});
}

TEST(PatchNormalize, FmxIsPresentOnlyForItsTypeOrWhenStored) {
    // Without the FM Lab's normaliser (this binary may link it), a stored object is kept as it is.
    const FmxNormalizer lab = setFmxNormalizer(nullptr);
    const Patch p = norm(R"({"osc": [{"wave": "fmx"}, {"fmx": {"ops": 2}}, {"wave": "fmx", "fmx": 5}, {}]})");
    setFmxNormalizer(lab);
    ASSERT_TRUE(p.osc[0].fmx.has_value());
    EXPECT_TRUE(p.osc[0].fmx->is_object());
    EXPECT_EQ(p.osc[1].fmx, Json({{"ops", 2}}));
    EXPECT_EQ(p.osc[2].fmx, Json::object());
    // An fmx wave with nothing stored gets an object, and a stored object is kept even on another
    // wave. A non-object 5 on an fmx wave becomes an empty object, and with neither condition fmx
    // stays absent.
    EXPECT_FALSE(p.osc[3].fmx.has_value());
}

// An entry needs a non-empty string "t". {"on": true}, 7 and {"t": ""} are dropped, and a known
// type is overlaid on fxDefaults for that type.
TEST(PatchNormalize, RackKeepsTypedEntriesOverTheirDefaults) {
    const Json stored = parseJson(R"({"rack": [{"t": "eq", "low": 3}, {"on": true}, 7, {"t": ""},
                                               {"t": "future", "x": 1}]})");
    const Patch p = normalizePatch(stored);
    ASSERT_EQ(p.rack.size(), 2u);
    Json eq = fxDefaults("eq");
    eq["low"] = 3;
    EXPECT_EQ(p.rack[0], eq);
    // A type this program does not know yet keeps its own fields for a newer program.
    EXPECT_EQ(p.rack[1], Json({{"t", "future"}, {"x", 1}}));
}

// Null, a number, a string and an array all give exactly the default Patch.
TEST(PatchNormalize, ValuesThatAreNotObjectsGiveTheDefaultPatch) {
    for (const Json& j : {Json(), Json(3), Json("patch"), Json::array({1, 2})})
        EXPECT_EQ(normalizePatch(j), Patch{});
}

} // namespace patch_normalize_test
} // namespace sv
