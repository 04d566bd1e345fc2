// The built-in patches and mkPatch.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace patch_builtin_test {

// INIT_PATCH differs from a default Patch only in the first three oscillator slots and in trim.
// Every slot from 3 up to NOSC−1 equals OSC_DEF.
TEST(PatchBuiltin, InitPatch) {
    const Patch& p = INIT_PATCH;
    EXPECT_TRUE(p.osc[0].on);
    EXPECT_EQ(p.osc[0].wave, "sawtooth");
    EXPECT_EQ(p.osc[0].level, 0.8);
    EXPECT_FALSE(p.osc[1].on);
    EXPECT_EQ(p.osc[1].wave, "square");
    EXPECT_EQ(p.osc[1].detune, 7);
    EXPECT_FALSE(p.osc[2].on);
    EXPECT_EQ(p.osc[2].wave, "sine");
    EXPECT_EQ(p.osc[2].oct, -1);
    for (int i = 3; i < NOSC; ++i)
        EXPECT_EQ(p.osc[i], OSC_DEF);
    EXPECT_EQ(p.trim, 4); // brings Init to the factory patches' common loudness
    // Resetting the oscillators and trim to their defaults must leave a copy equal to Patch{}, so
    // any other non-default field in Init fails here.
    Patch rest = p;
    rest.osc = Patch{}.osc;
    rest.trim = 0;
    EXPECT_EQ(rest, Patch{}); // everything but the oscillators and the trim is the default
}

TEST(PatchBuiltin, KeysPatch) {
    const Patch& p = KEYS_PATCH;
    EXPECT_TRUE(p.osc[0].on && p.osc[1].on && p.osc[2].on);
    EXPECT_FALSE(p.osc[3].on);
    EXPECT_EQ(p.osc[0].wave, "triangle");
    EXPECT_EQ(p.osc[0].level, 0.9);
    EXPECT_EQ(p.osc[1].wave, "sine");
    EXPECT_EQ(p.osc[1].oct, 1);
    EXPECT_EQ(p.osc[1].detune, 3);
    EXPECT_EQ(p.osc[1].level, 0.25);
    EXPECT_EQ(p.osc[2].wave, "sawtooth");
    EXPECT_EQ(p.osc[2].oct, 0);
    EXPECT_EQ(p.osc[2].detune, -4);
    EXPECT_EQ(p.osc[2].level, 0.12);
    EXPECT_EQ(p.filter.cutoff, 1800);
    EXPECT_EQ(p.filter.res, 0.7);
    EXPECT_EQ(p.filter.env, 0.35);
    EXPECT_EQ(p.filter.track, 0.5);
    // Envelopes are compared as whole records, with the last member left empty.
    EXPECT_EQ(p.fenv, (Env{0.003, 0.5, 0.2, 0.3, {}}));
    EXPECT_EQ(p.aenv, (Env{0.004, 1.3, 0.18, 0.45, {}}));
    EXPECT_EQ(p.fx.dtime, 0.3);
    EXPECT_EQ(p.fx.fb, 0.2);
    EXPECT_EQ(p.fx.dmix, 0.06);
    EXPECT_EQ(p.fx.rmix, 0.12);
    EXPECT_EQ(p.fx.rsize, 1.8);
    EXPECT_EQ(p.fx.drive, 0);
}

TEST(PatchBuiltin, BassPatch) {
    const Patch& p = BASS_PATCH;
    EXPECT_TRUE(p.osc[0].on);
    EXPECT_EQ(p.osc[0].wave, "sawtooth");
    EXPECT_EQ(p.osc[0].level, 0.7);
    EXPECT_TRUE(p.osc[1].on);
    EXPECT_EQ(p.osc[1].wave, "sine");
    EXPECT_EQ(p.osc[1].oct, -1);
    EXPECT_EQ(p.osc[1].level, 0.8);
    EXPECT_FALSE(p.osc[2].on);
    EXPECT_EQ(p.osc[2].wave, "square");
    EXPECT_EQ(p.osc[2].level, 0);
    EXPECT_EQ(p.filter.cutoff, 380);
    EXPECT_EQ(p.filter.res, 3);
    EXPECT_EQ(p.filter.track, 0.2);
    EXPECT_EQ(p.filter.slope, 24);
    EXPECT_EQ(p.fenv, (Env{0.002, 0.18, 0.15, 0.1, {}}));
    EXPECT_EQ(p.aenv, (Env{0.003, 0.3, 0.6, 0.08, {}}));
    EXPECT_EQ(p.fx.drive, 0.15);
}

