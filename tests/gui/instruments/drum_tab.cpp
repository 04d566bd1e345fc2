// The Drum Synth tab: kit panel texts, save/replace/delete, pads, keys 1..9, the editor's
// read-outs and the choke picker; pictures at 1400 x 900 and 360 px wide, light and dark.
#include "../layout_checks.hpp"
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"

#include "core/audio/processors/registry.hpp"
#include "core/audio/sound.hpp"
#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/instruments/drums/drum_seq_player.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/instruments/drum_seq_grid.hpp"
#include "gui/instruments/drum_seq_panel.hpp"
#include "gui/instruments/drum_step_editor.hpp"
#include "gui/instruments/drum_tab.hpp"
#include "gui/instruments/drum_voice_editor.hpp"
#include "gui/widgets/overlay.hpp"
#include "gui/widgets/preset_bar.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace drum_tab_test {

// Bench builds a DrumTab over an automation ShellFixture, sizes it to 1400 x 900, shows it and
// makes it the active window so that QTest key and mouse events reach it. The tab and the helpers
// state() and dsq() share the object returned by drumPlayers(), so every assertion reads the same
// state that the tab edits.
struct Bench {
    ShellFixture f;
    std::unique_ptr<DrumTab> tab;
    // The optional callback lets a test change ShellDeps before the shell is built.
    // sequencerStopsGrooveAndStopsWithTheTab uses it to plug in a real Sound.
    explicit Bench(const std::function<void(ShellDeps&)>& more = {})
        : f(ShellFixture::automation(), true, more) {
        tab = std::make_unique<DrumTab>(*f.shell, *drumPlayers());
        tab->resize(1400, 900);
        tab->show();
        // Activation and one round of processEvents let the show and the first layout finish
        // before any test reads focus, geometry or visibility.
        QApplication::setActiveWindow(tab.get());
        QApplication::processEvents();
    }
    DrumKitState& state() { return drumPlayers()->state(); }
    // Selects a kit by its item data, which is the bare kit name, then emits activated by hand,
    // since setCurrentIndex alone does not emit the user-choice signal. If the QVERIFY fails, it
    // returns from pick only, so the calling test keeps running after the failure is recorded.
    void pick(const QString& name) {
        QComboBox* k = tab->kitPicker();
        const int i = k->findData(name);
        QVERIFY(i >= 0);
        k->setCurrentIndex(i);
        emit k->activated(i);
    }
    // Returns the shown item texts, which carry suffixes such as "(yours)" or "(unsaved)" that
    // findData's name lacks.
    QStringList kitItems() const {
        QStringList l;
        for (int i = 0; i < tab->kitPicker()->count(); ++i)
            l << tab->kitPicker()->itemText(i);
        return l;
    }
    DrumSeqPanel* seq() const { return tab->sequencer(); }
    DsqState& dsq() { return drumPlayers()->seq(); }
    // The grid row of a voice (-1 when not shown).
    int row(const std::string& key) const {
        for (int r = 0; r < seq()->grid()->rowCount(); ++r)
            if (seq()->grid()->rowVoice(r) == key) return r;
        return -1;
    }
    // Same pattern as pick, but by index. A -1 from a failed findData would leave the box with no
    // selection rather than failing here.
    void choose(QComboBox* box, int i) {
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    // Finds confirmation overlays by the object name "svAsk" anywhere under the shell and returns
    // the first one that is visible, or nullptr if none is visible.
    Overlay* visibleAsk() {
        for (auto* a : f.shell->findChildren<Overlay*>("svAsk"))
            if (a->isVisible()) return a;
        return nullptr;
    }
};

class DrumTabTest : public QObject {
    Q_OBJECT
  private slots:
    // Checks the picker contents and defaults (19 kits from Classic to 8-bit, BPM 50..200 at 92,
    // the Boom bap groove). It then checks how an edit is marked and that the kit state is stored
    // after a delay.
    void kitPanelTexts() {
        Bench b;
        const QStringList items = b.kitItems();
        QCOMPARE(items.size(), 19);
        QCOMPARE(items.first(), QString("Classic"));
        QCOMPARE(items.last(), QString("8-bit"));
        QCOMPARE(b.tab->aboutText(), QString("The original fixed sounds of this app."));
        QCOMPARE(b.tab->nameField()->maxLength(), 30);
        QCOMPARE(
            b.tab->editor()->classicNote(),
            QString("The Classic kit is the app\u2019s original fixed sound set and has no parameters. "));
        QVERIFY(b.tab->editor()->copyButton()->isVisible());
        QCOMPARE(b.tab->bpmBox()->minimum(), 50);
        QCOMPARE(b.tab->bpmBox()->maximum(), 200);
        QCOMPARE(b.tab->bpmBox()->value(), 92);
        QCOMPARE(b.tab->groovePicker()->currentText(), QString("Boom bap"));

        // Picking a kit plays its kick, so played() ends with "kick". The Classic-only note then
        // goes empty.
        b.pick("808-style");
        QCOMPARE(b.tab->played().back(), std::string("kick"));
        QVERIFY(b.tab->aboutText().startsWith("Analogue drum-machine sounds in the 808 manner"));
        QVERIFY(b.tab->editor()->classicNote().isEmpty());
        // An edit marks the kit; a second edit adds no second mark.
        b.tab->editor()->slider(3)->setValue(900);
        b.tab->editor()->slider(3)->setValue(950);
        // There are two setValue calls but only one " (edited)" suffix.
        QCOMPARE(b.state().workName(), std::string("808-style (edited)"));
        // The edited work kit is listed last, with "(unsaved)" added to its name.
        QCOMPARE(b.kitItems().last(), QString("808-style (edited) (unsaved)"));
        QCOMPARE(b.tab->aboutText(), QString("Your kit."));
        // The kit state is stored 300 ms after the last change.
        b.f.loop.advance(299);
        QVERIFY(b.f.store->get("dsWorkName") != Json("808-style (edited)"));
        // 299 + 2 = 301 ms, which crosses the 300 ms delay. At 299 ms the store still lacked the
        // new name.
        b.f.loop.advance(2);
        QVERIFY(b.f.store->get("dsWorkName") == Json("808-style (edited)"));
    }

