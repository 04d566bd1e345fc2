// The workbench over a patch controller: history, A/B, Mutate, Morph, macros and loading codes.
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_paths.hpp"
#include "core/instruments/presets.hpp"
#include "core/instruments/workbench/macros.hpp"
#include "core/instruments/workbench/morph.hpp"
#include "core/instruments/workbench/mutate.hpp"
#include "core/instruments/workbench/patch_code.hpp"
#include "core/instruments/workbench/workbench.hpp"
#include "core/store/store.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace workbench_test {

// Tests the Workbench layered on a PatchController, backed by an in-memory store and a ManualLoop
// whose time moves only on advance(), so timing-dependent behaviour runs deterministically. Edits
// go through pc.edit() then pc.patchChanged(), and the workbench records a history entry after
// PatchHistory::QUIET_MS of quiet. PatchHistory holds at most 80 string snapshots, drops redo on a
// new push and ignores pushes made while a snapshot is applied. Bench's members depend on
// declaration order: the controller needs the store and loop, and the workbench needs the
// controller.
struct Bench {
    std::unique_ptr<Store> store = Store::inMemory();
    ManualLoop loop;
    PatchController pc{*store, loop};
    int rebuilds = 0;
    // Only the first of the three handlers is set. It counts its calls in rebuilds, which the
    // mutate test expects to be 1.
    Workbench wb{pc, loop, {[this] { ++rebuilds; }, {}, {}}};

    // A slider drag: many edits, each followed by patchChanged.
    void drag(double from, double to) {
        for (int i = 0; i <= 10; ++i) {
            // Eleven steps move cutoff linearly from `from` to `to`, for example 2400 to 800 in
            // steps of 160.
            pc.edit().filter.cutoff = from + (to - from) * i / 10;
            pc.patchChanged();
            // The steps are 30 ms apart, far closer together than the quiet period, so the drag
            // stays pending until a full quiet period passes.
            loop.advance(30);
        }
    }
};

TEST(WorkbenchHistory, ADragIsOneStepAndUndoReturnsToBefore) {
    Bench b;
    b.drag(2400, 800);
    EXPECT_EQ(b.wb.history().size(), 1u); // still inside the quiet period
    // After a full quiet period the whole drag lands as one entry, from 2400 to 800 in a single
    // step.
    b.loop.advance(PatchHistory::QUIET_MS);
    EXPECT_EQ(b.wb.history().size(), 2u);
    EXPECT_EQ(b.wb.history().status(), "step 2 of 2");
    // histGo returns false at either end of the history and true when it moves.
    EXPECT_TRUE(b.wb.histGo(-1));
    EXPECT_EQ(b.pc.patch().filter.cutoff, 2400);
    EXPECT_FALSE(b.wb.history().canUndo());
    EXPECT_TRUE(b.wb.history().canRedo());
    EXPECT_TRUE(b.wb.histGo(1));
    EXPECT_EQ(b.pc.patch().filter.cutoff, 800);
    EXPECT_FALSE(b.wb.histGo(1));
}

TEST(WorkbenchHistory, UndoBeforeTheQuietPeriodKeepsTheEditAsRedo) {
    Bench b;
    b.drag(2400, 1000);
    EXPECT_TRUE(b.wb.histGo(-1)); // the pending edit is taken first
    EXPECT_EQ(b.pc.patch().filter.cutoff, 2400);
    b.loop.advance(1000); // the cancelled push never lands
    // There are two entries: the start, and the edit that the undo itself recorded. That recorded
    // edit is why redo can reach 1000.
    EXPECT_EQ(b.wb.history().size(), 2u);
    EXPECT_TRUE(b.wb.histGo(1));
    EXPECT_EQ(b.pc.patch().filter.cutoff, 1000);
}

TEST(WorkbenchHistory, ANewEditAfterUndoDropsRedo) {
    Bench b;
    for (double c : {1000.0, 2000.0, 3000.0}) {
        b.pc.edit().filter.cutoff = c;
        // Each histPush(true) here adds an entry at once, so Init plus three cutoffs makes four
        // entries.
        b.wb.histPush(true);
    }
    b.wb.histGo(-1);
    b.wb.histGo(-1);
    EXPECT_EQ(b.wb.history().status(), "step 2 of 4");
    b.pc.edit().filter.res = 5;
    b.wb.histPush(true);
    // Pushing at step 2 drops steps 3 and 4, leaving Init, 1000 and the res edit.
    EXPECT_EQ(b.wb.history().size(), 3u);
    EXPECT_FALSE(b.wb.history().canRedo());
    // An unchanged patch adds nothing.
    b.wb.histPush(true);
    EXPECT_EQ(b.wb.history().size(), 3u);
}

