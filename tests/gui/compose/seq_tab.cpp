// The Sequencer tab: a new user's first pattern plays and survives a restart, steps toggle while
// playing, tools and undo, the drum/notes question, scenes, the note editor and the hold that
// opens it, the FM Lab sound, named songs, the delay following the tempo, the mixer's knobs, lanes
// and rack, and grabs at the desktop and the narrow width in light and dark.
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"

#include "core/audio/processors/registry.hpp"
#include "core/audio/sound.hpp"
#include "core/compose/sequencer/seq_auto.hpp"
#include "core/compose/sequencer/seq_mix_env.hpp"
#include "core/compose/sequencer/seq_model.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "gui/compose/sequencer/seq_grid.hpp"
#include "gui/compose/sequencer/seq_lane.hpp"
#include "gui/compose/sequencer/seq_mixer.hpp"
#include "gui/compose/sequencer/seq_note_editor.hpp"
#include "gui/compose/sequencer/seq_saves.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/compose/sequencer/seq_tab.hpp"
#include "gui/fx/fx_panels.hpp"
#include "gui/fx/fx_slider.hpp"
#include "gui/shell/files_section.hpp"
#include "gui/widgets/overlay.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace seq_tab_test {

// Same bench shape as the other tab tests: the fixture is declared first so the tab is destroyed
// before the shell it is built on.
struct Bench {
    test::ShellFixture f;
    std::unique_ptr<SeqTab> tab;
    Bench() { open(); }
    void open() {
        tab = std::make_unique<SeqTab>(*f.shell);
        tab->resize(1400, 900);
        tab->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // Normalized copy of what is persisted under SEQ_KEY, used to tell saved state apart from the
    // session's live document.
    SqDoc stored() const { return normalizeSeq(f.store->get(SEQ_KEY)); }
    // The session's live document. Tests edit it directly, then refresh the tab or wait for a
    // save.
    SqDoc& doc() { return tab->session().doc(); }
    // Sends a press and release at the centre of the cell, a quick tap that toggles a step. The
    // button and modifiers can be overridden.
    void clickCell(int col, int row, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        const QPoint p = tab->grid()->cellRect(col, row).center();
        QTest::mousePress(tab->grid(), b, m, p);
        QTest::mouseRelease(tab->grid(), b, m, p);
    }
    // Moves the manual loop in 5 ms increments, so 900 ms is 180 calls, and then delivers the
    // events they caused.
    void advance(double ms) {
        for (double t = 0; t < ms; t += 5)
            f.loop.advance(5);
        settle();
    }
};

// A live sound on the null device that outlives the shell using it.
struct SoundRig {
    // The sound runs on its own manual loop, separate from the shell fixture's loop.
    ManualLoop soundLoop;
    // DSP processors are registered before the settings are used, and the null device is forced so
    // no audio hardware is needed.
    Sound sound{soundLoop, [] {
                    registerDspProcessors();
                    SoundSettings st;
                    st.forceNullDevice = true;
                    return st;
                }()};
    // Declared after the sound, so the shell is destroyed first. The deps hook points the shell at
    // this sound.
    test::ShellFixture f{test::ShellFixture::automation(), true, [this](ShellDeps& d) { d.sound = &sound; }};
};

// Presses the visible shared question's confirm button.
bool answerAsk(Shell& shell) {
    // Only a visible "svAsk" overlay counts. The function returns false when none is showing or it
    // has no confirm button.
    for (auto* o : shell.findChildren<Overlay*>("svAsk"))
        if (o->isVisible())
            if (auto* ok = o->findChild<QPushButton*>("svAskOk")) {
                ok->click();
                return true;
            }
    return false;
}

class SeqTabTest final : public QObject {
    Q_OBJECT
  private slots:
    void newUserPatternPlaysWithinASecondAndSurvivesRestart() {
        Bench b;
        QCOMPARE(english(b.tab->playButton()), QString("Play"));
        QCOMPARE(b.doc().tracks[0].kind, std::string("drum"));
        // Row 0 is the kick and row 2 the snare on the first drum track; columns are steps counted
        // from 0.
        b.clickCell(0, 0); // a kick on step 1
        b.clickCell(4, 2); // a snare on step 5
        QCOMPARE(b.doc().tracks[0].pats[0].notes.size(), size_t(2));
        b.tab->playButton()->click();
        QCOMPARE(english(b.tab->playButton()), QString("Stop"));
        // After 900 ms of playback both the playhead and the player's tick have moved off their
        // start.
        b.advance(900);
        QVERIFY(b.tab->session().playhead(0) >= 0);
        QVERIFY(b.tab->session().player().lastTick() > 48);
        // Toggling a step while playing keeps the clock going.
        b.clickCell(8, 0);
        QCOMPARE(b.doc().tracks[0].pats[0].notes.size(), size_t(3));
        b.clickCell(8, 0);
        QCOMPARE(b.doc().tracks[0].pats[0].notes.size(), size_t(2));
        const int64_t before = b.tab->session().player().lastTick();
        b.advance(300);
        QVERIFY(b.tab->session().player().lastTick() > before);
        // The clock keeps running when another tab is shown.
        b.f.shell->showTab("synth");
        b.advance(200);
        QVERIFY(b.tab->session().playing());
        b.tab->playButton()->click();
        QVERIFY(!b.tab->session().playing());
        // Stopping is followed by time for the delayed save, after which the stored pattern holds
        // the two notes.
        b.advance(300);
        QCOMPARE(b.stored().tracks[0].pats[0].notes.size(), size_t(2));
        b.tab.reset();
        b.open();
        QCOMPARE(b.doc().tracks[0].pats[0].notes.size(), size_t(2));
    }