    void saveReplaceAndDelete() {
        Bench b;
        b.pick("Techno");
        // With no name typed, the save falls back to the kit name plus " mine", and the saved kit
        // becomes the global kit.
        b.tab->editor()->slider(0)->setValue(500);
        b.tab->pressSave(); // no name typed: "Techno mine"
        QCOMPARE(b.tab->message(), QString("Saved kit \u201cTechno mine\u201d. It is now the global kit."));
        QCOMPARE(b.kitItems().last(), QString("Techno mine (yours)"));
        QVERIFY(b.tab->aboutText().startsWith("Your kit, saved "));

        // A name taken by a built-in kit is refused with a message and no overlay.
        b.tab->nameField()->setText("909-style");
        b.tab->pressSave();
        QCOMPARE(b.tab->message(), QString("That name belongs to a built-in kit; pick another."));

        // Saving another kit over a stored one asks first; Cancel keeps it.
        b.pick("Rock");
        b.tab->nameField()->setText("Techno mine");
        b.tab->pressSave();
        // "Techno mine" now exists as a user kit, so saving Rock under that name opens the
        // confirmation overlay.
        Overlay* ask = b.visibleAsk();
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskCancel"), Qt::LeftButton);
        QCOMPARE(b.tab->message(), QString("Not saved."));
        // After Cancel, the stored kick drive is still 0.65, the value saved from Techno.
        QCOMPARE(b.state().userKits().at("Techno mine").voices->at("kick").p.at("drive"), 0.65);
        // Pressing Save again asks again. OK replaces the stored kit with Rock's values, so the
        // kick drive becomes 0.25.
        b.tab->pressSave();
        ask = b.visibleAsk();
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskOk"), Qt::LeftButton);
        QCOMPARE(b.state().userKits().at("Techno mine").voices->at("kick").p.at("drive"), 0.25);

        b.pick("Rock");
        b.tab->pressDelete();
        QCOMPARE(b.tab->message(), QString("Built-in kits cannot be deleted."));
        b.pick("Techno mine");
        // Deleting a user kit takes two presses. The first only turns the button into "Confirm
        // delete" and leaves the kit in place.
        b.tab->pressDelete();
        QCOMPARE(b.tab->deleteButton()->text(), QString("Confirm delete"));
        QVERIFY(b.state().isUserKit("Techno mine"));
        // The second press deletes the kit and makes the picker fall back to Classic. "dsKits" is
        // checked without advancing the loop.
        b.tab->pressDelete();
        QCOMPARE(b.tab->message(), QString("Deleted \u201cTechno mine\u201d."));
        QCOMPARE(b.tab->kitPicker()->currentText(), QString("Classic"));
        QVERIFY(!b.state().isUserKit("Techno mine"));
        QVERIFY(b.f.store->get("dsKits").empty());
    }

