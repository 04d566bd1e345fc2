// Patch codes: Init and round trips, 4-digit rounding, plain codes, names, refusals and limits.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/presets.hpp"
#include "core/instruments/workbench/patch_code.hpp"
#include "core/instruments/workbench/schema.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace patch_code_test {

// Exercises patch codes: a prefix, then base64url text of a JSON object holding a name "n" and a
// minimal patch "p", deflated when the prefix is CODE_PREFIX_Z. patchCode writes a code, and
// patchFromCode reads it back into a name and a full patch or returns one message per kind of
// failure. Inflating is capped at MAX_CODE_PAYLOAD and numbers travel rounded to four significant
// digits. payloadOf undoes the encoding by hand and dereferences each step's result, so it is only
// given codes the test itself produced.
Json payloadOf(const std::string& code) {
    if (code.starts_with(CODE_PREFIX_Z)) {
        auto bytes = base64UrlDecode(code.substr(CODE_PREFIX_Z.size()));
        auto plain = inflateRaw(*bytes, MAX_CODE_PAYLOAD);
        return Json::parse(*plain);
    }
    return Json::parse(*base64UrlDecode(code.substr(CODE_PREFIX.size())));
}

std::string plainCode(const std::string& json) {
    // Builds an uncompressed code from raw JSON text, so tests can hand patchFromCode payloads
    // that patchCode would never write.
    return std::string(CODE_PREFIX) + base64UrlEncode(json);
}

TEST(PatchCode, InitGivesAnEmptyMinimalPatchAndLoadsAsInit) {
    const std::string code = patchCode(INIT_PATCH, "My init");
    EXPECT_TRUE(code.starts_with("CB1z:"));
    // The URL alphabet without padding means none of '+', '/' or '=' may appear anywhere in the
    // code.
    EXPECT_EQ(code.find_first_of("+/="), std::string::npos);
    // Init minimises to an empty object, because only fields that differ from Init are written.
    EXPECT_EQ(payloadOf(code), Json::parse(R"({"n":"My init","p":{}})"));
    const auto back = patchFromCode(code);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->name, "My init");
    EXPECT_EQ(back->patch, INIT_PATCH);
    // An empty name is written into the payload as "Patch".
    EXPECT_EQ(payloadOf(patchCode(INIT_PATCH, ""))["n"], "Patch");
}

TEST(PatchCode, EveryFactoryPatchSurvivesARoundTrip) {
    for (const auto& preset : PRESETS().all()) {
        const auto back = patchFromCode(patchCode(preset.patch, preset.name));
        ASSERT_TRUE(back.ok()) << preset.name << ": " << back.error();
        EXPECT_EQ(back->name, preset.name);
        // Both sides rounded to 4 significant digits must agree field by field.
        EXPECT_EQ(minimalPatch(back->patch), minimalPatch(sanitizePatch(preset.patch))) << preset.name;
    }
}

TEST(PatchCode, NumbersTravelWithFourSignificantDigits) {
    Patch p = INIT_PATCH;
    p.filter.cutoff = 12346;
    p.osc[0].level = 0.80004; // differs from Init only past 4 digits
    p.aenv.r = 0.123456;
    const Json pj = payloadOf(patchCode(p, "x"))["p"];
    // dump() shows 12350 with no decimal point, so whole numbers travel as integers. 12346 rounds
    // to four significant digits as 12350.
    EXPECT_EQ(pj["filter"]["cutoff"].dump(), "12350");
    // osc is absent because 0.80004 rounds to 0.8000, which no longer differs from Init.
    EXPECT_FALSE(pj.contains("osc"));
    // 0.123456 keeps four significant digits as 0.1235.
    EXPECT_EQ(pj["aenv"]["r"].get<double>(), 0.1235);
    const auto back = patchFromCode(patchCode(p, "x"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->patch.filter.cutoff, 12350);
    EXPECT_EQ(back->patch.osc[0].level, INIT_PATCH.osc[0].level);
    struct Case {
        double in, out;
    } cases[] = {{12345, 12350},
                 {-12345, -12350},
                 {0.00012346, 0.0001235},
                 {0.00012344, 0.0001234},
                 {99995, 100000},
                 {1, 1},
                 {0.1, 0.1},
                 {2400.4, 2400},
                 {0, 0}};
    // Halves round away from zero, so 12345 gives 12350 and -12345 gives -12350. 99995 carries
    // into a fifth digit, 100000, and 2400.4 drops to 2400.
    for (const Case& c : cases)
        EXPECT_EQ(roundSignificant4(c.in), c.out) << c.in;
}

TEST(PatchCode, UnchangedListElementsAreNullAndWholeNumbersIntegers) {
    Patch p = INIT_PATCH;
    p.osc[2].on = true;
    p.osc[2].uni = 3;
    const std::string text = payloadOf(patchCode(p, "x"))["p"].dump();
    // Only osc[2] differs, so all eight slots are kept with null for the unchanged ones, and uni 3
    // is written without a decimal point.
    EXPECT_EQ(text, R"({"osc":[null,null,{"on":true,"uni":3},null,null,null,null,null]})");
}

TEST(PatchCode, PlainCodesLoad) {
    const auto back = patchFromCode(plainCode(R"({"n":"Plain","p":{"filter":{"cutoff":900}}})"));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->name, "Plain");
    EXPECT_EQ(back->patch.filter.cutoff, 900);
    EXPECT_TRUE(patchCode(INIT_PATCH, "x", false).starts_with("CB1:"));
    // Whitespace around the code is trimmed before the prefix is checked.
    EXPECT_TRUE(patchFromCode("  \n" + patchCode(INIT_PATCH, "x", false) + " \t").ok());
    // Padding restored or given.
    EXPECT_TRUE(patchFromCode(plainCode(R"({"n":"ab"})") + "==").ok());
}