    void toolsUndoAndMessages() {
        Bench b;
        b.tab->tool("Random beat")->click();
        QVERIFY(!b.doc().tracks[0].pats[0].notes.empty());
        QCOMPARE(b.tab->message(), QString("A random beat: kick on the downbeats, backbeat on 2 and 4, "
                                           "eighth-note hats with a few ghosts."));
        b.tab->tool("Clear")->click();
        QCOMPARE(b.tab->message(), QString("Cleared."));
        QVERIFY(b.doc().tracks[0].pats[0].notes.empty());
        // The first undo reverses Clear, which brings the random beat back.
        b.tab->undoButton()->click();
        QCOMPARE(b.tab->message(), QString("Undone."));
        QVERIFY(!b.doc().tracks[0].pats[0].notes.empty());
        b.tab->undoButton()->click();
        // By the third undo the history is used up, and the message says so.
        b.tab->undoButton()->click();
        QCOMPARE(b.tab->message(), QString("Nothing to undo."));
        // Double takes the pattern from 16 to 32 steps, shown as two pages.
        b.tab->tool("Double")->click();
        QCOMPARE(b.doc().tracks[0].pats[0].len, 32);
        QCOMPARE(b.tab->pageButtons().size(), size_t(2));
    }

    void switchingDrumsAndNotesAsksFirst() {
        Bench b;
        b.clickCell(0, 0);
        int asked = 0;
        // The confirm hook replaces the real question. Returning false cancels the switch, which
        // leaves the kind and the notes as they were.
        b.tab->confirm = [&](const QString&) {
            ++asked;
            return false;
        };
        b.tab->setKind(0, "synth");
        QCOMPARE(asked, 1);
        QCOMPARE(b.doc().tracks[0].kind, std::string("drum"));
        QCOMPARE(b.doc().tracks[0].pats[0].notes.size(), size_t(1));
        // This hook always answers yes while still counting the call, and the switch then drops
        // the drum notes.
        b.tab->confirm = [&](const QString&) { return ++asked > 0; };
        b.tab->setKind(0, "synth");
        QCOMPARE(b.doc().tracks[0].kind, std::string("synth"));
        QVERIFY(b.doc().tracks[0].pats[0].notes.empty());
        // An empty track switches without asking.
        asked = 0;
        // Track 1 has no notes, so its switch is made without calling confirm.
        b.tab->setKind(1, "drum");
        QCOMPARE(asked, 0);
    }