    void padsAndKeys() {
        Bench b;
        QCOMPARE(b.tab->pad(2)->text(), QString("Snare"));
        // Pads 0..8 carry the digit keys 1..9 as tooltips. Pad 9 and later have no key, since only
        // nine digits are mapped.
        QCOMPARE(b.tab->pad(0)->toolTip(), QString("1"));
        QCOMPARE(b.tab->pad(8)->toolTip(), QString("9"));
        QVERIFY(b.tab->pad(9)->toolTip().isEmpty());
        QTest::mouseClick(b.tab->pad(2), Qt::LeftButton);
        QCOMPARE(b.state().selected, std::string("snare"));
        QCOMPARE(b.tab->played().back(), std::string("snare"));

        // With focus on the tab itself, a digit key selects and plays pad (digit - 1): 4 selects
        // clap and 9 selects ride.
        b.tab->setFocus();
        QTest::keyClick(b.tab.get(), Qt::Key_4);
        QCOMPARE(b.state().selected, std::string("clap"));
        QTest::keyClick(b.tab.get(), Qt::Key_9);
        QCOMPARE(b.state().selected, std::string("ride"));
        QCOMPARE(b.tab->played().back(), std::string("ride"));
        // A held key plays once: its auto-repeat presses are not new strokes.
        const size_t struck = b.tab->played().size();
        QTest::keyPress(b.tab.get(), Qt::Key_3);
        // The final true marks this event as an auto-repeat. The same repeat event is sent twice
        // between one press and one release of key 3.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3", true);
        QApplication::sendEvent(b.tab.get(), &repeat);
        QApplication::sendEvent(b.tab.get(), &repeat);
        QTest::keyRelease(b.tab.get(), Qt::Key_3);
        b.f.loop.advance(50);
        // Only one stroke is counted for the held key. Key 3 selects the third pad, the snare.
        QCOMPARE(b.tab->played().size(), struck + 1);
        QCOMPARE(b.state().selected, std::string("snare"));
        // Typing into the name field or a picker plays nothing.
        b.tab->nameField()->setFocus();
        const size_t before = b.tab->played().size();
        // While the line edit has focus, the digit goes into its text and neither selection nor
        // playing changes.
        QTest::keyClick(b.tab->nameField(), Qt::Key_2);
        QCOMPARE(b.state().selected, std::string("snare"));
        QCOMPARE(b.tab->played().size(), before);
        QCOMPARE(b.tab->nameField()->text(), QString("2"));
    }

    // Checks the 909-style kick's eight parameter read-outs, a slider edit, switching the perc
    // voice's model, and the choke-group messages.
    void editorReadOutsModelsAndChoke() {
        Bench b;
        b.pick("909-style");
        DrumVoiceEditor* e = b.tab->editor();
        QCOMPARE(e->sliderCount(), 8);
        QCOMPARE(e->paramLabel(0), QString("Pitch (end)"));
        QCOMPARE(e->readOut(0), QString("52 Hz"));
        QCOMPARE(e->readOut(2), QString("0.035 s"));
        QCOMPARE(e->readOut(6), QString("12000 Hz"));
        // Slider position 1000 reads 160 Hz and writes the kick's "tune" into the state at once.
        // sliderReleased is emitted by hand, because setValue does not emit it; the test expects
        // the kick to be played after the release.
        e->slider(0)->setValue(1000);
        QCOMPARE(e->readOut(0), QString("160 Hz"));
        QCOMPARE(b.state().voice("kick")->p.at("tune"), 160.0);
        emit e->slider(0)->sliderReleased();
        QCOMPARE(b.tab->played().back(), std::string("kick"));

        b.tab->selectVoice("perc", false);
        QCOMPARE(e->paramLabel(0), QString("Wave"));
        QCOMPARE(e->readOut(0), QString("sine"));
        // Switching perc to the "chip" model changes the voice's m field and rebuilds the
        // parameters: the first label becomes "Voice", there are 7 sliders, and the voice is
        // played.
        const int chip = e->modelPicker()->findData("chip");
        e->modelPicker()->setCurrentIndex(chip);
        emit e->modelPicker()->activated(chip);
        QCOMPARE(b.state().voice("perc")->m, std::string("chip"));
        QCOMPARE(e->paramLabel(0), QString("Voice"));
        QCOMPARE(e->sliderCount(), 7);
        QCOMPARE(b.tab->played().back(), std::string("perc"));

        b.tab->selectVoice("crash", false);
        // Choke index 2 names group 2 in the message. Index 0 means no group: "rings out freely".
        e->chokePicker()->setCurrentIndex(2);
        emit e->chokePicker()->activated(2);
        QCOMPARE(
            b.tab->message(),
            QString("Crash is in choke group 2: any other hit in group 2 cuts it off, and it cuts them."));
        e->chokePicker()->setCurrentIndex(0);
        emit e->chokePicker()->activated(0);
        QCOMPARE(b.tab->message(), QString("Crash rings out freely now."));
    }

