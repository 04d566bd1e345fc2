// The Drum Synth's kit state: picker entries, about lines, editing marks, save and delete
// messages, choke picker, slider mapping and read-outs, grooves, and what is stored.
#include "core/instruments/drums/drum_grooves.hpp"
#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/store/store.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace drum_kit_state_test {

TEST(DrumKitState, StartsFromStoreOrClassic) {
    DrumKitState none;
    // Without a store, the state starts on the Classic kit, which cannot be edited in place.
    EXPECT_EQ(none.workName(), "Classic");
    EXPECT_FALSE(none.editable());
    EXPECT_EQ(none.aboutLine(), "The original fixed sounds of this app.");

    auto store = Store::inMemory();
    // A stored name alone loads that built-in kit's values, here Trap's kick decay of 2.2.
    store->set("dsWorkName", "Trap");
    DrumKitState named(store.get());
    EXPECT_EQ(named.workName(), "Trap");
    EXPECT_EQ(named.voice("kick")->p.at("decay"), 2.2);

    // The stored working kit is read with repairs: tune 9999 is clamped to the kick's maximum of
    // 160, and missing parameters come from the template.
    store->set("dsWork", Json{{"name", "Mine"},
                              {"voices", {{"kick", {{"m", "kick"}, {"p", {{"tune", 9999}}}}}, {"bad", 1}}}});
    // A stored tempo of 500 is held to the 200 maximum.
    store->set("dsBpm", 500);
    DrumKitState stored(store.get());
    EXPECT_EQ(stored.workName(), "Mine");
    EXPECT_EQ(stored.voice("kick")->p.at("tune"), 160);  // clamped into range
    EXPECT_EQ(stored.voice("kick")->p.at("decay"), 0.5); // filled from the template
    EXPECT_EQ(stored.bpm, 200);
    EXPECT_EQ(stored.aboutLine(), "Your kit.");
}

TEST(DrumKitState, EditingMarksTheKitOnce) {
    DrumKitState s;
    ASSERT_TRUE(s.chooseKit("808-style"));
    // The first edit of a built-in kit appends " (edited)"; later edits leave the name alone.
    s.setParam("kick", "decay", 1.4);
    EXPECT_EQ(s.workName(), "808-style (edited)");
    s.setParam("kick", "tune", 40);
    EXPECT_EQ(s.workName(), "808-style (edited)");
    EXPECT_EQ(s.voice("kick")->p.at("decay"), 1.4);
    const auto e = s.kitEntries();
    // The working kit is the last picker entry, marked unsaved.
    EXPECT_EQ(e.back().label, "808-style (edited) (unsaved)");
    EXPECT_EQ(s.aboutLine(), "Your kit.");
    // The built-in kit itself is untouched.
    EXPECT_EQ(dsBuiltinKit("808-style")->voices->at("kick").p.at("decay"), 0.9);
}

TEST(DrumKitState, ClassicEditsStartFromTheBaseKit) {
    DrumKitState s;
    // Editing Classic returns CLASSIC_COPY and works on a copy of the base kit, so untouched
    // voices keep base values such as kick tune 50.
    EXPECT_EQ(s.setParam("snare", "snappy", 0.9), dstext::CLASSIC_COPY);
    EXPECT_EQ(s.workName(), "Classic (edited)");
    EXPECT_EQ(s.voice("snare")->p.at("snappy"), 0.9);
    EXPECT_EQ(s.voice("kick")->p.at("tune"), 50);
}