    void noteEditorEditsTheSelectedNote() {
        Bench b;
        b.tab->selectTrack(1);
        // The editor's help shows until a note is selected.
        QVERIFY(b.tab->editor()->help()->isVisible());
        b.clickCell(2, 3);
        QCOMPARE(b.tab->grid()->selected(), 0);
        QVERIFY(!b.tab->editor()->help()->isVisible());
        // Column 2 is shown to the user as step 3, because step numbers in the title count from 1.
        QVERIFY(b.tab->editor()->title()->text().contains("step 3"));
        // A chance slider value of 40 is stored as probability 0.4. Ratchet index 2 is stored as r
        // = 3.
        b.tab->editor()->slider("chance")->setValue(40);
        b.tab->editor()->ratchet()->setCurrentIndex(2);
        emit b.tab->editor()->ratchet()->activated(2);
        const SqNote& n = b.doc().tracks[1].pats[0].notes[0];
        QVERIFY(n.p && std::abs(*n.p - 0.4) < 1e-9);
        QCOMPARE(n.r, 3);
        b.tab->editor()->locksToggle()->click();
        QVERIFY(b.tab->editor()->locksBox()->isVisible());
        QVERIFY(b.tab->editor()->locksBox()->findChildren<QSlider*>().size() >= 6);
        // A track name that is emptied goes back to its number.
        b.tab->editor()->nameField()->setText("   ");
        emit b.tab->editor()->nameField()->editingFinished();
        QCOMPARE(b.doc().tracks[1].name, std::string("Track 2"));
    }

    void scenesQueueWhilePlaying() {
        Bench b;
        // Scene 2 selects pattern 3 on the first two tracks, and -1 on the rest. Editing the
        // document directly needs refresh() before the button shows it.
        b.doc().scenes[2].pats = {3, 3, -1, -1, -1, -1, -1, -1};
        b.tab->refresh();
        QVERIFY(b.tab->sceneButton(2)->text().startsWith("3 44"));
        // While stopped, launching a scene switches patterns immediately.
        b.tab->launchScene(2);
        QCOMPARE(b.tab->message(), QString("Scene 3 loaded."));
        QCOMPARE(b.doc().tracks[0].pat, 3);
        b.tab->launchScene(0);
        b.tab->playButton()->click();
        // While playing, the scene is only queued and takes effect at the next bar; 2500 ms is
        // enough to cross one.
        b.tab->launchScene(2);
        QCOMPARE(b.tab->message(), QString("Scene 3 starts at the next bar."));
        QCOMPARE(b.doc().tracks[0].queued, 3);
        b.advance(2500);
        QCOMPARE(b.doc().tracks[0].pat, 3);
        b.tab->modeButton(true)->click();
        QVERIFY(b.tab->songBox()->isVisible());
        // Stops the playback started above.
        b.tab->playButton()->click();
    }

