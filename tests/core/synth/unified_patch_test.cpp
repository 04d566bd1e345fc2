// Which patches the unified voice processor plays, the reasons it gives for the others, the
// status line of the engine choice and the compact patch it receives.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/synth/unified.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace unified_patch_test {

// A VA saw through a low-pass: eligible and worth it.
Json vaLead() {
    return {{"osc", Json::array({{{"on", true}, {"wave", "va"}, {"vshape", "saw"}}})},
            {"filter", {{"type", "lowpass"}}}};
}

// Each top-level key of over replaces a whole entry of base, unlike sinePatch, so an osc array
// given here is the complete oscillator list.
Patch with(Json base, const Json& over) {
    for (auto& [k, v] : over.items())
        base[k] = v;
    return mkPatch(base);
}

TEST(Unified, WhyNotGivesTheFirstReasonInItsOrder) {
    struct Case {
        const char* name;
        Json over;
        bool drone, mpe;
        const char* reason;
    };
    const Json noise = {{"on", true}, {"wave", "noise"}, {"ncolor", "pink"}};
    const Json wt = {{"on", true}, {"wave", "wt"}};
    // The cases follow the order of the reasons, and most of them carry a second flaw that would
    // give a later reason: ring with cross-FM, noise with cross-FM, cross-FM with a wavetable, a
    // comb Filter 1 with a formant Filter 2. Only the earlier reason may be reported.
    const Case cases[] = {
        {"eligible", Json::object(), false, false, ""},
        {"drone before everything", {{"ring", {{"mode", "ring"}}}}, true, true, "drone layer"},
        {"ring modulation", {{"ring", {{"mode", "am"}}}, {"xfm", 0.5}}, false, false, "ring modulation"},
        {"coloured noise",
         {{"osc", Json::array({vaLead()["osc"][0], noise})}, {"xfm", 0.5}},
         false,
         false,
         "coloured noise"},
        {"cross-FM",
         {{"xfm", 0.5}, {"osc", Json::array({vaLead()["osc"][0], wt})}},
         false,
         false,
         "cross-FM"},
        {"oscillator type", {{"osc", Json::array({vaLead()["osc"][0], wt})}}, false, false, "WT oscillator"},
        {"FM Lab short name",
         {{"osc", Json::array({{{"on", true}, {"wave", "fmx"}}})}},
         false,
         false,
         "FM Lab oscillator"},
        {"Filter 1",
         {{"filter", {{"type", "comb"}}}, {"filter2", {{"on", true}, {"type", "formant"}}}},
         false,
         false,
         "comb filter"},
        {"Filter 2", {{"filter2", {{"on", true}, {"type", "comb"}}}}, false, false, "Filter 2 comb"},
        {"mod source",
         {{"mods", Json::array({{{"src", "mseg"}, {"dst", "o9"}, {"amt", 0.5}}})}},
         false,
         false,
         "mod source mseg"},
        {"mod destination",
         {{"mods", Json::array({{{"src", "lfo1"}, {"dst", "wtpos"}, {"amt", 0.5}}})}},
         false,
         false,
         "mod destination wtpos"},
        {"MPE", Json::object(), false, true, "MPE"},
    };
    for (const Case& c : cases) {
        const Patch p = with(vaLead(), c.over);
        // The drone and MPE flags are passed beside the patch; an empty reason means the patch is
        // eligible.
        EXPECT_EQ(uWhyNot(&p, c.drone, c.mpe), c.reason) << c.name;
    }
    // With no patch the reason is "no patch", unless the drone flag is set; the drone check comes
    // first.
    EXPECT_EQ(uWhyNot(nullptr), "no patch");
    EXPECT_EQ(uWhyNot(nullptr, true), "drone layer");
}

TEST(Unified, SilentSlotsAndEmptyRoutesDoNotCount) {
    // A wavetable that is off or only modulates, white noise, a route with no amount and a
    // route to Filter 2 while Filter 2 is off all leave the patch eligible.
    const Patch p = with(vaLead(), {{"osc", Json::array({vaLead()["osc"][0],
                                                         {{"on", false}, {"wave", "wt"}},
                                                         {{"on", true}, {"wave", "wt"}, {"modOnly", true}},
                                                         {{"on", true}, {"wave", "noise"}}})},
                                    {"mods", Json::array({{{"src", "mseg"}, {"dst", "pitch"}, {"amt", 0}},
                                                          {{"src", "lfo1"}, {"dst", "cut2"}, {"amt", 0.3}},
                                                          {{"src", "key"}, {"dst", "o3"}, {"amt", 0.3}}})}});
    // Oscillator names in routes count from 1, so o3 is the third oscillator, the modulation-only
    // wavetable.
    EXPECT_EQ(uWhyNot(&p), "");
}

