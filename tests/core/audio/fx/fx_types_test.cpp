// The effect-type table, entry normalising, read-outs and costs.
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/fx/rack.hpp"
#include "core/audio/patch/patch_normalize.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace fx_types_test {

// The effect table's order, keys, display names and cost figures, checked against a fixed list.
TEST(Fxr, TypesInOrderWithNamesAndCosts) {
    struct Row {
        const char* key;
        const char* name;
        double cost;
    };
    const Row rows[] = {{"dist", "Distortion", 1},       {"phaser", "Phaser", 4},
                        {"flanger", "Flanger", 1.5},     {"eq", "EQ", 2.5},
                        {"comp", "Compressor", 2},       {"ott", "Multiband squash (OTT-style)", 10},
                        {"shimmer", "Shimmer reverb", 12}, {"gdelay", "Granular delay / freeze", 8},
                        {"trem", "Tremolo / auto-pan", 0.5}, {"vocoder", "Vocoder", 6}};
    ASSERT_EQ(FXR().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(FXR()[i].key, rows[i].key);
        EXPECT_EQ(FXR()[i].name, rows[i].name);
        EXPECT_EQ(FXR()[i].cost, rows[i].cost);
    }
    // The vocoder is kept out of randomising and out of the mixer, unlike distortion.
    EXPECT_FALSE(fxType("vocoder")->randomisable);
    EXPECT_FALSE(fxType("vocoder")->inMixer);
    EXPECT_TRUE(fxType("dist")->randomisable);
    // An unknown key gives a null pointer.
    EXPECT_EQ(fxType("reverb"), nullptr);
}

TEST(Fxr, DefaultsCarryTypeOnChoicesAndParameters) {
    // Defaults include the type key "t" and on = true besides each parameter's default value.
    EXPECT_EQ(fxDefaults("dist"), Json({{"t", "dist"}, {"on", true}, {"mode", "soft"}, {"drive", 0.4},
                                        {"tone", 9000}, {"out", 0}, {"mix", 1}}));
    const Json v = fxDefaults("vocoder");
    EXPECT_EQ(v["src"], "mic");
    EXPECT_EQ(v["bands"], 16);
    EXPECT_EQ(v["smp"], "");
    EXPECT_EQ(fxDefaults("phaser")["stages"], 6);
    EXPECT_EQ(fxDefaults("gdelay")["freeze"], 0);
    // An unknown type has no defaults and gives null JSON.
    EXPECT_TRUE(fxDefaults("nope").is_null());
}

TEST(Fxr, NormOverlaysTheEntryAndMendsBadValues) {
    // The entry's values are laid over the type's defaults. Values of the wrong kind fall back to
    // the default.
    const Json n = fxNorm({{"t", "eq"}, {"low", 6}, {"mid", "loud"}, {"on", 0}, {"tag", "kept"}});
    EXPECT_EQ(n["t"], "eq");
    EXPECT_EQ(n["low"], 6);
    EXPECT_EQ(n["mid"], 0);      // not a number: the default
    EXPECT_EQ(n["on"], true);    // only an explicit false switches an entry off
    EXPECT_EQ(n["tag"], "kept"); // unknown keys stay
    EXPECT_EQ(fxNorm({{"t", "eq"}, {"on", false}})["on"], false);
    EXPECT_EQ(fxNorm({{"t", "dist"}, {"mode", "melt"}})["mode"], "soft");
    EXPECT_EQ(fxNorm({{"t", "phaser"}, {"stages", 8}})["stages"], 8);
    // 8 stages is kept but 5 is replaced by the default 6, so stages accepts only certain numbers
    // and not just any number.
    EXPECT_EQ(fxNorm({{"t", "phaser"}, {"stages", 5}})["stages"], 6);
    const Json unknown = {{"t", "future"}, {"x", 1}};
    // An entry of an unknown type comes back unchanged.
    EXPECT_EQ(fxNorm(unknown), unknown);
    // Values outside the range are clamped when read.
    EXPECT_EQ(fxValue(fxNorm({{"t", "dist"}, {"drive", 7}}), *fxParam(*fxType("dist"), "drive")), 1);
}