    // Covers the grid cells, the delayed store of the sequence, the step editor (condition,
    // ratchet, velocity, chance, nudge, parameter locks), and the row buttons.
    void sequencerCellsAndStepEditor() {
        Bench b;
        b.pick("808-style");
        DsqGrid* g = b.seq()->grid();
        QCOMPARE(g->rowCount(), 14);
        QCOMPARE(g->rowButton(0)->text(), QString("Kick"));
        QCOMPARE(g->rowButton(0)->toolTip(), QString("Play Kick"));
        DsqCell* c = g->cell(b.row("kick"), 0);
        QCOMPARE(c->accessibleName(), QString("Kick step 1 off"));
        QCOMPARE(c->toolTip(), QString("Click to add \u00b7 Shift-click or right-click: add and edit"));
        // On row 0, step 0 is drawn as a beat and step 1 is not.
        QVERIFY(c->isBeat() && !g->cell(0, 1)->isBeat());
        // A click adds the step and plays the voice while the sequencer is stopped.
        const size_t before = b.tab->played().size();
        // A plain click on an empty cell adds the step at 90% velocity and plays the voice once.
        // The cell is looked up again before its state is read.
        QTest::mouseClick(c, Qt::LeftButton);
        QVERIFY(b.dsq().pats[0].step("kick", 0));
        QCOMPARE(b.tab->played().size(), before + 1);
        c = g->cell(b.row("kick"), 0);
        QVERIFY(c->isOn());
        QCOMPARE(c->accessibleName(), QString("Kick step 1 on"));
        QCOMPARE(c->toolTip(),
                 QString("Velocity 90%\nClick: on/off \u00b7 Shift-click or right-click: edit"));
        // A plain click does not select the step, so the step editor still shows its no-selection
        // hint.
        QCOMPARE(b.tab->sequencer()->editor()->hintText(), QString(dsqtext::NO_SELECTION));
        // Stored 200 ms after the change.
        b.f.loop.advance(199);
        // At 199 ms "dsSeq" is still null. At 201 ms the stored pattern 0 holds kick step 0 with v
        // 0.9, matching the "Velocity 90%" tooltip.
        QVERIFY(b.f.store->get("dsSeq").is_null());
        b.f.loop.advance(2);
        QCOMPARE(b.f.store->get("dsSeq")["pats"][0]["rows"]["kick"][0]["v"].get<double>(), 0.9);

        // Shift-click opens a step (made when empty) in the editor.
        QTest::mouseClick(g->cell(b.row("snare"), 4), Qt::LeftButton, Qt::ShiftModifier);
        DrumStepEditor* e = b.seq()->editor();
        // The editor heading is 1-based: step index 4 shows as "step 5".
        QCOMPARE(e->heading(), QString("Snare \u00b7 step 5"));
        QVERIFY(g->cell(b.row("snare"), 4)->isSelected());
        // The condition "2:4" becomes the cell's text until a ratchet of 3 replaces it with "×3".
        b.choose(e->condition(), e->condition()->findData("2:4"));
        QCOMPARE(b.dsq().pats[0].step("snare", 4)->c, std::string("2:4"));
        QCOMPARE(g->cell(b.row("snare"), 4)->text(), QString("2:4"));
        b.choose(e->ratchet(), e->ratchet()->findData(3));
        QCOMPARE(e->ratchet()->currentText(), QString("\u00d73 repeats"));
        QCOMPARE(g->cell(b.row("snare"), 4)->text(), QString("\u00d73"));
        // Velocity 50 is stored as 0.5, and the cell's shade is then exactly 0.675. Chance 40
        // marks the cell as uncertain, and nudge -6 is shown as "-6/24" in the tooltip.
        e->velocity()->setValue(50);
        QCOMPARE(b.dsq().pats[0].step("snare", 4)->v, 0.5);
        QCOMPARE(g->cell(b.row("snare"), 4)->shade(), 0.675);
        e->chance()->setValue(40);
        QVERIFY(g->cell(b.row("snare"), 4)->isUncertain());
        e->nudge()->setValue(-6);
        QCOMPARE(b.dsq().pats[0].step("snare", 4)->n, -6);
        QCOMPARE(g->cell(b.row("snare"), 4)->toolTip(),
                 QString("Velocity 50% \u00b7 40% chance \u00b7 2:4 \u00b7 ratchet \u00d73 \u00b7 nudge -6/24"
                         "\nClick: on/off \u00b7 Shift-click or right-click: edit"));

        // Locks: checking takes the voice's value, the slider works only while locked.
        QCOMPARE(e->lockCount(), 9);
        QCOMPARE(e->lockBox(0)->text(), QString("Lock Body pitch"));
        QVERIFY(!e->lockSlider(0)->isEnabled());
        // Checking the lock copies the voice's current body pitch (180 Hz) into the step's pl map.
        // Slider position 1000 then locks 400 Hz, and unchecking empties pl, so the read-out falls
        // back to 180 Hz.
        e->lockBox(0)->setChecked(true);
        QCOMPARE(b.dsq().pats[0].step("snare", 4)->pl.at("tune"), 180.0);
        QVERIFY(e->lockSlider(0)->isEnabled());
        e->lockSlider(0)->setValue(1000);
        QCOMPARE(b.dsq().pats[0].step("snare", 4)->pl.at("tune"), 400.0);
        QCOMPARE(e->lockReadOut(0), QString("400 Hz"));
        QVERIFY(g->cell(b.row("snare"), 4)->isLocked());
        e->lockBox(0)->setChecked(false);
        QVERIFY(b.dsq().pats[0].step("snare", 4)->pl.empty());
        QCOMPARE(e->lockReadOut(0), QString("180 Hz"));
        // The Classic kit has nothing to lock.
        b.pick("Classic");
        QCOMPARE(e->noLocksText(), QString(dsqtext::CLASSIC_LOCKS));
        QTest::mouseClick(e->deleteButton(), Qt::LeftButton);
        QVERIFY(!b.dsq().pats[0].step("snare", 4));
        QCOMPARE(e->hintText(), QString(dsqtext::NO_SELECTION));
        // A voice button selects the voice in the kit editor and plays it.
        QTest::mouseClick(g->rowButton(b.row("hat")), Qt::LeftButton);
        QCOMPARE(b.state().selected, std::string("hat"));
        QCOMPARE(b.tab->played().back(), std::string("hat"));
    }