TEST(DrumKitState, SaveRenameDeleteAndRefusals) {
    auto store = Store::inMemory();
    DrumKitState s(store.get());
    s.chooseKit("Techno");
    s.setParam("hat", "decay", 0.1);
    // An empty name proposes the kit's base name plus " mine". Other names are trimmed and cut to
    // 30 characters.
    EXPECT_EQ(s.saveName(""), "Techno mine");
    EXPECT_EQ(s.saveName("  My very long kit name that goes on and on  "), "My very long kit name that goe");
    // A built-in kit's name is refused with BUILTIN_NAME, and the working name stays as it was.
    EXPECT_EQ(s.saveKit("909-style", "12/15/2026"), dstext::BUILTIN_NAME);
    EXPECT_EQ(s.workName(), "Techno (edited)");
    // The date string is stored as given and shown back in the about line.
    EXPECT_EQ(s.saveKit("Techno mine", "12/15/2026"),
              "Saved kit \u201cTechno mine\u201d. It is now the global kit.");
    EXPECT_EQ(s.workName(), "Techno mine");
    EXPECT_EQ(s.aboutLine(), "Your kit, saved 12/15/2026.");
    EXPECT_EQ(s.kitEntries().back().label, "Techno mine (yours)");
    // Stored: the kit, the working copy and its name.
    EXPECT_EQ(store->get("dsKits")["Techno mine"]["voices"]["hat"]["p"]["decay"], 0.1);
    EXPECT_EQ(store->get("dsWorkName"), "Techno mine");
    // Editing a stored kit updates it in place, with no suffix.
    s.setParam("hat", "decay", 0.2);
    EXPECT_EQ(s.workName(), "Techno mine");
    EXPECT_EQ(s.userKits().at("Techno mine").voices->at("hat").p.at("decay"), 0.2);
    // Saving over another stored kit asks first; over itself it does not.
    EXPECT_FALSE(s.saveReplaces("Techno mine"));
    s.chooseKit("Rock");
    EXPECT_TRUE(s.saveReplaces("Techno mine"));
    EXPECT_EQ(s.deleteKit(), dstext::BUILTIN_DELETE);
    s.chooseKit("Techno mine");
    // Deleting returns to Classic and removes the kit from the store, so a fresh state sees no
    // user kits.
    EXPECT_EQ(s.deleteKit(), "Deleted \u201cTechno mine\u201d.");
    EXPECT_EQ(s.workName(), "Classic");
    EXPECT_TRUE(s.userKits().empty());
    DrumKitState again(store.get());
    EXPECT_TRUE(again.userKits().empty());
    EXPECT_EQ(again.workName(), "Classic");
}

TEST(DrumKitState, ModelsRandomizeResetAndChoke) {
    DrumKitState s;
    s.chooseKit("Disco");
    // Choosing a model loads the parameters of the base-kit voice that uses it: metal from hat,
    // chip from _chip, tone from rim.
    s.chooseModel("tom", "metal");
    EXPECT_EQ(s.voice("tom")->m, "metal");
    EXPECT_EQ(s.voice("tom")->p, dsKitBase().at("hat").p);
    s.chooseModel("tom", "chip");
    EXPECT_EQ(s.voice("tom")->p, dsKitBase().at("_chip").p);
    s.chooseModel("tom", "tone");
    EXPECT_EQ(s.voice("tom")->p, dsKitBase().at("rim").p);
    s.resetVoice("tom"); // "Disco (edited)" is not stored: the base kit's tom
    EXPECT_EQ(s.voice("tom")->p, dsKitBase().at("tom").p);

    // A fixed seed makes the randomized values repeatable.
    Rng rng(4);
    const double level = s.voice("snare")->p.at("level");
    s.randomize("snare", rng);
    const DrumVoice& v = *s.voice("snare");
    EXPECT_EQ(v.p.at("level"), level);
    for (const auto& spec : dsModel("snare")->params) {
        if (std::string(spec.key) == "level") continue;
        const double x = v.p.at(spec.key);
        // Normalizes each value to 0–1: by log ratio for log parameters, linearly otherwise.
        const double f = spec.log ? std::log(x / spec.min) / std::log(spec.max / spec.min)
                                  : (x - spec.min) / (spec.max - spec.min);
        // Randomizing keeps level and lands the other parameters within about 15–85% of a log
        // range or 10–90% of a linear range, with a little tolerance.
        EXPECT_GE(f, spec.log ? 0.149 : 0.099) << spec.key;
        EXPECT_LE(f, spec.log ? 0.851 : 0.901) << spec.key;
    }

    DrumKitState c; // Classic: made editable first
    EXPECT_EQ(c.chokeGroup("hat"), 1);
    // Setting a choke group on Classic first makes it an edited copy, as the name shows.
    EXPECT_EQ(c.setChoke("crash", 2),
              "Crash is in choke group 2: any other hit in group 2 cuts it off, and it cuts them.");
    EXPECT_EQ(c.workName(), "Classic (edited)");
    EXPECT_EQ(c.chokeGroup("crash"), 2);
    EXPECT_EQ(c.chokeGroup("ohat"), 1); // the map started from the default
    // Group 0 means no choke.
    EXPECT_EQ(c.setChoke("ohat", 0), "Open hat rings out freely now.");
    EXPECT_EQ(c.chokeGroup("ohat"), 0);
}