TEST(PatchCode, NamesAreCutByCodePointOrDefaulted) {
    std::string long41;
    for (int i = 0; i < 41; ++i)
        long41 += "\u00e9";
    // 41 copies of a two-byte é make 82 bytes. The name is cut to 40 code points, which here is
    // the first 80 bytes.
    const auto cut = patchFromCode(plainCode(Json{{"n", long41}, {"p", Json::object()}}.dump()));
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->name, long41.substr(0, 80));
    // A missing, empty or non-string name loads with the default "Shared patch" instead of
    // failing.
    for (const char* payload : {R"({"p":{}})", R"({"n":"","p":{}})", R"({"n":5,"p":{}})"}) {
        const auto r = patchFromCode(plainCode(payload));
        ASSERT_TRUE(r.ok()) << payload;
        EXPECT_EQ(r->name, "Shared patch") << payload;
    }
}

TEST(PatchCode, FilterTypesOfTheVaFiltersSurvive) {
    // Every filter type accepted for the first filter must come back unchanged through a
    // compressed code.
    for (const char* type : {"svf", "ms20", "acid", "ladder", "formant", "comb"}) {
        Patch p = INIT_PATCH;
        p.filter.type = type;
        const auto back = patchFromCode(patchCode(p, "f"));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->patch.filter.type, type);
    }
}

TEST(PatchCode, GarbageIsRefusedWithItsText) {
    std::string deep = R"({"n":"x","p":)";
    for (int i = 0; i < 40; ++i)
        deep += R"({"a":)";
    deep += "1";
    for (int i = 0; i < 41; ++i)
        deep += "}";
    struct Case {
        std::string code;
        const char* message;
    } cases[] = {
        {"hello", "Not an Sonorvale patch code"},
        {"", "Not an Sonorvale patch code"},
        {"cb1:abc", "Not an Sonorvale patch code"},
        {"CB1:ab$c", "The code is not valid base64url text."},
        {"CB1:a", "The code is not valid base64url text."},
        {"CB1z:" + base64UrlEncode("not deflate at all"), "The code's compressed data is damaged."},
        {"CB1z:" + base64UrlEncode(deflateRaw(R"({"n":"x","p":{}})").substr(0, 6)),
         "The code's compressed data is damaged."},
        {"CB1z:", "The code's compressed data is damaged."},
        {plainCode("{"), "The code does not hold valid JSON."},
        {plainCode("[1,2]"), "The code does not hold a patch."},
        {plainCode(R"({"p":[1]})"), "The code does not hold a patch."},
        {plainCode("\xff\xfe"), "The code does not hold UTF-8 text."},
        {plainCode(deep), "The code is nested too deeply to read."},
        {"CB1:" + std::string(MAX_CODE_CHARS, 'A'), "That code is too long to be a patch code."},
    };
    // Each stage has its own message. The prefix check is case-sensitive, so "cb1:" fails. The
    // later checks cover base64url characters and length, inflating, JSON syntax, a patch shape,
    // UTF-8 and nesting depth. An over-long code is refused before any of them. Only 40 characters
    // are printed so the long cases stay readable.
    for (const Case& c : cases) {
        const auto r = patchFromCode(c.code);
        ASSERT_FALSE(r.ok()) << c.code.substr(0, 40);
        EXPECT_EQ(r.error(), c.message) << c.code.substr(0, 40);
    }
}

