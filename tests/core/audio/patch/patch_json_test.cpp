// The stored form: round trips keep every field and every unknown key; patch text is read safely.
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace patch_json_test {

// Unknown keys are added at every level: top, oscillator, FM operator, filter, LFO, MSEG point,
// mod slot, macro, voice and ring. Normalising and then writing must give back the exact stored
// JSON, so each record has to carry its unknown keys through and hand them back.
TEST(PatchJson, RoundTripKeepsEveryFieldAndUnknownKeysAtEveryLevel) {
    Json stored = toJson(BASS_PATCH);
    stored["name"] = "Wobble";
    stored["future"] = {{"deep", {1, 2, 3}}};
    stored["osc"][2]["later"] = "kept";
    stored["osc"][2]["ops"][3]["x"] = 1;
    stored["filter"]["drive2"] = 0.5;
    stored["lfo3"]["swing"] = 0.1;
    stored["mseg"]["pts"][1]["curve"] = -0.4;
    // Slot 4 is written in full, with every known field plus the unknown "tag". Its "cv" of "s"
    // must therefore survive into p.mods[4].
    stored["mods"][4] = {{"src", "lfo2"}, {"dst", "pan"}, {"amt", -0.5}, {"cv", "s"}, {"tag", "t"}};
    stored["macros"][1]["color"] = "#f00";
    stored["voice"]["mpe"] = true;
    stored["ring"]["phase"] = 0;
    Json eq = fxDefaults("eq"); // a complete entry: the normaliser fills missing ones
    eq["low"] = 2;
    // The rack holds one complete eq entry. A partial entry would gain default fields from the
    // normaliser and break the equality checked below.
    stored["rack"] = Json::array({eq});

    const Patch p = normalizePatch(stored);
    EXPECT_EQ(p.extra["name"], "Wobble");
    EXPECT_EQ(p.osc[2].extra["later"], "kept");
    EXPECT_EQ(p.mods[4].cv, "s");
    const Json out = toJson(p);
    EXPECT_EQ(out, stored); // nothing added, nothing dropped, nothing changed
    // Writing p to text and reading it back must give an equal Patch, reached through the result's
    // value().
    EXPECT_EQ(readPatchText(writePatchText(p)).value(), p);
}

TEST(PatchJson, DefinedFieldsComeFirstInStoredOrderThenUnknownKeys) {
    // Keys are stored in the order zeta, trim, alpha. "trim" is a defined field, so it moves to
    // its fixed place among the defined fields. The unknown zeta and alpha follow after all of
    // them, in the order they were stored rather than sorted.
    const Json out = toJson(normalizePatch(parseJson(R"({"zeta": 1, "trim": 3, "alpha": 2})")));
    std::vector<std::string> keys;
    for (const auto& [k, v] : out.items())
        keys.push_back(k);
    const std::vector<std::string> expected = {
        "osc",  "filter", "filter2", "aenv", "fenv",  "menv",  "lfo1",   "lfo2", "lfo3", "sh",   "mseg",
        "mods", "fx",     "rack",    "xfm",  "glide", "voice", "macros", "trim", "ring", "zeta", "alpha"};
    EXPECT_EQ(keys, expected);
}

TEST(PatchJson, NormalisingTheStoredFormAgainChangesNothing) {
    // Each built-in patch's stored form must be a fixed point: normalising it and writing it again
    // gives the same JSON.
    for (const Patch* p : {&INIT_PATCH, &KEYS_PATCH, &BASS_PATCH}) {
        const Json once = toJson(*p);
        EXPECT_EQ(toJson(normalizePatch(once)), once);
    }
}

TEST(PatchJson, IntegralNumbersAreWrittenWithoutFraction) {
    const std::string text = writePatchText(INIT_PATCH);
    // The trailing commas in the searched text show compact output with no spaces. 2400 is written
    // as an integer with no ".0", while 0.8 keeps its fraction.
    EXPECT_NE(text.find("\"cutoff\":2400,"), std::string::npos);
    EXPECT_NE(text.find("\"level\":0.8,"), std::string::npos);
}

TEST(PatchJson, ReadingTextFailsClearlyOnWhatIsNotAPatchObject) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "The patch is not valid JSON."},
        {"{\"osc\": [", "The patch is not valid JSON."},
        {"{\"trim\": 1e999}", "The patch is not valid JSON."},
        {"[]", "The patch is not a JSON object."},
        {"\"patch\"", "The patch is not a JSON object."},
        {"{\"x\": " + std::string(100, '[') + std::string(100, ']') + "}",
         "The patch is nested too deeply to read."},
        {std::string(200000, '['), "The patch is nested too deeply to read."},
    };
    for (const auto& c : cases) {
        auto r = readPatchText(c.text);
        // Only the first 40 characters of a case are printed on failure, keeping the
        // 200000-character case readable.
        ASSERT_FALSE(r.ok()) << c.text.substr(0, 40);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(PatchJson, BracketsInsideStringsDoNotCountAsNesting) {
    // The name is 100 '[', then a JSON-escaped quote, then 100 '{'. The escape decodes to one
    // quote character, so the stored name has 100 + 1 + 100 = 201 characters.
    const std::string name = std::string(100, '[') + "\\\"" + std::string(100, '{');
    auto r = readPatchText("{\"name\": \"" + name + "\", \"trim\": -3}");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->trim, -3);
    EXPECT_EQ(r->extra["name"].get<std::string>().size(), 201u);
}

TEST(PatchJson, WritingNeverThrowsOnTextSetInCode) {
    Patch p;
    // "\xc3" opens a two-byte UTF-8 sequence with no continuation byte, so this wavetable name is
    // not valid UTF-8 text.
    p.osc[0].wt = std::string("bad\xc3");
    EXPECT_NO_THROW((void)writePatchText(p));
}

} // namespace patch_json_test
} // namespace sv