TEST(DrumSliders, MappingRoundingAndReadOuts) {
    const DrumParamSpec& tune = *dsParamSpec("kick", "tune"); // 25..160 log, step 1
    // Positions 0–1000 map across the log range 25–160. Position 500 is 25·√6.4 ≈ 63.2, rounded to
    // 63 by the step of 1.
    EXPECT_EQ(dsSliderValue(tune, 0), 25);
    EXPECT_EQ(dsSliderValue(tune, 1000), 160);
    EXPECT_EQ(dsSliderValue(tune, 500), std::round(25 * std::sqrt(160.0 / 25)));
    EXPECT_EQ(dsSliderPos(tune, 160), 1000);
    const DrumParamSpec& click = *dsParamSpec("kick", "click"); // linear, step 0.01
    // Position 333 is 0.333, rounded to the 0.01 step as 0.33.
    EXPECT_EQ(dsSliderValue(click, 333), 0.33);
    EXPECT_EQ(dsSliderPos(click, 0.5), 500);
    const DrumParamSpec& pdecay = *dsParamSpec("kick", "pdecay");
    // A position past 1000 gives the top of the range, 0.3.
    EXPECT_EQ(dsSliderValue(pdecay, 10000), 0.3);
    struct Case {
        const char* model;
        const char* param;
        double v;
        const char* text;
    } cases[] = {
        {"kick", "tune", 48, "48 Hz"},        {"kick", "lp", 12000, "12000 Hz"},
        {"kick", "pdecay", 0.035, "0.035 s"}, {"kick", "sweep", 4.5, "4.5 \u00d7"},
        {"kick", "click", 0.6, "0.6"},        {"tone", "wave", 0, "sine"},
        {"tone", "wave", 3, "saw"},           {"tone", "bend", 12, "12 semitones"},
        {"clap", "spread", 10, "10 ms"},      {"metal", "color", 10000.4, "10000 Hz"},
        {"chip", "duty", 0.125, "0.125"},     {"noise", "attack", 0.0081, "0.008 s"},
    };
    // Read-outs follow each spec's unit and precision; wave takes an index shown by name (0 sine,
    // 3 saw).
    for (const auto& c : cases)
        EXPECT_EQ(dsValueText(*dsParamSpec(c.model, c.param), c.v), c.text) << c.param;
}

TEST(DrumGrooves, StepsRollsAndTempo) {
    // Seven built-in grooves.
    ASSERT_EQ(dsBuiltinGrooves().size(), 7u);
    const DrumGroove& bb = *dsFindGroove("Boom bap");
    auto h = dsGrooveStep(bb, 0);
    ASSERT_EQ(h.size(), 2u); // kick X and hat x
    EXPECT_EQ(h[0].key, "kick");
    EXPECT_EQ(h[0].velocity, 1);
    EXPECT_EQ(h[1].velocity, 0.75);
    // A groove step is a sixteenth at the given tempo.
    EXPECT_NEAR(dsGrooveStepDur(bb, 92), 60.0 / 92 / 4, 1e-12);
    // In this pattern, step 0 yields two hits, the second half a step later at 0.6 × 0.85. Steps 2
    // and 4 yield three and four hits, step 6 hits at 0.4, step 8 at 0.75, and odd steps are
    // silent.
    DrumGroove roll{"r", 16, 4, 1, 0, 0, {{"snare", "r.t.q.g.?"}}};
    h = dsGrooveStep(roll, 0);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1].offset, 0.5);
    EXPECT_NEAR(h[1].velocity, 0.6 * 0.85, 1e-12);
    EXPECT_EQ(dsGrooveStep(roll, 2).size(), 3u);
    EXPECT_EQ(dsGrooveStep(roll, 4).size(), 4u);
    EXPECT_EQ(dsGrooveStep(roll, 6)[0].velocity, 0.4);
    EXPECT_EQ(dsGrooveStep(roll, 8)[0].velocity, 0.75);
    EXPECT_TRUE(dsGrooveStep(roll, 1).empty());
}

} // namespace drum_kit_state_test
} // namespace sv
