// sanitizePatch: every field forced into its allowed set, lists and names held to their limits.
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_paths.hpp"
#include "core/instruments/workbench/schema.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace sanitize_test {

// Builds {"a":{"b":{"c": v}}} from "a.b.c", with list indices as lists of that length.
Json at(const std::string& path, const Json& v) {
    // Drives sanitizePatch with one-field JSON patches built by at and reads the results back
    // through pathNumber and pathText. It checks number clamps and rounding, default choices, the
    // slope rule, non-finite values, rack rebuilding, macro names and targets, code-point cutting
    // and the field-spec table. at splits a dotted path and wraps the value from the innermost key
    // outward. A numeric key becomes a list of that many empty objects followed by the value, so
    // "osc.2.wave" puts the value at index 2.
    std::vector<std::string> parts;
    size_t start = 0;
    // Each dot ends a part. The text after the last dot is pushed once the loop finds no more
    // dots.
    for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(path.substr(start, dot - start));
    parts.push_back(path.substr(start));
    Json out = v;
    // The loop runs i from the last part down to the first, so the innermost key wraps the value
    // first.
    for (size_t i = parts.size(); i-- > 0;) {
        const std::string& k = parts[i];
        // A part starting with a digit is a list index, and std::stoi gives the number of empty
        // objects placed before the value.
        if (!k.empty() && std::isdigit(static_cast<unsigned char>(k[0]))) {
            Json list = Json::array();
            for (int n = 0; n < std::stoi(k); ++n)
                list.push_back(Json::object());
            list.push_back(out);
            out = list;
        } else {
            out = Json{{k, out}};
        }
    }
    return out;
}

TEST(SanitizePatch, ClampsAndRoundsNumbersToTheirRanges) {
    struct Case {
        const char* path;
        double in, out;
    } cases[] = {
        {"osc.0.oct", 7, 3},
        {"osc.0.oct", 1.6, 2},
        {"osc.1.semi", -20, -12},
        {"osc.0.uni", 9, 7},
        {"osc.0.detune", -80, -50},
        {"osc.0.level", 3, 1},
        {"osc.0.spread", 99, 60},
        {"osc.0.ratio", 0.1, 0.25},
        {"osc.0.index", 20, 12},
        {"osc.0.pw", 0, 0.02},
        {"osc.0.sync", 0, 1},
        {"osc.0.root", 10, 24},
        {"osc.0.root", 60.6, 61},
        {"osc.0.sloop", 0.7, 1},
        {"osc.0.gsize", 2, 0.5},
        {"osc.0.gdens", 0, 1},
        {"osc.0.pnoise", 4, 1.5},
        {"osc.0.astretch", 1, 0.1},
        {"osc.0.ops.1.r", 0.01, 0.125},
        {"osc.0.ops.2.d", 20, 8},
        {"osc.0.alg", 12, 8},
        {"filter.cutoff", 5, 30},
        {"filter.cutoff", 99999, 18000},
        {"filter.res", 0, 0.1},
        {"filter.env", -3, -1},
        {"aenv.a", 0, 0.001},
        {"fenv.d", 9, 5},
        {"menv.r", 100, 6},
        {"lfo1.rate", 0, 0.02},
        {"lfo2.rate", 99, 30},
        {"lfo3.len", 30, 16},
        {"lfo3.rate", 50, 20},
        {"sh.rate", 0, 0.1},
        {"mods.3.amt", -4, -1},
        {"fx.ping", 0.5, 1},
        {"fx.ping", 0.49, 0},
        {"fx.fb", 2, 0.92},
        {"fx.dtone", 20, 400},
        {"fx.rsize", 50, 9},
        {"fx.crate", 0, 0.05},
        {"fx.rpre", 1, 0.2},
        {"xfm", -1, 0},
        {"glide", 3, 0.5},
        {"voice.count", 40, 16},
        {"voice.pbRange", 30.4, 24},
        {"voice.pbRange", 2.5, 3},
        {"voice.velAmp", 2, 1},
        {"trim", 40, 18},
    };
    // Out-of-range values go to the nearest bound. Integer fields round halves up, so oct 1.6
    // gives 2, root 60.6 gives 61 and pbRange 2.5 gives 3. fx.ping becomes 1 at 0.5 and 0 at 0.49.
    for (const Case& c : cases) {
        const Patch p = sanitizePatch(at(c.path, c.in));
        // pathNumber yields an optional; each listed path names a number, so it is dereferenced
        // directly.
        EXPECT_DOUBLE_EQ(*pathNumber(p, c.path), c.out) << c.path << " = " << c.in;
    }
}