    // Covers the toolbar (test groove, length and pages, humanize, copy to, pattern buttons), the
    // pattern-set library, filling from a clip, the Fill button, and the Studio sender.
    void sequencerToolbar() {
        Bench b;
        DrumSeqPanel* s = b.seq();
        QVERIFY(!s->sendGroup()->isVisibleTo(s)); // no destination yet: nothing to press
        QCOMPARE(s->fillButton()->toolTip(), QString("Hold to play Fill steps"));
        QCOMPARE(s->lengthPicker()->currentText(), QString("16 steps"));
        QVERIFY(!s->pagePicker()->isVisibleTo(s));
        // The groove copied is the one the groove picker shows, which is Boom bap by default.
        s->copyTestGroove(); // Boom bap
        QCOMPARE(b.tab->message(), QString("Copied the test groove into the current pattern: 16 steps."));
        QVERIFY(b.dsq().pats[0].step("kick", 7));
        QCOMPARE(s->grid()->rowCount(), 3); // kick, snare, closed hat
        // Length 32 shows a page picker with two pages, 1–16 and 17–32. On page 1, column 0 is
        // step 16, so the click adds step 16 to row 0's voice.
        b.choose(s->lengthPicker(), s->lengthPicker()->findData(32));
        QCOMPARE(b.dsq().pats[0].len, 32);
        QVERIFY(s->pagePicker()->isVisibleTo(s));
        const auto pages = s->pagePicker()->findChildren<QPushButton*>();
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[1]->text(), QString("17\u201332"));
        QTest::mouseClick(pages[1], Qt::LeftButton);
        QCOMPARE(b.dsq().page, 1);
        QTest::mouseClick(s->grid()->cell(0, 0), Qt::LeftButton);
        QVERIFY(b.dsq().pats[0].step(s->grid()->rowVoice(0), 16));