TEST(WorkbenchHistory, TheEightyFirstSnapshotDropsTheOldest) {
    ManualLoop loop;
    std::string current = "0";
    PatchHistory h(
        loop, [&] { return current; }, [&](const std::string& s) { current = s; });
    for (int i = 1; i <= 80; ++i) {
        current = std::to_string(i);
        h.push(true);
    }
    EXPECT_EQ(h.size(), 80u);
    EXPECT_EQ(h.status(), "step 80 of 80");
    // go(-1) is repeated until it returns false, which leaves the oldest kept snapshot applied.
    while (h.go(-1)) {
    }
    EXPECT_EQ(current, "1"); // "0" was pushed out
    EXPECT_EQ(h.status(), "step 1 of 80");
    // Pushes while a snapshot is applied are ignored.
    PatchHistory re(
        loop, [&] { return current; },
        [&](const std::string& s) {
            current = s;
            // This push happens inside the setter while a snapshot is being applied.
            re.push(true);
        });
    current = "x";
    re.push(true);
    re.go(-1);
    // Pushing "x" gives two entries, and the push made inside the setter during go(-1) is ignored.
    EXPECT_EQ(re.size(), 2u);
}

TEST(WorkbenchHistory, LoadingAPatchIsOneStep) {
    Bench b;
    b.pc.loadPatch(*PRESETS().find("Supersaw"), "Supersaw");
    // A load records at once, with no quiet period, giving Init plus Supersaw.
    EXPECT_EQ(b.wb.history().size(), 2u);
    b.wb.histGo(-1);
    EXPECT_EQ(b.pc.patch(), INIT_PATCH);
    EXPECT_EQ(b.wb.history().size(), 2u); // undo loads without a new entry
}

TEST(WorkbenchAB, FirstSwitchKeepsTheSoundAndEachSlotKeepsItsEdits) {
    Bench b;
    b.pc.edit().filter.cutoff = 1111;
    b.pc.patchChanged();
    // The first switch copies the current sound into B, so cutoff stays 1111.
    b.wb.abSwitch('B');
    EXPECT_EQ(b.wb.slot(), 'B');
    EXPECT_EQ(b.pc.patch().filter.cutoff, 1111);
    b.pc.edit().filter.cutoff = 5555;
    b.pc.patchChanged();
    b.wb.abSwitch('A');
    EXPECT_EQ(b.pc.patch().filter.cutoff, 1111);
    b.wb.abSwitch('B');
    EXPECT_EQ(b.pc.patch().filter.cutoff, 5555);
    // abCopy copies the active slot, B, into the other slot and reports it.
    EXPECT_EQ(b.wb.abCopy(), "Copied B \u2192 A.");
    b.wb.abSwitch('A');
    EXPECT_EQ(b.pc.patch().filter.cutoff, 5555);
}

TEST(WorkbenchMutate, LeavesTuningCutoffAndDelayToneAndKeepsTypes) {
    const Patch start = *PRESETS().find("Supersaw");
    std::vector<SliderDesc> sliders = schemaSliders(start);
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        Rng rng(seed);
        // Across 40 seeds at amount 0.6 with types kept, tuning, cutoff, delay tone, waves and
        // macros never move.
        const Patch p = mutate(start, sliders, 0.6, true, rng);
        for (int i = 0; i < NOSC; ++i) {
            EXPECT_EQ(p.osc[i].oct, start.osc[i].oct);
            EXPECT_EQ(p.osc[i].semi, start.osc[i].semi);
            EXPECT_EQ(p.osc[i].detune, start.osc[i].detune);
            EXPECT_EQ(p.osc[i].wave, start.osc[i].wave);
        }
        EXPECT_EQ(p.filter.cutoff, start.filter.cutoff);
        EXPECT_EQ(p.fx.dtone, start.fx.dtone);
        EXPECT_EQ(p.macros, start.macros);
        // A mutated patch is already sanitised, so sanitizePatch leaves it unchanged.
        EXPECT_EQ(sanitizePatch(p), p) << "seed " << seed; // everything stays in range
    }
    Rng rng(7);
    const Patch moved = mutate(start, sliders, 0.3, true, rng);
    // Seed 7 at amount 0.3 must change at least one field.
    EXPECT_NE(toJson(moved), toJson(start));
}