TEST(PatchBuiltin, MkPatchMergesOscillatorSlotsFieldByField) {
    const Patch p =
        mkPatch(parseJson(R"({"osc": [{"level": 0.3}, null, {"on": true, "wave": "fm", "ratio": 3.5}]})"));
    EXPECT_EQ(p.osc[0].wave, "sawtooth");
    EXPECT_EQ(p.osc[0].level, 0.3);
    EXPECT_EQ(p.osc[1], INIT_PATCH.osc[1]);
    EXPECT_TRUE(p.osc[2].on);
    EXPECT_EQ(p.osc[2].wave, "fm");
    EXPECT_EQ(p.osc[2].oct, -1); // kept from Init
    EXPECT_EQ(p.osc[2].ratio, 3.5);
}

TEST(PatchBuiltin, MkPatchReplacesTheMatrixWithTheGivenSlotsFirst) {
    Patch init = INIT_PATCH;
    const Patch p =
        mkPatch(parseJson(R"({"mods": [{"src": "lfo1", "dst": "cutoff", "amt": 0.4}, {"src": "vel"}]})"));
    EXPECT_EQ(p.mods[0], (ModSlot{"lfo1", "cutoff", 0.4, "lin", {}}));
    EXPECT_EQ(p.mods[1], (ModSlot{"vel", "pitch", 0, "lin", {}}));
    for (int i = 2; i < NSLOTS; ++i)
        EXPECT_EQ(p.mods[i], ModSlot{});
}

TEST(PatchBuiltin, MkPatchMergesRecordsCopiesMacrosAndReplacesTheRest) {
    // The default macros in stored form, with the first renamed and its targets emptied, so a copy
    // is told apart from a merge.
    Json macros = toJson(Patch{})["macros"];
    macros[0]["name"] = "Tone";
    macros[0]["targets"] = Json::array();
    // filter, fx and lfo3 merge field by field, so res 1, dtime 0.33 and rate 2 survive. macros
    // are taken as given and glide is replaced. The unknown key name ends up in extra.
    const Patch p = mkPatch({{"filter", {{"cutoff", 700}, {"type", "ladder"}}},
                             {"fx", {{"rmix", 0.3}}},
                             {"macros", macros},
                             {"glide", 0.1},
                             {"lfo3", {{"steps", Json(std::vector<double>(16, 0.5))}}},
                             {"name", "Pad"}});
    EXPECT_EQ(p.filter.cutoff, 700);
    EXPECT_EQ(p.filter.type, "ladder");
    EXPECT_EQ(p.filter.res, 1);
    EXPECT_EQ(p.fx.rmix, 0.3);
    EXPECT_EQ(p.fx.dtime, 0.33);
    EXPECT_EQ(p.macros[0].name, "Tone");
    EXPECT_TRUE(p.macros[0].targets.empty());
    EXPECT_EQ(p.glide, 0.1);
    EXPECT_EQ(p.lfo3.steps[15], 0.5);
    EXPECT_EQ(p.lfo3.rate, 2);
    EXPECT_EQ(p.extra["name"], "Pad");
}

TEST(PatchBuiltin, MkPatchOfNothingIsInit) {
    // An empty object and a non-object value both give Init unchanged.
    EXPECT_EQ(mkPatch(Json::object()), INIT_PATCH);
    EXPECT_EQ(mkPatch(Json(5)), INIT_PATCH);
}

} // namespace patch_builtin_test
} // namespace sv