        s->humanize();
        QCOMPARE(b.tab->message(), QString("Humanized: small random velocity and timing changes."));
        // aboutToShow is emitted by hand so the menu builds its entries. There are three targets,
        // and actions[1] is pattern C, which is pats[2].
        s->copyToButton()->menu()->aboutToShow();
        const auto actions = s->copyToButton()->menu()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[1]->text(), QString("pattern C"));
        actions[1]->trigger();
        QCOMPARE(b.tab->message(), QString("Copied to pattern C."));
        QCOMPARE(dsqPatternJson(b.dsq().pats[2]), dsqPatternJson(b.dsq().pats[0]));
        // Pattern B is empty, so the grid again shows all 14 rows instead of the groove's 3.
        QTest::mouseClick(s->patternButton(1), Qt::LeftButton);
        QCOMPARE(b.dsq().pat, 1);
        QVERIFY(s->patternButton(1)->isChecked() && !s->patternButton(0)->isChecked());
        QCOMPARE(s->grid()->rowCount(), 14);

        // The pattern set in the library, then New, then back.
        s->presetBar()->nameField()->setText("Set one");
        s->presetBar()->pressSave();
        QVERIFY(b.f.lib->has("dsqpat", "Set one"));
        // The saved set holds all four patterns. After newPatterns the work is empty, and loading
        // "Set one" brings back step 7 with pattern A current.
        QCOMPARE(b.f.lib->get("dsqpat", "Set one")["pats"].size(), size_t(4));
        QVERIFY(!s->workEmpty());
        s->newPatterns();
        QCOMPARE(b.tab->message(), QString("Patterns A\u2013D are empty."));
        QVERIFY(s->workEmpty());
        b.choose(s->presetBar()->list(), s->presetBar()->list()->findText("Set one"));
        s->presetBar()->pressLoad();
        QVERIFY(b.dsq().pats[0].step("kick", 7));
        QCOMPARE(b.dsq().pat, 0);

        // A clip sent to the Drum Synth fills the current pattern.
        Clip clip;
        clip.beats = 3;
        clip.bars = 4;
        clip.drums = {{0, "cowbell", 0.6}, {11.75, "cowbell", 0.8}};
        QCOMPARE(s->fillFromClip(clip), 48);
        QCOMPARE(s->lengthPicker()->currentText(), QString("48 steps"));
        QVERIFY(b.dsq().pats[0].step("cowbell", 47));
        QVERIFY(s->pagePicker()->isVisibleTo(s));
        // Reloading "Set one" drops the clip's cowbell pattern again before the later checks.
        s->presetBar()->pressLoad();

        // Fill is held while the button is down.
        QTest::mousePress(s->fillButton(), Qt::LeftButton);
        QVERIFY(s->fill());
        QTest::mouseRelease(s->fillButton(), Qt::LeftButton);
        QVERIFY(!s->fill());