TEST(SanitizePatch, UnknownChoicesTakeTheirDefaultsAndKnownOnesStay) {
    struct Case {
        const char* path;
        const char* in;
        const char* out;
    } cases[] = {
        {"osc.0.wave", "bogus", "sawtooth"},  {"osc.0.wave", "chip", "chip"},
        {"osc.2.wave", "wt", "wt"},           {"osc.0.wt", "Vowels", "Vowels"},
        {"osc.0.wt", "Nope", "Basic shapes"}, {"osc.0.vshape", "x", "saw"},
        {"osc.0.vshape", "pulse", "pulse"},   {"osc.0.smode", "sample", "sample"},
        {"osc.0.smode", "x", "gran"},         {"osc.0.smp", "mine.wav", "\u25c6 Choir"},
        {"filter.type", "svf", "svf"},        {"filter.type", "ms20", "ms20"},
        {"filter.type", "acid", "acid"},      {"filter.type", "comb", "comb"},
        {"filter.type", "xyz", "lowpass"},    {"filter.lmode", "zz", "lp24"},
        {"filter2.type", "comb", "lowpass"},  {"filter2.route", "x", "serial"},
        {"lfo1.wave", "bogus", "sine"},       {"lfo2.wave", "bogus", "sine"},
        {"lfo2.wave", "custom", "custom"},    {"mods.0.src", "bogus", "none"},
        {"mods.0.src", "osc8", "osc8"},       {"mods.0.dst", "bogus", "pitch"},
        {"mods.0.dst", "cut2", "cut2"},       {"mods.0.cv", "bogus", "lin"},
        {"voice.mode", "x", "poly"},          {"voice.glideMode", "x", "always"},
        {"voice.velCurve", "x", "linear"},
    };
    // An unknown string takes the field's default. filter2 rejects "comb", which the first filter
    // keeps, so each field has its own allowed set.
    for (const Case& c : cases) {
        const Patch p = sanitizePatch(at(c.path, c.in));
        EXPECT_EQ(*pathText(p, c.path), c.out) << c.path << " = " << c.in;
    }
}

TEST(SanitizePatch, SlopeIsTwentyFourOnlyWhenExactlyTwentyFour) {
    EXPECT_EQ(sanitizePatch(Json::parse(R"({"filter":{"slope":24}})")).filter.slope, 24);
    // Only exactly 24 stays 24. Both 18 and 30 become 12 rather than moving to the nearest allowed
    // value.
    EXPECT_EQ(sanitizePatch(Json::parse(R"({"filter":{"slope":18}})")).filter.slope, 12);
    EXPECT_EQ(sanitizePatch(Json::parse(R"({"filter":{"slope":30}})")).filter.slope, 12);
    Patch typed;
    typed.filter.slope = 20;
    // The rule holds for a typed Patch as well as for JSON input.
    EXPECT_EQ(sanitizePatch(typed).filter.slope, 12);
}