TEST(WorkbenchMutate, WithoutKeepingTypesAWaveChangesSometimes) {
    const Patch start = INIT_PATCH;
    int changed = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        Rng rng(seed);
        const Patch p = mutate(start, {}, 0.5, false, rng);
        changed += p.osc[0].wave != start.osc[0].wave;
        for (int i = 1; i < NOSC; ++i)
            EXPECT_EQ(p.osc[i].wave, start.osc[i].wave); // switched off
    }
    EXPECT_GT(changed, 20);
    // Between 21 and 59 of the 60 seeds change oscillator 1's wave, so a change happens sometimes
    // but not always.
    EXPECT_LT(changed, 60);
}

TEST(WorkbenchMutate, NudgesModAmountsOfUsedSlotsOnly) {
    Patch start = INIT_PATCH;
    start.mods[0] = {"lfo1", "pitch", 0.5, "lin", {}};
    start.mods[1].amt = 0.5; // source none
    Rng rng(3);
    const Patch p = mutate(start, {}, 0.4, true, rng);
    EXPECT_NE(p.mods[0].amt, 0.5);
    // mods[0] has a source, so its amount moves by at most 0.2 and is rounded to three decimals.
    // mods[1]'s source is none, so it stays at 0.5.
    EXPECT_LE(std::abs(p.mods[0].amt - 0.5), 0.2 + 1e-9);
    EXPECT_EQ(p.mods[0].amt, std::round(p.mods[0].amt * 1000) / 1000);
    EXPECT_EQ(p.mods[1].amt, 0.5);
}

TEST(WorkbenchMutate, NameSuffixAndSteps) {
    EXPECT_EQ(mutateName("Supersaw", 0.15), "Supersaw \u00b7 mut15");
    EXPECT_EQ(mutateName("Supersaw \u00b7 mut15", 0.3), "Supersaw \u00b7 mut30");
    // An existing mut suffix is replaced, and the amount is written as whole percent: 0.15 gives
    // mut15 and 0.02 gives mut2.
    EXPECT_EQ(mutateName("A \u00b7 mut", 0.02), "A \u00b7 mut2");
    Bench b;
    Rng rng(11);
    // A workbench mutate renames the patch and stores the name. It also adds one history step and
    // calls the first handler once.
    b.wb.mutate(0.25, true, schemaSliders(b.pc.patch()), rng);
    EXPECT_EQ(b.pc.name(), "Init \u00b7 mut25");
    EXPECT_EQ(b.store->get(KEY_PATCH_NAME, ""), "Init \u00b7 mut25");
    EXPECT_EQ(b.wb.history().size(), 2u);
    EXPECT_EQ(b.rebuilds, 1);
    b.wb.histGo(-1);
    EXPECT_EQ(b.pc.patch(), INIT_PATCH);
}

TEST(WorkbenchMorph, HalfwayTakesTargetChoicesAndKeepsWholeNumbersAndMacros) {
    Patch a = INIT_PATCH, t = INIT_PATCH;
    t.osc[0].wave = "square";
    t.filter.type = "svf";
    t.filter.cutoff = 9600;
    t.osc[0].oct = 3;
    t.osc[0].semi = 7;
    t.osc[0].uni = 6;
    t.osc[0].level = 0.4;
    t.macros[0].val = 1;
    t.macros[0].name = "Other";
    for (double f : {0.0, 0.1, 0.33, 0.49, 0.5, 0.77, 1.0}) {
        const Patch m = lerpPatch(a, t, f);
        EXPECT_EQ(m.osc[0].oct, std::round(m.osc[0].oct)) << f;
        EXPECT_EQ(m.osc[0].semi, std::round(m.osc[0].semi)) << f;
        EXPECT_EQ(m.macros, a.macros) << f;
        // Choices take the target's value from f = 0.5 on, whole-number fields stay whole, and
        // macros always stay a's.
        EXPECT_EQ(m.osc[0].wave, f < 0.5 ? "sawtooth" : "square") << f;
        EXPECT_EQ(m.filter.type, f < 0.5 ? "lowpass" : "svf") << f;
    }
    const Patch half = lerpPatch(a, t, 0.5);
    EXPECT_NEAR(half.filter.cutoff, 4800, 1e-6); // geometric: 2400 * (9600/2400)^0.5
    EXPECT_NEAR(half.osc[0].level, 0.6, 1e-12);  // linear
    EXPECT_EQ(half.osc[0].uni, 4);               // (1 + 6) / 2 rounded
    // LOGISH marks the fields that morph geometrically; the ones not marked morph linearly, like
    // level.
    EXPECT_TRUE(LOGISH("fx.dtime") && LOGISH("aenv.r") && LOGISH("lfo3.rate") && LOGISH("osc.0.idecay"));
    EXPECT_FALSE(LOGISH("osc.0.level") || LOGISH("filter.res") || LOGISH("fx.rmix"));
}