TEST(Fxr, ReadOuts) {
    struct Case {
        const char* type;
        const char* key;
        double v;
        const char* text;
    };
    // EQ cuts near the ends of the range read as "off": hp at 20 and 20.5 Hz, and lp at 20000 and
    // 19900 Hz. One step further in, the value is shown. Each unit has its own format, such as
    // kHz, signed dB, ms, percent, × or semitones.
    const Case cases[] = {
        {"eq", "hp", 20, "off"},           {"eq", "hp", 20.5, "off"},       {"eq", "hp", 21, "21 Hz"},
        {"eq", "lp", 20000, "off"},        {"eq", "lp", 19900, "off"},      {"eq", "lp", 19800, "19.8 kHz"},
        {"eq", "midf", 1500, "1.50 kHz"},  {"eq", "low", -3, "-3.0 dB"},    {"eq", "low", 4.5, "+4.5 dB"},
        {"eq", "low", 0, "0.0 dB"},        {"comp", "ratio", 4, "4.0:1"},   {"comp", "attack", 0.01, "10.0 ms"},
        {"shimmer", "size", 4, "4.00 s"},  {"dist", "drive", 0.4, "40%"},   {"phaser", "rate", 0.4, "0.40 Hz"},
        {"flanger", "delay", 3, "3.0 ms"}, {"ott", "time", 1, "1.00×"},     {"vocoder", "shift", 1.25, "1.25×"},
        {"gdelay", "pitch", 12, "+12 st"}, {"gdelay", "pitch", -7, "-7 st"}, {"flanger", "feedback", -0.5, "-50%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fxReadout(*fxParam(*fxType(c.type), c.key), c.v), c.text) << c.type << "." << c.key;
}

TEST(Fxr, RackCostSumsSwitchedOnEntriesOfKnownType) {
    struct Case {
        std::vector<Json> rack;
        double cost;
    };
    // Cases: an empty rack costs 0. dist 1 + phaser 4 = 5. A dist that is switched off adds
    // nothing, leaving shimmer's 12. An unknown type adds nothing, leaving trem 0.5 + ott 10.
    const Case cases[] = {
        {{}, 0},
        {{{{"t", "dist"}}, {{"t", "phaser"}}}, 5},
        {{{{"t", "dist"}, {"on", false}}, {{"t", "shimmer"}}}, 12},
        {{{{"t", "future"}}, {{"t", "trem"}}, {{"t", "ott"}, {"on", true}}}, 10.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rackCost(c.rack), c.cost);
        Patch p;
        p.rack = c.rack;
        // The overload that takes a Patch gives the same total for that patch's rack.
        EXPECT_EQ(rackCost(p), c.cost);
    }
    double all = 0;
    for (const FxType& t : FXR())
        all += t.cost;
    // All ten costs together: 1 + 4 + 1.5 + 2.5 + 2 + 10 + 12 + 8 + 0.5 + 6 = 47.5.
    EXPECT_EQ(all, 47.5);
}

TEST(Fxr, PatchNormaliserFillsRackEntriesWithTheirDefaults) {
    // The entry that uses "type" instead of "t" is dropped. The comp entry keeps its ratio of 8
    // and gets thresh and on from its defaults.
    const Patch p = normalizePatch(parseJson(R"({"rack": [{"t": "comp", "ratio": 8}, {"type": "eq"}]})"));
    ASSERT_EQ(p.rack.size(), 1u);
    EXPECT_EQ(p.rack[0]["ratio"], 8);
    EXPECT_EQ(p.rack[0]["thresh"], -20);
    EXPECT_EQ(p.rack[0]["on"], true);
}

} // namespace fx_types_test
} // namespace sv