TEST(PatchCode, DeflateBombsStopAtTheCap) {
    // About 30 MB of spaces inflates from a few dozen kilobytes; reading must stop at 1 MB.
    const std::string huge(30u << 20, ' ');
    const std::string code = "CB1z:" + base64UrlEncode(deflateRaw(huge));
    // The compressed code must fit under MAX_CODE_CHARS, so the refusal below comes from the
    // inflate cap and not from the length check.
    ASSERT_LT(code.size(), MAX_CODE_CHARS);
    const auto r = patchFromCode(code);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The code unpacks to more than 1 MB.");
    // Just under the cap is read (and then judged as JSON).
    const std::string under = R"({"n":"x","p":{}})" + std::string(MAX_CODE_PAYLOAD - 20, ' ');
    // The text is 16 bytes of JSON plus MAX_CODE_PAYLOAD - 20 spaces, so MAX_CODE_PAYLOAD - 4
    // bytes. It inflates fully and parses with trailing whitespace.
    EXPECT_TRUE(patchFromCode("CB1z:" + base64UrlEncode(deflateRaw(under))).ok());
}

TEST(PatchCode, MergesOnlyWhatTheInitPatchHas) {
    Json rack = Json::array();
    for (int i = 0; i < 12; ++i)
        rack.push_back({{"t", "dist"}});
    Json targets = Json::array();
    for (int i = 0; i < 10; ++i)
        targets.push_back({{"path", "fx.drive"}, {"min", 0}, {"max", i * 0.1}});
    Json pts = Json::array();
    for (int i = 0; i < 20; ++i)
        pts.push_back({{"d", 0.1}, {"v", 0.5}, {"x", 1}});
    Json p = Json::parse(R"({"osc":[{"level":0.5,"bogus":1},null,null,null,null,null,null,null,{"on":true}],
                             "filter":{"cutoff":500,"hidden":{"deep":1}},"unknown":1})");
    p["rack"] = rack;
    p["mseg"] = Json{{"pts", pts}};
    p["macros"] = Json::array(
        {Json{{"targets", targets}, {"name", "A very long macro name"}}, nullptr, nullptr, nullptr, nullptr});
    // patchUnminimal fills a minimal payload out to Init's shape. Keys Init lacks are dropped at
    // every level, lists are cut to Init's lengths (8 oscillators, 4 macros), and list entries
    // keep only Init's fields, so the mseg point loses x.
    const Json merged = patchUnminimal(p);
    EXPECT_FALSE(merged.contains("unknown"));
    EXPECT_FALSE(merged["filter"].contains("hidden"));
    EXPECT_FALSE(merged["osc"][0].contains("bogus"));
    EXPECT_EQ(merged["osc"].size(), 8u);
    EXPECT_EQ(merged["macros"].size(), 4u);
    EXPECT_EQ(merged["mseg"]["pts"][5], Json::parse(R"({"d":0.1,"v":0.5})"));
    // Loading goes further and applies the patch limits: the rack to 8 entries, macro targets to
    // 6, the macro name to 16 code points and mseg points to 12. Unknown fields leave extra null.
    const auto back = patchFromCode(plainCode(Json{{"n", "x"}, {"p", p}}.dump()));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->patch.rack.size(), 8u);
    EXPECT_EQ(back->patch.macros[0].targets.size(), 6u);
    EXPECT_EQ(back->patch.macros[0].name, "A very long macr");
    EXPECT_EQ(back->patch.mseg.pts.size(), 12u);
    EXPECT_EQ(back->patch.filter.cutoff, 500);
    EXPECT_EQ(back->patch.osc[0].level, 0.5);
    EXPECT_TRUE(back->patch.extra.is_null());
    EXPECT_TRUE(back->patch.mseg.pts[5].extra.is_null());
}

TEST(PatchCode, ListsShorterThanInitsComeBackShorter) {
    Patch p = INIT_PATCH;
    p.macros[1].targets.resize(1); // Init's "Space" moves two targets
    p.macros[3].targets.clear();
    p.mseg.pts.resize(2);
    const auto back = patchFromCode(patchCode(p, "x"));
    ASSERT_TRUE(back.ok());
    // A list shorter than Init's comes back at its own length rather than being padded from Init.
    EXPECT_EQ(back->patch.macros[1].targets, p.macros[1].targets);
    EXPECT_TRUE(back->patch.macros[3].targets.empty());
    EXPECT_EQ(back->patch.mseg.pts.size(), 2u);
}

TEST(PatchCode, Base64UrlRoundTripsEveryLength) {
    std::string bytes;
    for (int n = 0; n < 70; ++n) {
        // Lengths 0 to 69 cover all three remainders mod 3, so every padding case is checked. The
        // byte values wrap through the signed char range.
        EXPECT_EQ(*base64UrlDecode(base64UrlEncode(bytes)), bytes) << n;
        bytes += static_cast<char>(n * 37 + 250);
    }
    // 0xfb 0xff encodes with '-' and '_', the two characters that differ from standard base64, and
    // with no trailing '='.
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
}

} // namespace patch_code_test
} // namespace sv