TEST(Unified, BenefitNeedsAVaOscillatorOrACharacterFilter) {
    struct Case {
        Json over;
        bool benefit;
    };
    const Json saw = {{"on", true}, {"wave", "sawtooth"}};
    // The VA lead counts. A plain saw through a low-pass does not, nor does a VA that only
    // modulates. A ladder Filter 1 counts, and so does an acid Filter 2 beside a notch. An SVF in
    // Filter 2 counts for nothing while Filter 2 is off.
    const Case cases[] = {
        {Json::object(), true},
        {{{"osc", Json::array({saw})}}, false},
        {{{"osc", Json::array({saw, {{"on", true}, {"wave", "va"}, {"modOnly", true}}})}}, false},
        {{{"osc", Json::array({saw})}, {"filter", {{"type", "ladder"}}}}, true},
        {{{"osc", Json::array({saw})},
          {"filter", {{"type", "notch"}}},
          {"filter2", {{"on", true}, {"type", "acid"}}}},
         true},
        {{{"osc", Json::array({saw})}, {"filter2", {{"on", false}, {"type", "svf"}}}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uBenefit(with(vaLead(), c.over)), c.benefit) << c.over.dump();
}

TEST(Unified, UseNeedsTheSwitchALiveContextTheProcessorAndAPatchThatGains) {
    const Patch va = mkPatch(vaLead());
    const Patch plain = with(vaLead(), {{"osc", Json::array({{{"on", true}, {"wave", "sawtooth"}}})}});
    // The five UnifiedState fields are given by position; this combination allows the unified
    // engine.
    const UnifiedState on{true, false, true, false, false};
    EXPECT_TRUE(uUse(va, on));
    // A patch without benefit stays classic even when every field allows the unified engine.
    EXPECT_FALSE(uUse(plain, on));
    // Each later line changes one field of `on`, and any single change turns the engine off.
    EXPECT_FALSE(uUse(va, {false, false, true, false, false}));
    EXPECT_FALSE(uUse(va, {true, true, true, false, false})); // exports stay classic
    EXPECT_FALSE(uUse(va, {true, false, false, false, false}));
    EXPECT_FALSE(uUse(va, {true, false, true, true, false}));
    EXPECT_FALSE(uUse(va, {true, false, true, false, true}));
}

TEST(Unified, StatusLineOfTheCurrentPatch) {
    // Three outcomes: eligible with benefit runs unified, ineligible is classic only with its
    // reason in parentheses, and eligible without benefit stays classic.
    EXPECT_EQ(uEngineStatus(mkPatch(vaLead())),
              "Current Synthesis patch: runs on the unified engine in Auto.");
    EXPECT_EQ(uEngineStatus(with(vaLead(), {{"filter", {{"type", "formant"}}}})),
              "Current Synthesis patch: classic only (formant filter).");
    EXPECT_EQ(uEngineStatus(with(vaLead(), {{"osc", Json::array({{{"on", true}, {"wave", "sine"}}})}})),
              "Current Synthesis patch: stays classic (plain waves and standard filters are already fastest "
              "there).");
}

TEST(Unified, CompactPatchMixGainFiltersAndRoutes) {
    Json five = Json::array();
    for (int i = 0; i < 5; ++i)
        five.push_back({{"on", true}, {"wave", "va"}, {"uni", 0}});
    const CompactPatch c5 = compactPatch(with(vaLead(), {{"osc", five}}));
    // Five oscillators mix at sqrt(3/5) ≈ 0.7746, the same factor the classic mixer uses.
    EXPECT_NEAR(c5.mixG, 0.775, 0.001);
    // A uni of 0 is raised to one copy, and a single oscillator mixes at unity.
    EXPECT_EQ(c5.osc[0].uni, 1); // at least one copy
    EXPECT_DOUBLE_EQ(compactPatch(mkPatch(vaLead())).mixG, 1.0);

    struct FilterCase {
        Json filter;
        UFilterKind kind;
        int type, stages;
        double drive, morph;
    };
    // A 24 dB low-pass becomes two biquad stages and loses its drive. A notch is biquad type 3. An
    // hp ladder is type 2, keeping drive and dropping morph. An SVF keeps both drive and morph.
    // Acid is character type 2 and drops morph.
    const FilterCase filters[] = {
        {{{"type", "lowpass"}, {"slope", 24}, {"drive", 0.5}}, UFilterKind::Biquad, 0, 2, 0, 0},
        {{{"type", "notch"}, {"slope", 12}}, UFilterKind::Biquad, 3, 1, 0, 0},
        {{{"type", "ladder"}, {"lmode", "hp"}, {"drive", 0.5}, {"morph", 0.4}},
         UFilterKind::Ladder,
         2,
         1,
         0.5,
         0},
        {{{"type", "svf"}, {"drive", 0.2}, {"morph", 0.4}}, UFilterKind::Character, 0, 1, 0.2, 0.4},
        {{{"type", "acid"}, {"morph", 0.4}}, UFilterKind::Character, 2, 1, 0, 0},
    };
    for (const FilterCase& f : filters) {
        const CompactPatch c = compactPatch(with(vaLead(), {{"filter", f.filter}}));
        EXPECT_EQ(c.filter.kind, f.kind) << f.filter.dump();
        EXPECT_EQ(c.filter.type, f.type) << f.filter.dump();
        EXPECT_EQ(c.filter.stages, f.stages) << f.filter.dump();
        EXPECT_DOUBLE_EQ(c.filter.drive, f.drive) << f.filter.dump();
        EXPECT_DOUBLE_EQ(c.filter.morph, f.morph) << f.filter.dump();
        EXPECT_FALSE(c.filter2.on);
    }
    const CompactPatch par =
        compactPatch(with(vaLead(), {{"filter2", {{"on", true}, {"type", "ms20"}, {"route", "parallel"}}}}));
    EXPECT_TRUE(par.filter2.on);
    EXPECT_TRUE(par.filter2.parallel);
    // An ms20 Filter 2 keeps its parallel route and compacts to type 1.
    EXPECT_EQ(par.filter2.type, 1);

    const CompactPatch m = compactPatch(
        with(vaLead(), {{"mods", Json::array({{{"src", "none"}, {"dst", "pitch"}, {"amt", 0.5}},
                                              {{"src", "lfo1"}, {"dst", "pitch"}, {"amt", 0}},
                                              {{"src", "lfo2"}, {"dst", "o3"}, {"amt", 0.5}, {"cv", "exp"}},
                                              {{"src", "menv"}, {"dst", "cut2"}, {"amt", -0.25}},
                                              {{"src", "rand"}, {"dst", "pw"}, {"amt", 1}}})}}));
    // The route whose source is none and the route with zero amount are dropped, which leaves
    // three routes.
    ASSERT_EQ(m.modCount, 3);
    EXPECT_EQ(m.mods[0].src, USrc::Lfo2);
    EXPECT_EQ(m.mods[0].dst, UDst::Level);
    // o3 maps to oscillator index 2, and a level route scales by the part gain, 0.32.
    EXPECT_EQ(m.mods[0].osc, 2);
    EXPECT_DOUBLE_EQ(m.mods[0].scale, 0.32);
    ASSERT_NE(m.mods[0].curve, nullptr);
    // The exp curve table keeps the sign, so it runs from −1 at its first point through 0 at its
    // middle point.
    EXPECT_FLOAT_EQ(m.mods[0].curve[0], -1.0f); // exp keeps the sign
    EXPECT_FLOAT_EQ(m.mods[0].curve[UCURVE_POINTS / 2], 0.0f);
    EXPECT_EQ(m.mods[1].dst, UDst::Cut2);
    // A Filter 2 cutoff route scales by 4800 regardless of its −0.25 amount; with no cv given it
    // has no curve table.
    EXPECT_DOUBLE_EQ(m.mods[1].scale, 4800);
    EXPECT_EQ(m.mods[1].curve, nullptr);
    EXPECT_EQ(m.mods[2].src, USrc::Rand);
    // A rand route to pulse width scales by 0.45.
    EXPECT_DOUBLE_EQ(m.mods[2].scale, 0.45);
}

} // namespace unified_patch_test
} // namespace sv