TEST(SanitizePatch, NonFiniteNumbersBecomeTheLowerEnd) {
    Patch p;
    p.filter.cutoff = NAN;
    p.osc[0].level = INFINITY;
    p.fx.dtone = -INFINITY;
    p.lfo1.shape[3] = NAN;
    p.trim = NAN;
    const Patch s = sanitizePatch(p);
    // NaN and both infinities go to the lower end of the range, even +infinity for level. 400 is
    // dtone's lower bound, as the clamp case 20 -> 400 shows.
    EXPECT_EQ(s.filter.cutoff, 30);
    EXPECT_EQ(s.osc[0].level, 0);
    EXPECT_EQ(s.fx.dtone, 400);
    EXPECT_EQ(s.lfo1.shape[3], -1);
    EXPECT_EQ(s.trim, -30);
}

TEST(SanitizePatch, RackDropsUnknownTypesKeepsEightAndRebuildsEachEntry) {
    Json rack = Json::array();
    rack.push_back({{"t", "nope"}});
    for (int i = 0; i < 10; ++i)
        rack.push_back({{"t", "dist"}, {"mix", 7}, {"junk", {1, 2}}});
    rack[1]["on"] = false;
    // Normalising keeps the first eight typed entries; the unknown one among them is then dropped.
    const Patch p = sanitizePatch(Json{{"rack", rack}});
    // One of the first eight entries is "nope", so seven remain. Removing it beforehand lets the
    // first eight dist entries through.
    ASSERT_EQ(p.rack.size(), 7u);
    rack.erase(rack.begin());
    EXPECT_EQ(sanitizePatch(Json{{"rack", rack}}).rack.size(), 8u);
    const FxType* dist = fxType("dist");
    ASSERT_NE(dist, nullptr);
    for (const Json& e : p.rack) {
        EXPECT_EQ(e["t"], "dist");
        EXPECT_FALSE(e.contains("junk"));
        // Each entry is rebuilt from its type: "junk" disappears and mix 7 clamps to the
        // parameter's max.
        if (const FxParam* mix = fxParam(*dist, "mix")) {
            EXPECT_EQ(e["mix"].get<double>(), mix->max);
        }
    }
    // The entry given on false is p.rack[0] once the unknown first entry is gone. The entries
    // without an "on" key read as true.
    EXPECT_FALSE(p.rack[0]["on"].get<bool>());
    EXPECT_TRUE(p.rack[1]["on"].get<bool>());
}

TEST(SanitizePatch, RackChoicesKeepOnlyTheirOptions) {
    for (const FxType& t : FXR()) {
        for (const FxChoice& c : t.choices) {
            const Json good = c.options.back().value;
            Json entry{{"t", t.key}, {c.key, good}};
            // The last option of every choice of every fx type survives as given, and an unknown
            // string falls back to the choice's default.
            EXPECT_EQ(sanitizePatch(Json{{"rack", {entry}}}).rack[0][c.key], good) << t.key << "." << c.key;
            entry[c.key] = "no such option";
            EXPECT_EQ(sanitizePatch(Json{{"rack", {entry}}}).rack[0][c.key], c.def) << t.key << "." << c.key;
        }
    }
}