    void mixerKnobsLanesAndRack() {
        Bench b;
        b.tab->setPanel(true);
        b.settle();
        SeqMixer* m = b.tab->mixer();
        QVERIFY(m->isVisible());
        QCOMPARE(m->knob(0, "vol")->readout(), QString("-2.3 dB"));
        // The volume slider value divided by 100 is the track gain, so 120 gives 1.2 and 0 reads
        // as minus infinity.
        m->knob(0, "vol")->slider()->setValue(120);
        QCOMPARE(b.doc().tracks[0].vol, 1.2);
        QCOMPARE(m->knob(0, "vol")->readout(), QString("4.8 dB"));
        m->knob(0, "vol")->slider()->setValue(0);
        QCOMPARE(m->knob(0, "vol")->readout(), QString::fromUtf8("\u2212\u221e"));
        // Recording while stopped moves the knob, not a lane.
        b.tab->session().player().setRec(true);
        // A pan slider value of 50 gives pan -0.5.
        m->knob(1, "pan")->slider()->setValue(50);
        QCOMPARE(b.doc().tracks[1].pan, -0.5);
        QVERIFY(b.doc().tracks[1].pats[0].autos.empty());
        // A shape fills a lane; the Auto tag counts it.
        m->showDetail(1, "auto");
        // Shape index 3 writes one lane covering all 16 steps, and the strip's Auto tag counts it.
        m->shapePicker()->setCurrentIndex(3);
        emit m->shapePicker()->activated(3);
        QCOMPARE(b.doc().tracks[1].pats[0].autos.size(), size_t(1));
        QCOMPARE(english(m->autoTag(1)), QString("Auto 1"));
        QVERIFY(m->laneInfo()->text().startsWith("lane: 16 of 16 steps set"));
        // Drawing on the canvas with erase clears steps.
        SeqLaneCanvas* lane = m->lane();
        // A right-click near the left edge erases, which clears step 0 of the lane.
        QTest::mouseClick(lane, Qt::RightButton, {}, QPoint(2, 30));
        QVERIFY(!b.doc().tracks[1].pats[0].autos.begin()->second.v[0].has_value());
        // The rack adds an effect and the strip's FX button counts it.
        m->showDetail(1, "fx");
        m->rack()->addPicked();
        QCOMPARE(b.doc().tracks[1].fx.size(), size_t(1));
        QCOMPARE(english(m->fxButton(1)), QString("FX (1)"));
        // The track rack never offers the vocoder effect.
        for (int i = 0; i < m->rack()->picker()->count(); ++i)
            QVERIFY(m->rack()->picker()->itemData(i).toString() != "vocoder");
        // Moving an EQ knob switches the EQ on.
        m->showDetail(1, "eq");
        // Emitting edited on the third EQ slider turns the EQ on, both in the document and on the
        // strip's EQ tag.
        emit m->eqSliders()[2]->edited(6);
        QVERIFY(b.doc().tracks[1].eq.value("on", false));
        QVERIFY(m->eqTag(1)->isChecked());
        // Waits for the delayed save, so the new effect reaches the store.
        b.advance(300);
        QCOMPARE(b.stored().tracks[1].fx.size(), size_t(1));
    }

