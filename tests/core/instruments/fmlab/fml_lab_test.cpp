// The FM Lab model: its store keys, the link to a synth oscillator and how it is dropped, morph
// slots, and the DX7 bank kept across restarts.
#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/instruments/fmlab/fml_lab.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "core/store/store.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace fml_lab_test {

// Fake hooks that record every call the lab makes. copyToSynth returns oscIsFmx, so a test can set
// it to false to make the next copy report that the linked oscillator is no longer an FM Lab one.
struct Rig {
    std::unique_ptr<Store> store = Store::inMemory();
    ManualLoop loop;
    std::vector<std::string> said;
    std::vector<Json> copies;
    int rebuilds = 0, flushes = 0, sounds = 0;
    bool oscIsFmx = true;

    FmlLabHooks hooks() {
        FmlLabHooks h;
        h.say = [this](const std::string& s) { said.push_back(s); };
        // The int argument, the oscillator index, is ignored. Each copied patch is kept, so a test
        // can count copies.
        h.copyToSynth = [this](int, const Json& p) {
            copies.push_back(p);
            return oscIsFmx;
        };
        h.synthChanged = [this] { ++rebuilds; };
        h.flush = [this] { ++flushes; };
        h.sound = [this](const Json&, bool) { ++sounds; };
        return h;
    }
};

// Each apply on a linked lab copies the patch at once. The synth rebuild waits on the loop, so two
// quick applies give one rebuild.
TEST(FmlLab, StoresThePatchAndCopiesIntoTheLinkedOscillator) {
    Rig r;
    FmlLab lab(*r.store, r.loop, r.hooks());
    lab.setLink(0);
    lab.edit()["index"] = 2.5;
    lab.apply(false);
    lab.edit()["index"] = 3;
    lab.apply(false);
    EXPECT_EQ(r.store->get(KEY_FMLAB)["index"].get<double>(), 3);
    EXPECT_EQ(r.copies.size(), 2u);
    // No rebuild has run yet because the rebuild waits on the loop rather than being called from
    // apply.
    EXPECT_EQ(r.rebuilds, 0);
    r.loop.advance(130); // the synth rebuilds once after the copies settle
    EXPECT_EQ(r.rebuilds, 1);
    // A new Lab reads the stored patch back.
    FmlLab again(*r.store, r.loop);
    // This lab is built without hooks and reads the patch saved under KEY_FMLAB.
    EXPECT_EQ(again.patch()["index"].get<double>(), 3);
}

TEST(FmlLab, LinkIsDroppedWithAStatusLine) {
    Rig r;
    FmlLab lab(*r.store, r.loop, r.hooks());
    lab.setLink(1);
    // Link index 1 is reported as "OSC 2", so the status line counts oscillators from one.
    lab.mainPatchReplaced();
    EXPECT_FALSE(lab.link());
    ASSERT_EQ(r.said.size(), 1u);
    EXPECT_NE(r.said[0].find("OSC 2"), std::string::npos);
    // An oscillator that is no longer "fmx" drops the link on the next copy, without copying again.
    lab.setLink(0);
    r.oscIsFmx = false;
    lab.apply(true);
    EXPECT_FALSE(lab.link());
    ASSERT_EQ(r.said.size(), 2u);
    EXPECT_EQ(r.said[1],
              "The FM Lab is no longer linked to the synth: OSC 1 is no longer an FM Lab oscillator.");
    // Once the link is gone, a further apply copies nothing and schedules no rebuild, even after
    // 200 ms.
    const size_t copies = r.copies.size();
    lab.apply(true);
    EXPECT_EQ(r.copies.size(), copies);
    r.loop.advance(200);
    EXPECT_EQ(r.rebuilds, 0);
}

TEST(FmlLab, MorphSlotsMessagesAndStore) {
    Rig r;
    FmlLab lab(*r.store, r.loop, r.hooks());
    lab.morphTo(0.5); // one slot empty: nothing happens
    EXPECT_EQ(r.sounds, 0);
    // With slot B still empty, storing A returns a prompt, and morphing before that has no effect.
    EXPECT_EQ(lab.setMorphSlot(false), "Slot A stored. Now set up another sound and store it as B.");
    lab.replace(findFmlPreset("Bell cascade")->patch, "Bell cascade");
    // Replacing the patch with a preset calls the flush hook once.
    EXPECT_EQ(r.flushes, 1);
    EXPECT_EQ(
        lab.setMorphSlot(true),
        "Both slots set: drag the morph slider, or add a \u201CMorph A \u2192 B\u201D lane to the program.");
    lab.morphTo(0);
    // A morph position of 0 gives exactly slot A's operators.
    EXPECT_EQ(lab.patch()["ops"], lab.morphA()->at("ops"));
    lab.storeMorph();
    FmlLab again(*r.store, r.loop);
    // storeMorph saves both slots, so a fresh lab starts ready to morph.
    EXPECT_TRUE(again.morphReady());
    lab.setMutation(2);
    // A mutation of 2 is saved as 1.
    EXPECT_EQ(r.store->get(KEY_FML_MUT).get<double>(), 1);
    lab.setAxes("m12", "nonsense");
    // The known axis "m12" is kept, and the unknown y axis is saved as "warp".
    EXPECT_EQ(r.store->get(KEY_FML_XY), Json({{"x", "m12"}, {"y", "warp"}}));
}

TEST(FmlLab, Dx7BankIsStoredAndParsedAgainAtStart) {
    Rig r;
    FmlLab lab(*r.store, r.loop, r.hooks());
    // Text that is not a bank returns DX7_NOT_A_VOICE and loads no voices.
    EXPECT_EQ(lab.importDx7("junk.syx", "not a bank"), DX7_NOT_A_VOICE);
    EXPECT_TRUE(lab.dx7Voices().empty());
    std::vector<Dx7Unpacked> voices(32, dx7InitVoice());
    // Index 145 of an unpacked voice holds the first letter of its name, as the "XNIT VOICE" check
    // at the end shows.
    voices[1][145] = 'X';
    const std::string msg = lab.importDx7("rom1a.syx", dx7BankSyx(voices));
    // A good bank loads its first voice, shown as voice 1, and the message begins with its name
    // and algorithm.
    EXPECT_EQ(msg.rfind("Loaded DX7 voice 1 \u201CINIT VOICE\u201D (algorithm 1). ", 0), 0u) << msg;
    EXPECT_EQ(lab.name(), "INIT VOICE");
    EXPECT_EQ(lab.loadDx7Voice(-1).rfind("Loaded DX7 voice 32 ", 0), 0u); // wraps around
    FmlLab again(*r.store, r.loop);
    ASSERT_EQ(again.dx7Voices().size(), 32u);
    EXPECT_EQ(again.dx7BankName(), "rom1a.syx");
    // The bank's file name and voices are saved, and a new lab parses them again, keeping the
    // changed name of voice 2.
    EXPECT_EQ(again.dx7Voices()[1].name, "XNIT VOICE");
}

} // namespace fml_lab_test
} // namespace sv