TEST(SanitizePatch, MacroNamesAndTargetsHeldToTheirLimits) {
    Json targets = Json::array();
    for (const char* path : {"osc.0.level", "osc.9.level", "filter.cutoff", "trim", "aenv.a", "osc.0.ops.0.r",
                             "lfo1.rate", "lfo3.smooth", "fx.rmix", "xfm", "glide"})
        targets.push_back({{"path", path}, {"min", 0}, {"max", 1}, {"extra", 5}});
    Json macros = Json::array();
    macros.push_back(
        {{"name", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                  "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
         {"targets", targets}});
    macros.push_back({{"name", ""}});
    macros.push_back({{"name", "Short"}});
    macros.push_back({{"name", "Fourth"}});
    const Patch p = sanitizePatch(Json{{"macros", macros}});
    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += "\u00e9";
    // 20 copies of é are cut to 16 code points.
    EXPECT_EQ(p.macros[0].name, sixteen);
    // An empty name becomes "Macro".
    EXPECT_EQ(p.macros[1].name, "Macro");
    EXPECT_EQ(p.macros[2].name, "Short");
    // Normalising keeps six targets; the three of them no macro may move are then dropped.
    ASSERT_EQ(p.macros[0].targets.size(), 3u);
    // The first six targets are osc.0.level, osc.9.level, filter.cutoff, trim, aenv.a and
    // osc.0.ops.0.r. osc.9.level, trim and the ops path are dropped, leaving three in their
    // original order.
    EXPECT_EQ(p.macros[0].targets[0].path, "osc.0.level");
    EXPECT_EQ(p.macros[0].targets[1].path, "filter.cutoff");
    EXPECT_EQ(p.macros[0].targets[2].path, "aenv.a");
    // The extra key sent with each target does not survive.
    for (const MacroTarget& t : p.macros[0].targets)
        EXPECT_TRUE(t.extra.is_null());
}

TEST(SanitizePatch, MacroTargetPaths) {
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {{"osc.0.detune", true},
                 {"osc.7.pos", true},
                 {"osc.8.pos", false},
                 {"osc.0.on", false},
                 {"osc.0.wave", false},
                 {"filter.res", true},
                 {"filter.type", false},
                 {"fenv.s", true},
                 {"menv.x", false},
                 {"lfo1.rate", true},
                 {"lfo1.wave", false},
                 {"lfo3.smooth", true},
                 {"sh.rate", false},
                 {"fx.dtone", true},
                 {"xfm", true},
                 {"glide", true},
                 {"voice.velAmp", true},
                 {"voice.count", false},
                 {"", false},
                 {"osc.01.level", false}};
    // Allowed paths name numeric fields. Choices, on/off flags, oscillator indices past 7, sh.rate
    // and voice.count are refused, and so are an empty path and a leading-zero index.
    for (const Case& c : cases)
        EXPECT_EQ(macroTargetAllowed(c.path), c.ok) << c.path;
}

TEST(SanitizePatch, CutsByCodePointNeverInsideOne) {
    // Counts are in code points: é, € and a four-byte emoji each count as one. A limit past the
    // end returns the whole string.
    EXPECT_EQ(cutCodePoints("abc", 2), "ab");
    EXPECT_EQ(cutCodePoints("\u00e9\u20ac\U0001F3B9x", 3), "\u00e9\u20ac\U0001F3B9");
    EXPECT_EQ(cutCodePoints("\U0001F3B9\U0001F3B9", 1), "\U0001F3B9");
    EXPECT_EQ(cutCodePoints("ab", 5), "ab");
}

TEST(PatchSchema, RowsComeFromTheFieldLists) {
    const FieldSpec* cutoff = fieldSpec("filter.cutoff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->lo, 30);
    EXPECT_EQ(cutoff->hi, 18000);
    // Cutoff is a log field bounded to 30..18000, the same bounds that the clamp cases apply.
    EXPECT_TRUE(cutoff->log);
    ASSERT_NE(fieldSpec("osc.7.uni"), nullptr);
    EXPECT_TRUE(fieldSpec("osc.7.uni")->integer);
    EXPECT_TRUE(fieldSpec("osc.3.oct")->integer);
    EXPECT_FALSE(fieldSpec("osc.3.detune")->integer);
    // Choice fields have no numeric spec, and unknown names also return nullptr.
    EXPECT_EQ(fieldSpec("osc.0.wave"), nullptr);
    EXPECT_EQ(fieldSpec("filter.nope"), nullptr);
    // Every row names a number the path walker reaches.
    Patch p;
    // A default Patch is enough, since only reachability is checked and not the values.
    for (const FieldSpec& f : patchFieldSpecs())
        EXPECT_TRUE(pathNumber(p, f.path).has_value()) << f.path;
}

} // namespace sanitize_test
} // namespace sv