        // The Studio seam: shown once set; an empty pattern says so.
        std::vector<DrumSeqPanel::StudioTrack> sent;
        s->setStudioSender([&sent](const DrumSeqPanel::StudioTrack& t) { sent.push_back(t); });
        QVERIFY(s->sendGroup()->isVisibleTo(s));
        // Pattern D stays empty in "Set one", so toStudio only reports "The pattern is empty." and
        // never calls the sender.
        s->choosePattern(3);
        s->toStudio();
        QCOMPARE(b.tab->message(), QString("The pattern is empty."));
        QVERIFY(sent.empty());
        s->choosePattern(0);
        // Pattern A produces a single track named after its letter, using the current kit,
        // Classic.
        s->toStudio();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].name, std::string("Drum seq A"));
        QCOMPARE(sent[0].kit, std::string("Classic"));
        QVERIFY(b.tab->message().startsWith("Sent pattern A to the Studio as \u201cDrum seq A\u201d: "));
    }

    void sequencerStopsGrooveAndStopsWithTheTab() {
        // A real Sound is built: the DSP processors are registered, the device is forced to null,
        // and it runs on its own ManualLoop. It is declared before the Bench, so it outlives the
        // tab that uses it.
        registerDspProcessors();
        ManualLoop soundLoop;
        SoundSettings ss;
        ss.forceNullDevice = true;
        Sound sound(soundLoop, ss);
        Bench b([&sound](ShellDeps& d) { d.sound = &sound; });
        QTest::mouseClick(b.tab->playButton(), Qt::LeftButton);
        QVERIFY(b.tab->groovePlaying());
        // Starting the sequencer stops the groove started by the tab's play button. Hiding the tab
        // then stops the sequencer and turns its button text back to "Play".
        b.seq()->play();
        QVERIFY(b.seq()->playing());
        QVERIFY(!b.tab->groovePlaying());
        QCOMPARE(b.seq()->playButton()->text(), QString("Stop"));
        b.tab->hide(); // another tab is shown
        QVERIFY(!b.seq()->playing());
        QCOMPARE(b.seq()->playButton()->text(), QString("Play"));
    }

    void classicCopyAndPictures() {
        Bench b;
        // Copying Classic starts an edited work kit from a synthesized kit with 8 sliders, and the
        // message explains why.
        QTest::mouseClick(b.tab->editor()->copyButton(), Qt::LeftButton);
        QCOMPARE(b.state().workName(), std::string("Classic (edited)"));
        QCOMPARE(b.tab->message(),
                 QString("Classic sounds are fixed recordings of the old engine, so editing starts "
                         "from a neutral synthesized kit."));
        QCOMPARE(b.tab->editor()->sliderCount(), 8);
        // This sets up what the pictures show: the Jazz brushes kit, the test groove at 24 steps,
        // and snare step 4 selected in the step editor.
        b.pick("Jazz brushes");
        b.tab->selectVoice("snare", false);
        b.seq()->copyTestGroove();
        b.seq()->setLength(24);
        b.seq()->select("snare", 4);
        // Light and dark at the three widths; nothing sticks out of the tab at any of them.
        for (const bool dark : {false, true}) {
            // The dark colours are applied once, before the dark pass. The voice shown depends on
            // the width: ohat at 800, kick at the other dark widths, and snare at the other light
            // widths.
            if (dark) Theme::instance().apply(darkColours());
            for (const int width : {1400, 800, 360}) {
                b.tab->selectVoice(width == 800 ? "ohat" : dark ? "kick" : "snare", false);
                grabAt(b.tab.get(), width, 900,
                       QStringLiteral("drum_tab_%1_%2").arg(dark ? "dark" : "light").arg(width));
                // When SV_GRAB_DIR is set, the sequencer panel is also saved on its own as
                // drum_seq_<scheme>_<width>.png.
                if (const QByteArray dir = qgetenv("SV_GRAB_DIR"); !dir.isEmpty())
                    b.seq()->grab().save(QDir(QString::fromLocal8Bit(dir))
                                             .filePath(QStringLiteral("drum_seq_%1_%2.png")
                                                           .arg(dark ? "dark" : "light")
                                                           .arg(width)));
                const QStringList bad = cutOff(b.tab.get()) + clippedText(b.tab.get());
                // The failure message names the width and lists at most the first six offending
                // widgets.
                QVERIFY2(bad.isEmpty(), qPrintable(QString::number(width) + ": " + bad.mid(0, 6).join("; ")));
            }
        }
        // Theme::instance() is shared, so the automatic theme is restored before the test ends.
        Theme::instance().applyAutomatic();
        // This is checked after the last picture, which was taken at 360 px: the fourteenth pad
        // must end within 360 px.
        QVERIFY(b.tab->pad(13)->geometry().right() <= 360);
    }
};

SV_QTEST(DrumTabTest)

} // namespace drum_tab_test

#include "drum_tab.moc"