    void holdingANoteOpensItsSettingsWhileStillHeld() {
        Bench b;
        b.tab->selectTrack(1);
        b.clickCell(2, 3);
        QCOMPARE(b.doc().tracks[1].pats[0].notes.size(), size_t(1));
        // Deselecting first makes the later check for selection 0 prove that the hold opened the
        // note.
        b.tab->grid()->select(-1);
        const QPoint p = b.tab->grid()->cellRect(2, 3).center();
        QElapsedTimer clock;
        clock.start();
        QTest::mousePress(b.tab->grid(), Qt::LeftButton, {}, p);
        QTest::qWait(SeqGrid::HOLD_MS / 2);
        // The "not yet" check is made only when the wait did not overrun, so a slow machine cannot
        // fail it.
        if (clock.elapsed() < SeqGrid::HOLD_MS - 50) QCOMPARE(b.tab->grid()->selected(), -1); // not yet
        // Opened while the button is still down, before any release.
        QTRY_COMPARE_WITH_TIMEOUT(b.tab->grid()->selected(), 0, 3000);
        QVERIFY(clock.elapsed() >= SeqGrid::HOLD_MS);
        QVERIFY(!b.tab->editor()->help()->isVisible());
        QTest::mouseRelease(b.tab->grid(), Qt::LeftButton, {}, p);
        // Releasing after a hold keeps the note; only a quick tap removes it.
        QCOMPARE(b.doc().tracks[1].pats[0].notes.size(), size_t(1));
        QCOMPARE(b.tab->grid()->selected(), 0);
        // A quick press and release still removes the note.
        QTest::mousePress(b.tab->grid(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(b.tab->grid(), Qt::LeftButton, {}, p);
        QVERIFY(b.doc().tracks[1].pats[0].notes.empty());
        // Dragging sideways lengthens the note and never opens it, however long it takes.
        b.clickCell(2, 3);
        b.tab->grid()->select(-1);
        QTest::mousePress(b.tab->grid(), Qt::LeftButton, {}, p);
        // Dragging from column 2 to column 5 stretches the note over steps 2 to 5, a length of 4,
        // and the long wait still does not select it.
        QTest::mouseMove(b.tab->grid(), b.tab->grid()->cellRect(5, 3).center());
        QTest::qWait(SeqGrid::HOLD_MS + 150);
        QTest::mouseRelease(b.tab->grid(), Qt::LeftButton, {}, b.tab->grid()->cellRect(5, 3).center());
        QCOMPARE(b.tab->grid()->selected(), -1);
        QCOMPARE(b.doc().tracks[1].pats[0].notes[0].l, 4);
    }

    void fmLabSoundIsATrackSound() {
        Bench b;
        auto* sound = qobject_cast<QComboBox*>(b.tab->trackControl(1, "sound"));
        QVERIFY(sound);
        // The sound picker stores "fml" as the item data for the FM Lab sound.
        const int at = sound->findData("fml");
        QVERIFY(at >= 0);
        QCOMPARE(sound->itemText(at), tx("FM Lab sound"));
        sound->setCurrentIndex(at);
        emit sound->activated(at);
        QCOMPARE(b.doc().tracks[1].src, std::string("fml"));
        // Sounds this build cannot play are not offered.
        for (int i = 0; i < sound->count(); ++i)
            QVERIFY(!sound->itemData(i).toString().startsWith("smp:"));
        b.advance(300);
        QCOMPARE(b.stored().tracks[1].src, std::string("fml"));
    }

    void namedSongsSaveLoadAndLiveInFiles() {
        Bench b;
        b.clickCell(0, 0);
        b.clickCell(4, 2);
        // The tempo is set directly on the document, so the save below must carry 97.
        b.doc().bpm = 97;
        PresetBar* bar = b.tab->saves().bar();
        QVERIFY(bar->isVisible());
        bar->nameField()->setText("Groove");
        bar->pressSave();
        QVERIFY(b.f.lib->has("sqsong", "Groove"));
        QCOMPARE(normalizeSeq(b.f.lib->get("sqsong", "Groove")).tracks[0].pats[0].notes.size(), size_t(2));
        // Just saved: loading asks nothing.
        QVERIFY(!b.tab->saves().dirty());
        // Unsaved notes are asked about before a load replaces them.
        b.tab->tool("Clear")->click();
        b.clickCell(8, 0);
        b.doc().bpm = 140;
        QVERIFY(b.tab->saves().dirty());
        int asked = 0;
        // The ask hook receives a continuation. Calling it with false declines, so the load does
        // not replace the unsaved single note.
        b.tab->saves().ask = [&](std::function<void(bool)> go) {
            ++asked;
            go(false);
        };
        bar->choose("Groove");
        bar->pressLoad();
        QCOMPARE(asked, 1);
        QCOMPARE(b.doc().tracks[0].pats[0].notes.size(), size_t(1));
        // Accepting loads "Groove": its two notes, its tempo in the field, and the store, all
        // without waiting.
        b.tab->saves().ask = [&](std::function<void(bool)> go) {
            ++asked;
            go(true);
        };
        bar->pressLoad();
        QCOMPARE(asked, 2);
        QCOMPARE(b.doc().tracks[0].pats[0].notes.size(), size_t(2));
        QCOMPARE(b.doc().bpm, 97.0);
        QCOMPARE(b.tab->bpmField()->text(), QString("97"));
        QCOMPARE(b.stored().bpm, 97.0); // stored at once
        // Files lists, renames and deletes it; the bar follows.
        FilesSection files(*b.f.shell);
        files.selectKind("sqsong");
        QCOMPARE(files.kind(), std::string("sqsong"));
        QCOMPARE(files.shownNames(), std::vector<std::string>{"Groove"});
        files.rename("Groove", "Backbeat");
        b.settle();
        QVERIFY(b.f.lib->has("sqsong", "Backbeat"));
        // Index 0 of the bar's list is not a song: a found name sits above 0, and the list still
        // has one item once the song is gone.
        QVERIFY(bar->list()->findData("Backbeat") > 0);
        QVERIFY(bar->list()->findData("Groove") < 0);
        files.remove("Backbeat");
        b.settle();
        // Deleting asks through the shell's shared overlay, which answerAsk confirms.
        QVERIFY(answerAsk(*b.f.shell));
        b.settle();
        QVERIFY(!b.f.lib->has("sqsong", "Backbeat"));
        QCOMPARE(bar->list()->count(), 1);
    }

    void delayTimeCatchesUpWithTheTempoOnEverySave() {
        SoundRig rig;
        SeqTab tab(*rig.f.shell);
        SqMixEnv* env = tab.session().ensureSound();
        QVERIFY(env);
        SqDoc& d = tab.session().doc();
        // A newly opened session's delay already matches the tempo-derived time.
        QCOMPARE(env->delayTime(), sqDelaySec(d));
        // A tempo changed outside the tempo field (a load, a generated song) leaves the delay
        // behind until the song is saved.
        d.bpm = 90;
        QVERIFY(std::abs(env->delayTime() - sqDelaySec(d)) > 0.001);
        tab.session().saveNow();
        QCOMPARE(env->delayTime(), sqDelaySec(d));
        // At 90 bpm one beat is 60 / 90 s, and 0.75 of it is 0.5 s.
        QCOMPARE(env->delayTime(), 60.0 / 90 * 0.75);
        // The delayed save after an edit does the same.
        d.bpm = 150;
        d.mix.dtime = "4";
        tab.session().changed();
        // At 150 bpm one beat is 60 / 150 = 0.4 s, which the delay reaches only once the delayed
        // save runs.
        QVERIFY(std::abs(env->delayTime() - 0.4) > 0.001);
        // 60 steps of 5 ms give the 300 ms needed for the delayed save to fire.
        for (int i = 0; i < 60; ++i)
            rig.f.loop.advance(5);
        QCOMPARE(env->delayTime(), 0.4);
    }

    void grabs() {
        for (bool dark : {false, true}) {
            Bench b;
            // Each theme gets a fresh bench, with grabs of the grid and the mixer at both widths.
            Theme::instance().apply(dark ? darkColours() : lightColours());
            b.tab->tool("Random beat")->click();
            b.clickCell(3, 0);
            b.settle();
            const QString tag = dark ? "dark" : "light";
            b.tab->grab().save("/tmp/seq_1400_" + tag + ".png");
            b.tab->resize(360, 900);
            b.settle();
            b.tab->grab().save("/tmp/seq_360_" + tag + ".png");
            b.tab->resize(1400, 900);
            b.tab->setPanel(true);
            b.tab->mixer()->showDetail(1, "auto");
            b.settle();
            b.tab->grab().save("/tmp/seq_mix_1400_" + tag + ".png");
            b.tab->resize(360, 900);
            b.settle();
            b.tab->grab().save("/tmp/seq_mix_360_" + tag + ".png");
            // The whole page, below the fold too.
            if (auto* sa = b.tab->findChild<QScrollArea*>()) {
                QWidget* pg = sa->widget();
                // Captures the bottom 900 pixels of the scrolled page. The max with 0 keeps the
                // rect inside a page shorter than 900.
                pg->grab(QRect(0, std::max(0, pg->height() - 900), pg->width(), 900))
                    .save("/tmp/seq_mix_bottom_360_" + tag + ".png");
            }
            b.tab->setPanel(false);
            b.settle();
            if (auto* sa = b.tab->findChild<QScrollArea*>()) {
                QWidget* pg = sa->widget();
                pg->grab(QRect(0, std::max(0, pg->height() - 900), pg->width(), 900))
                    .save("/tmp/seq_bottom_360_" + tag + ".png");
            }
            // Only the existence of one grab file is checked; the images are saved for a person to
            // look at.
            QVERIFY(QFile::exists("/tmp/seq_mix_360_" + tag + ".png"));
        }
        // Restores the automatic theme for the tests that follow.
        Theme::instance().applyAutomatic();
    }
};

// Registers the test class with the shared registry.
SV_QTEST(SeqTabTest)

} // namespace seq_tab_test

#include "seq_tab.moc"
