// The empty patch: every documented default, read back through the stored form.
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace patch_defaults_test {

// Looks up a slash-separated pointer such as /osc/1/oct. at() on the const document reports an
// absent path instead of adding it.
Json at(const Json& j, const std::string& pointer) {
    return j.at(Json::json_pointer(pointer));
}

TEST(PatchDefaults, EmptyPatchHasOnlyOscillatorOneOnAsSawAtLevelPointSix) {
    // An empty object is normalised, then written with toJson, giving the stored form whose
    // defaults are read back.
    const Json p = toJson(normalizePatch(Json::object()));
    // Eight oscillator slots, all sawtooth at level 0.6, with only slot 0 on and no fmx key
    // written for any slot.
    ASSERT_EQ(p["osc"].size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p["osc"][i]["on"], i == 0);
        EXPECT_EQ(p["osc"][i]["wave"], "sawtooth");
        EXPECT_EQ(p["osc"][i]["level"], 0.6);
        EXPECT_FALSE(p["osc"][i].contains("fmx"));
    }
    // Normalising an empty object gives the same Patch as default construction.
    EXPECT_EQ(normalizePatch(Json::object()), Patch{});
}

TEST(PatchDefaults, EveryFieldTakesItsDocumentedDefault) {
    const Json p = toJson(normalizePatch(Json::object()));
    // Each pair is a JSON pointer and the value expected there. Whole records such as /filter,
    // /voice or /fx must match exactly, so a key added to or dropped from them fails, while scalar
    // pointers check single fields. Slot 1 stands for an off oscillator and slot 2 for the
    // operator defaults. Slot 0's spec row holds 1/n to four places: 1, 0.3333 for n = 3, 0.0156
    // for n = 64.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"/osc/1/oct", 0},
        {"/osc/1/semi", 0},
        {"/osc/1/detune", 0},
        {"/osc/1/uni", 1},
        {"/osc/1/spread", 15},
        {"/osc/1/modOnly", false},
        {"/osc/1/wt", "Basic shapes"},
        {"/osc/1/pos", 0},
        {"/osc/1/ratio", 2},
        {"/osc/1/index", 2},
        {"/osc/1/idecay", 0.6},
        {"/osc/1/vshape", "saw"},
        {"/osc/1/pw", 0.5},
        {"/osc/1/sync", 1},
        {"/osc/1/fold", 0},
        {"/osc/1/drift", 0},
        {"/osc/1/sub", 0},
        {"/osc/1/alg", 1},
        {"/osc/1/ofb", 0},
        {"/osc/1/smp", "\u25c6 Choir"},
        {"/osc/1/smode", "gran"},
        {"/osc/1/root", 60},
        {"/osc/1/sstart", 0},
        {"/osc/1/sloop", 1},
        {"/osc/1/sls", 0},
        {"/osc/1/sle", 1},
        {"/osc/1/srev", 0},
        {"/osc/1/gpos", 0.3},
        {"/osc/1/gscan", 0},
        {"/osc/1/gspray", 0.1},
        {"/osc/1/gsize", 0.09},
        {"/osc/1/gdens", 28},
        {"/osc/1/gpjit", 0},
        {"/osc/1/grev", 0},
        {"/osc/1/gwidth", 0.6},
        {"/osc/1/pmodel", "string"},
        {"/osc/1/pexc", "pluck"},
        {"/osc/1/pdecay", 1.5},
        {"/osc/1/pbright", 0.6},
        {"/osc/1/ppos", 0.13},
        {"/osc/1/pstiff", 0},
        {"/osc/1/phard", 0.5},
        {"/osc/1/pnoise", 0.5},
        {"/osc/1/ppress", 0.6},
        {"/osc/1/atilt", 0},
        {"/osc/1/aodd", 0},
        {"/osc/1/astretch", 0},
        {"/osc/1/adamp", 0},
        {"/osc/1/pdt", "PD \u00b7 Saw"},
        {"/osc/1/dcwEnv", 0.5},
        {"/osc/1/dcwDec", 0.4},
        {"/osc/1/wcratio", 2},
        {"/osc/1/wcindex", 1.5},
        {"/osc/1/wcfold", 0.3},
        {"/osc/1/wcsym", 0},
        {"/osc/1/wcbright", 0.7},
        {"/osc/1/wcdecay", 0.6},
        {"/osc/1/wcmode", "pluck"},
        {"/osc/1/ncolor", "white"},
        {"/osc/1/chipm", "pulse"},
        {"/osc/1/chipw", "Saw"},
        {"/osc/1/chipshort", 0},
        {"/osc/1/chipq", 0},
        {"/osc/2/ops/0",
         {{"r", 1}, {"f", 0}, {"l", 0.8}, {"a", 0.002}, {"d", 0.8}, {"s", 0.6}, {"rl", 0.3}, {"v", 0.4}}},
        {"/osc/2/ops/1",
         {{"r", 2}, {"f", 0}, {"l", 0.35}, {"a", 0.002}, {"d", 0.5}, {"s", 0.3}, {"rl", 0.3}, {"v", 0.6}}},
        {"/osc/2/ops/3",
         {{"r", 1}, {"f", 0}, {"l", 0}, {"a", 0.002}, {"d", 0.5}, {"s", 0.5}, {"rl", 0.3}, {"v", 0.5}}},
        {"/osc/0/spec/0/0", 1},
        {"/osc/0/spec/0/2", 0.3333},
        {"/osc/0/spec/0/63", 0.0156},
        {"/filter",
         {{"type", "lowpass"},
          {"cutoff", 2400},
          {"res", 1},
          {"env", 0.3},
          {"track", 0.3},
          {"slope", 12},
          {"lmode", "lp24"},
          {"drive", 0},
          {"vowel", 0},
          {"morph", 0}}},
        {"/filter2",
         {{"on", false},
          {"type", "lowpass"},
          {"cutoff", 1200},
          {"res", 1},
          {"env", 0},
          {"track", 0.3},
          {"slope", 12},
          {"lmode", "lp24"},
          {"drive", 0},
          {"morph", 0.5},
          {"route", "serial"}}},
        {"/aenv", {{"a", 0.01}, {"d", 0.25}, {"s", 0.7}, {"r", 0.35}}},
        {"/fenv", {{"a", 0.01}, {"d", 0.35}, {"s", 0.3}, {"r", 0.4}}},
        {"/menv", {{"a", 0.001}, {"d", 0.3}, {"s", 0}, {"r", 0.3}}},
        {"/lfo1/wave", "sine"},
        {"/lfo1/rate", 5},
        {"/lfo2/wave", "triangle"},
        {"/lfo2/rate", 0.3},
        {"/lfo1/shape/0", 0},
        {"/lfo1/shape/1", 0.195},
        {"/lfo2/shape/8", 1},
        {"/lfo1/shape/24", -1},
        {"/lfo3",
         {{"steps", {1, 0.5, 0, -0.5, -1, -0.5, 0, 0.5, 1, 0.25, -0.25, -1, 0.75, 0, -0.75, 0}},
          {"len", 16},
          {"rate", 2},
          {"smooth", 0.15}}},
        {"/sh", {{"rate", 4}, {"smooth", 0}}},
        {"/mseg",
         {{"pts",
           {{{"d", 0}, {"v", 0}},
            {{"d", 0.01}, {"v", 1}},
            {{"d", 0.4}, {"v", 0.35}},
            {{"d", 1.2}, {"v", 0}}}},
          {"sus", 2},
          {"loop", 0}}},
        {"/mods/15", {{"src", "none"}, {"dst", "pitch"}, {"amt", 0}, {"cv", "lin"}}},
        {"/fx",
         {{"drive", 0},
          {"crush", 0},
          {"chorus", 0},
          {"crate", 0.6},
          {"cdepth", 0.4},
          {"dtime", 0.33},
          {"fb", 0.3},
          {"dmix", 0},
          {"ping", 0},
          {"dtone", 5000},
          {"rmix", 0},
          {"rsize", 2.5},
          {"rdamp", 0.5},
          {"rpre", 0.02}}},
        {"/rack", Json::array()},
        {"/xfm", 0},
        {"/glide", 0},
        {"/trim", 0},
        {"/voice",
         {{"mode", "poly"},
          {"count", 12},
          {"glideMode", "always"},
          {"velCurve", "linear"},
          {"velAmp", 0.7},
          {"pbRange", 2}}},
        {"/macros/0",
         {{"name", "Brightness"},
          {"val", 0.5},
          {"targets", {{{"path", "filter.cutoff"}, {"min", 300}, {"max", 9000}}}}}},
        {"/macros/1",
         {{"name", "Space"},
          {"val", 0},
          {"targets",
           {{{"path", "fx.rmix"}, {"min", 0}, {"max", 0.5}},
            {{"path", "fx.dmix"}, {"min", 0}, {"max", 0.35}}}}}},
        {"/macros/2",
         {{"name", "Softness"},
          {"val", 0},
          {"targets",
           {{{"path", "aenv.a"}, {"min", 0.002}, {"max", 1.2}},
            {{"path", "aenv.r"}, {"min", 0.2}, {"max", 2}}}}}},
        {"/macros/3",
         {{"name", "Grit"}, {"val", 0}, {"targets", {{{"path", "fx.drive"}, {"min", 0}, {"max", 0.7}}}}}},
        {"/ring", {{"mode", "off"}, {"a", 0}, {"b", 1}, {"mix", 1}, {"keepB", 0}}},
    };
    // Each mismatch is reported with its pointer.
    for (const auto& [pointer, expected] : cases)
        EXPECT_EQ(at(p, pointer), expected) << pointer;
    // These sizes fix the array lengths: 16 mod slots, one spec row of 64 entries, and 32 points
    // per LFO shape.
    EXPECT_EQ(p["mods"].size(), 16u);
    EXPECT_EQ(p["osc"][0]["spec"].size(), 1u);
    EXPECT_EQ(p["osc"][0]["spec"][0].size(), 64u);
    EXPECT_EQ(p["lfo1"]["shape"].size(), 32u);
}

TEST(PatchDefaults, NamedDefaultsMatchAFreshPatch) {
    // Each named default constant must equal the matching member of a default-constructed Patch,
    // so a constant changed on its own fails here.
    const Patch p;
    EXPECT_EQ(p.osc[3], OSC_DEF);
    EXPECT_EQ(p.filter2, F2_DEF);
    EXPECT_EQ(p.fx, FX_DEF);
    EXPECT_EQ(p.voice, VOICE_DEF);
    EXPECT_EQ(p.mseg, MSEG_DEF);
    // FM4_OPDEF is the operator list every slot starts with, the same values read back from
    // /osc/2/ops above.
    EXPECT_EQ(p.osc[0].ops, FM4_OPDEF);
    EXPECT_EQ(p.macros, DEF_MACROS);
}

} // namespace patch_defaults_test
} // namespace sv