TEST(WorkbenchMorph, WithoutATargetNothingChangesAndKeepStoresTheResult) {
    Bench b;
    // Without a target nothing is applied, the patch keeps its value, and the workbench does not
    // enter morphing.
    EXPECT_EQ(b.wb.morphApply(0.5), "no target");
    EXPECT_EQ(b.pc.patch(), INIT_PATCH);
    EXPECT_FALSE(b.wb.morphing());
    b.wb.setMorphTarget("Fat bass");
    EXPECT_EQ(b.wb.morphApply(0.25), "25%");
    EXPECT_TRUE(b.wb.morphing());
    EXPECT_NE(b.pc.patch(), INIT_PATCH);
    EXPECT_EQ(b.wb.morphApply(0), "0%");
    // A fraction of 0 gives back Init, so each apply interpolates from the patch held when
    // morphing began.
    EXPECT_EQ(b.pc.patch(), INIT_PATCH);
    EXPECT_EQ(b.wb.morphApply(1), "100%");
    EXPECT_EQ(b.pc.patch().filter.cutoff, PRESETS().find("Fat bass")->filter.cutoff);
    // morphKeep ends the morph, adds one history step, and writes the morphed patch under
    // KEY_PATCH.
    EXPECT_TRUE(b.wb.morphKeep());
    EXPECT_FALSE(b.wb.morphing());
    EXPECT_EQ(b.wb.history().size(), 2u);
    EXPECT_EQ(fromJson(b.store->get(KEY_PATCH, nullptr)).filter.cutoff, b.pc.patch().filter.cutoff);
    // Any load ends a morph.
    b.wb.morphApply(0.4);
    b.pc.loadPatch(INIT_PATCH, "Init");
    EXPECT_FALSE(b.wb.morphing());
    // A load ends the morph and resets the fraction to 0.
    EXPECT_EQ(b.wb.morphFraction(), 0);
}

TEST(WorkbenchMacros, ApplyMovesTargetsLinearlyOrGeometrically) {
    Patch p = INIT_PATCH; // Brightness: cutoff 300 -> 9000; Space: rmix 0 -> 0.5, dmix 0 -> 0.35
    p.macros[0].val = 0.5;
    applyMacro(p, 0);
    // Brightness is geometric: at 0.5, 300 * (9000/300)^0.5 = 300 * sqrt(30), about 1643.
    EXPECT_NEAR(p.filter.cutoff, 300 * std::sqrt(30.0), 1e-9);
    p.macros[1].val = 0.5;
    applyMacro(p, 1);
    // Space is linear: half of 0.5 is 0.25, and half of 0.35 is 0.175.
    EXPECT_DOUBLE_EQ(p.fx.rmix, 0.25);
    EXPECT_DOUBLE_EQ(p.fx.dmix, 0.175);
    p.macros[2].targets = {{"osc.0.semi", 0, 7, {}}, {"osc.9.level", 0, 1, {}}};
    p.macros[2].val = 0.5;
    applyMacro(p, 2);
    // osc.9.level names no oscillator, so only the semi target applies.
    EXPECT_EQ(p.osc[0].semi, 4); // 3.5 rounded
}

TEST(WorkbenchMacros, AssigningAddsUpdatesAndCapsTargets) {
    Bench b;
    b.wb.assignToggle(3); // "Grit": fx.drive 0 -> 0.7
    const char* paths[] = {"filter.res", "filter.env", "aenv.a", "fenv.d", "osc.0.level"};
    for (const char* path : paths) {
        setPathNumber(b.pc.edit(), path, *pathNumber(b.pc.patch(), path) + 0.1);
        b.pc.patchChanged();
        // Each commit adds the slider as a target, with min taken from the value before the edit
        // and max from the committed value. Together with Grit's own fx.drive that makes six
        // targets, and val goes to 1.
        b.wb.sliderCommitted(path);
    }
    const Macro& grit = b.pc.patch().macros[3];
    ASSERT_EQ(grit.targets.size(), 6u);
    EXPECT_EQ(grit.val, 1);
    // The same slider again only moves its max.
    b.pc.edit().filter.res = 9;
    b.wb.sliderCommitted("filter.res");
    EXPECT_EQ(grit.targets.size(), 6u);
    EXPECT_EQ(grit.targets[1].path, "filter.res");
    EXPECT_EQ(grit.targets[1].min, INIT_PATCH.filter.res);
    // A second commit of the same slider replaces only max and keeps the min recorded the first
    // time.
    EXPECT_EQ(grit.targets[1].max, 9);
    // A seventh pushes out the oldest.
    b.pc.edit().glide = 0.2;
    b.wb.sliderCommitted("glide");
    ASSERT_EQ(grit.targets.size(), 6u);
    // The oldest target, fx.drive, is dropped, so filter.res now leads.
    EXPECT_EQ(grit.targets[0].path, "filter.res");
    EXPECT_EQ(grit.targets[5].path, "glide");
    // No change, or a macro slider, adds nothing.
    b.wb.sliderCommitted("xfm");
    // A macro's own slider is never assigned as a target.
    b.wb.sliderCommitted("macros.0.val");
    EXPECT_EQ(grit.targets.size(), 6u);
    b.wb.assignToggle(3);
    // Toggling the same macro again ends assignment, and assigning() reports -1.
    EXPECT_EQ(b.wb.assigning(), -1);
}

TEST(WorkbenchMacros, TargetNamesAndRanges) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"filter.cutoff", "Cutoff"}, {"filter.drive", "Ladder drive"},   {"osc.1.detune", "OSC 2 fine"},
        {"aenv.a", "Amp attack"},    {"fenv.d", "Filter env decay"},     {"menv.s", "Mod env sustain"},
        {"lfo1.rate", "LFO1 rate"},  {"lfo3.smooth", "Step LFO smooth"}, {"fx.rmix", "Reverb"},
        {"xfm", "Cross-FM"},         {"voice.velAmp", "velAmp"}};
    for (const Case& c : cases)
        EXPECT_EQ(macroTargetName(c.path), c.name) << c.path;
    // Ranges are shown in units suited to the field: Hz or kHz, ms or s, percent, or plain numbers
    // with two decimals.
    EXPECT_EQ(macroRangeText({"filter.cutoff", 300, 9000, {}}), "300 Hz \u2192 9.00 kHz");
    EXPECT_EQ(macroRangeText({"aenv.a", 0.002, 1.2, {}}), "2 ms \u2192 1.20 s");
    EXPECT_EQ(macroRangeText({"fx.rmix", 0, 0.5, {}}), "0% \u2192 50%");
    EXPECT_EQ(macroRangeText({"filter.res", 6, 21, {}}), "6.00 \u2192 21.00");
    EXPECT_EQ(assignText("Grit"),
              "Assigning to \u201cGrit\u201d: move any slider below to where the macro\u2019s "
              "maximum should be. Its current position becomes the minimum. Press Done when "
              "finished.");
}

TEST(WorkbenchCodes, GarbageLeavesThePatchUnchanged) {
    Bench b;
    b.pc.loadPatch(*PRESETS().find("Supersaw"), "Supersaw");
    const Patch before = b.pc.patch();
    const size_t steps = b.wb.history().size();
    const auto r = b.wb.loadCode("CB1z:garbage!");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The code is not valid base64url text.");
    EXPECT_EQ(b.pc.patch(), before);
    EXPECT_EQ(b.pc.name(), "Supersaw");
    // A failed load leaves the patch, its name and the history exactly as they were.
    EXPECT_EQ(b.wb.history().size(), steps);
    const std::string code = b.wb.code();
    b.pc.loadPatch(INIT_PATCH, "Init");
    const auto ok = b.wb.loadCode(code);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, "Loaded Supersaw.");
    // The patch is compared in minimal form, because the code carries numbers rounded to four
    // significant digits.
    EXPECT_EQ(minimalPatch(b.pc.patch()), minimalPatch(before));
}

} // namespace workbench_test
} // namespace sv
