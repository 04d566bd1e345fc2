// The Synthesis tab: browser, keyboard and computer keys, patch-bound controls, loads and warnings.
#include "../qtest_registry.hpp"
#include "tab_bench.hpp"

#include "core/audio/level/patch_change.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/presets.hpp"
#include "core/audio/sound.hpp"
#include "gui/instruments/lfo_shape_editor.hpp"
#include "gui/instruments/live_synth.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/number_field.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace synth_tab_test {

// Drives the Synthesis tab through its own accessors and through synthetic key and mouse events,
// then checks the results against a recording synth port and the shell fixture's store and
// library. Bench opens a shown tab on a fresh fixture. Its key helper stamps each event from a
// rising clock, sends it where focus is, and after a release advances the fixture loop past the
// repeat window. Timing rules (load fade-ins, coalesced store writes, auto-repeat windows) are
// tested by moving the loop forward by exact amounts with f.loop.advance, not by waiting. Each
// slot builds its own Bench, except the real-engine test, which wires a ShellFixture, a Sound and
// a LiveSynth itself.
struct Bench : test::TabBench {
    Bench() { open(); }
    // Starts at 1000, and each key sent without an explicit time adds 100 first, so the first
    // default stroke is stamped 1100, the next 1200, and so on.
    quint64 clock = 1000; // event timestamps in ms: every stroke gets its own
    // A key event as the window system sends it. A release takes effect once the repeat window
    // has passed, so the loop is moved on past it (unless settle is false).
    void key(char c, bool down, bool repeat = false, Qt::KeyboardModifiers mods = {}, bool settle = true,
             std::optional<quint64> at = {}) {
        // Handles ';', space and lowercase letters: a letter is an offset from Qt::Key_A, so 'd'
        // gives Key_A + 3, which is Key_D.
        const int k = c == ';' ? Qt::Key_Semicolon : c == ' ' ? Qt::Key_Space : Qt::Key_A + (c - 'a');
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, k, mods, QString(QChar(c)), repeat);
        // With an explicit time, that value is used and clock is left unchanged. Otherwise clock
        // is raised first, so default strokes never share a timestamp.
        e.setTimestamp(at.value_or(clock += 100));
        // Sent to the focused widget so that focus-dependent routing is exercised, such as text
        // fields keeping their letters. The tab gets the event only when nothing has focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : tab.get();
        QApplication::sendEvent(target, &e);
        // Presses never advance the loop, and neither do releases sent with settle false. The
        // auto-repeat test relies on this to send a release and a press at one instant.
        if (!down && settle) f.loop.advance(HeldKeys::REPEAT_WINDOW_MS);
    }
};

class SynthTabTest : public QObject {
    Q_OBJECT
private slots:

    void browserFiltersAndCounts() {
        Bench e;
        auto* tab = e.tab.get();
        // The expected count is every entry of PRESETS() but one, shown as "<n> shown".
        const size_t all = PRESETS().size() - 1;
        QCOMPARE(tab->countText(), QString::fromStdString(std::to_string(all) + " shown"));
        QCOMPARE(tab->shownGroups().front(), std::string("Bass"));
        // Categories: All, Mine, then the preset categories in order.
        QVERIFY(tab->categoryButton("All")->isChecked());
        QVERIFY(tab->categoryButton("Mine"));
        tab->categoryButton("FM4")->click();
        // With only FM4 selected, six patches are listed, all in one group.
        QCOMPARE(tab->countText(), QString("6 shown"));
        QCOMPARE(tab->shownGroups(), std::vector<std::string>{"FM4"});
        tab->categoryButton("Mine")->click();
        // Mine lists library patches, and the fresh fixture's library has none, so the empty text
        // shows.
        QCOMPARE(tab->emptyText(), QString("No patches match."));
        // A library patch shows under Mine.
        e.f.lib->save("synth", "My pad", toJson(INIT_PATCH));
        // The library save alone updates the list: no category click comes between the save and
        // the check.
        QCOMPARE(tab->shownNames(), std::vector<std::string>{"My pad"});
        tab->categoryButton("All")->click();
        // The search ignores surrounding spaces and letter case: "  SUPER " matches both supersaw
        // presets.
        tab->searchField()->setText("  SUPER ");
        QCOMPARE(tab->shownNames(), (std::vector<std::string>{"Supersaw", "OTT supersaw"}));
        tab->searchField()->setText("");
        tab->favouritesButton()->click();
        // With no favourites stored, the favourites filter shows its empty text. The second click
        // turns the filter off again.
        QCOMPARE(tab->emptyText(), QString::fromUtf8("No favourites here yet. Tap \u2606 next to a patch."));
        tab->favouritesButton()->click();
        tab->star("Pluck")->click();
        QApplication::processEvents();
        QCOMPARE(tab->star("Pluck")->text(), QString::fromUtf8("\u2605"));
        // Favourites persist as a JSON object under "patchFavs", keyed by patch name with value 1.
        QCOMPARE(e.f.store->get("patchFavs"), Json::parse(R"({"Pluck":1})"));
        tab->favouritesButton()->click();
        // The filter now shows only the starred patch, and the count follows it.
        QCOMPARE(tab->shownNames(), std::vector<std::string>{"Pluck"});
        QCOMPARE(tab->countText(), QString("1 shown"));
    }

    void chipLoadsPatchAndStoresIt() {
        Bench e;
        // Cleared so that index 0 is the first synth call made by the chip's load.
        e.synth.calls.clear();
        e.tab->chip("Supersaw")->click();
        QCOMPARE(e.tab->controller().name(), std::string("Supersaw"));
        QCOMPARE(e.tab->patchNameLabel()->text(), QString("Supersaw"));
        QCOMPARE(e.f.store->get("patchName"), Json("Supersaw"));
        // What is stored under "patch" reads back through fromJson as exactly the preset, and the
        // synth holds the same patch.
        QCOMPARE(fromJson(e.f.store->get("patch")), *PRESETS().find("Supersaw"));
        QCOMPARE(e.synth.patch, *PRESETS().find("Supersaw"));
        // The old patch is flushed first; the synth takes the patch before all voices go off.
        QCOMPARE(e.synth.calls.at(0), std::string("flush"));
        QCOMPARE(e.synth.calls.at(1), std::string("setPatch"));
        // allOff is only required to appear somewhere in the calls, not at a fixed position.
        QVERIFY(std::find(e.synth.calls.begin(), e.synth.calls.end(), "allOff") != e.synth.calls.end());
        // Supersaw has two oscillators on: both get a module.
        const auto titles = e.tab->moduleTitles();
        QVERIFY(std::find(titles.begin(), titles.end(), "OSC 2") != titles.end());
        // Modules are built only for oscillators that are on, so OSC 2 appears and OSC 3 does not.
        QVERIFY(std::find(titles.begin(), titles.end(), "OSC 3") == titles.end());
    }

    // The old patch's tails are flushed before the new patch arrives; fresh effects and the
    // fade-in follow 25 ms later, once per burst of loads.
    void loadFlushesFirstAndFadesInLater() {
        // Worked timing: the first load is at t, the second at t+10. At t+34 (24 ms after the
        // second load) there is no fade yet. At t+35 there is exactly one, so the 25 ms wait
        // restarts with each load. The further 100 ms shows that the first load never adds a
        // second fade.
        Bench e;
        e.synth.calls.clear();
        e.tab->loadPatch(*PRESETS().find("Pluck"), "Pluck");
        QCOMPARE(e.synth.calls.at(0), std::string("flush"));
        QCOMPARE(e.synth.calls.at(1), std::string("setPatch"));
        auto fades = [&] { return static_cast<int>(std::count(e.synth.calls.begin(), e.synth.calls.end(), "fadeIn")); };
        QCOMPARE(fades(), 0);
        e.f.loop.advance(10);
        e.tab->loadPatch(*PRESETS().find("Supersaw"), "Supersaw");
        e.f.loop.advance(24);
        QCOMPARE(fades(), 0);
        e.f.loop.advance(1);
        QCOMPARE(fades(), 1);
        QCOMPARE(e.synth.calls.back(), std::string("fadeIn"));
        e.f.loop.advance(100);
        QCOMPARE(fades(), 1);
    }

    void moduleColumnOrder() {
        Bench e;
        const auto t = e.tab->moduleTitles();
        const std::vector<QString> want{"Oscillators", "OSC 1", QString::fromUtf8("Mixer \u00b7 FM \u00b7 glide"),
                                        "Filter", "Filter 2", "Filter envelope", "Amp envelope", "Mod envelope",
                                        "LFO 1", "LFO 2", "Step LFO", "MSEG envelope", "Sample & hold", "Voicing",
                                        "Mod matrix"};
        // The Init patch has one oscillator on, so only OSC 1 sits between "Oscillators" and the
        // mixer.
        QCOMPARE(t, want);
        QVERIFY(e.tab->fxSlot());
        // The effects and level slots are reached through their own accessors and are not among
        // the titled modules.
        QVERIFY(e.tab->levelSlot());
    }

    void slidersCarryTheirBindingAndEditThePatch() {
        Bench e;
        auto& c = e.tab->ctls();
        // Controls are looked up by patch path. The slider carries its range, scale, label and
        // path as Qt properties.
        QSlider* cut = c.slider("filter.cutoff");
        QVERIFY(cut);
        QCOMPARE(cut->property("path").toString(), QString("filter.cutoff"));
        QCOMPARE(cut->property("min").toDouble(), 30.0);
        QCOMPARE(cut->property("max").toDouble(), 18000.0);
        QCOMPARE(cut->property("log").toBool(), true);
        QCOMPARE(cut->property("label").toString(), QString("Cutoff"));
        // A log slider works in integer positions 0..1000. Init's cutoff of 2400 sits at
        // logSliderPos(2400, 30, 18000).
        QCOMPARE(cut->maximum(), 1000);
        QCOMPARE(cut->value(), logSliderPos(2400, 30, 18000));
        e.synth.calls.clear();
        // The top position maps to the range's maximum of 18000 Hz, and the read-out switches to
        // kHz.
        cut->setValue(1000);
        QCOMPARE(e.tab->controller().patch().filter.cutoff, 18000.0);
        QCOMPARE(c.readOut("filter.cutoff")->text(), QString("18.0 kHz"));
        // One slider move makes exactly one synth call, a live update, with no reload or flush.
        QCOMPARE(e.synth.calls, std::vector<std::string>{"liveUpdate"});
        cut->setValue(0);
        // Position 0 maps to the minimum of 30 Hz.
        QCOMPARE(c.readOut("filter.cutoff")->text(), QString("30 Hz"));
        // Linear sliders move in their step; whole-number steps give whole numbers.
        QVERIFY(c.setFromUser("osc.0.detune", 7.4));
        // Whole-number steps round the value: 7.4 is stored as 7.0 and read out with a sign, "+7
        // ct".
        QCOMPARE(e.tab->controller().patch().osc[0].detune, 7.0);
        QCOMPARE(c.readOut("osc.0.detune")->text(), QString("+7 ct"));
        QVERIFY(c.setFromUser("aenv.a", 0.0123));
        // Attack snaps to its step: 0.0123 is stored as 0.012 and read out in milliseconds as "12
        // ms".
        QCOMPARE(e.tab->controller().patch().aenv.a, 0.012);
        QCOMPARE(c.readOut("aenv.a")->text(), QString("12 ms"));
        QVERIFY(c.setFromUser("filter.env", -0.5));
        QCOMPARE(c.readOut("filter.env")->text(), QString("-3.0 oct"));
        // The store follows after the quiet period.
        e.f.loop.advance(PatchController::STORE_COALESCE_MS);
        QCOMPARE(fromJson(e.f.store->get("patch")).aenv.a, 0.012);
        // refreshCtls re-reads the patch.
        e.tab->controller().edit().glide = 0.25;
        c.refreshCtls();
        QCOMPARE(c.readOut("glide")->text(), QString("250 ms"));
    }

    void structuralEditsRebuildTheColumn() {
        Bench e;
        auto filterTypes = e.tab->module("Filter")->findChildren<QPushButton*>();
        QPushButton* comb = nullptr;
        for (auto* b : filterTypes)
            if (english(b) == "Comb") comb = b;
        QVERIFY(comb);
        comb->click();
        // The rebuilt controls are checked only after pending events have run.
        QApplication::processEvents();
        QCOMPARE(e.tab->controller().patch().filter.type, std::string("comb"));
        QCOMPARE(e.tab->ctls().slider("filter.cutoff")->property("label").toString(), QString("Comb pitch"));
        QCOMPARE(e.tab->ctls().slider("filter.res")->property("label").toString(), QString("Feedback"));
        // The comb filter relabels cutoff and resonance and drops the slope slider altogether.
        QVERIFY(!e.tab->ctls().slider("filter.slope"));
    }

    void drawnLfoPaintsOnReleaseAndStartsFromShapes() {
        Bench e;
        auto button = [&](const char* text) -> QPushButton* {
            for (auto* b : e.tab->module("LFO 1")->findChildren<QPushButton*>())
                if (english(b) == text) return b;
            return nullptr;
        };
        // The shape editor exists only once the wave is "custom", which the Draw button sets.
        QVERIFY(!e.tab->module("LFO 1")->findChild<LfoShapeEditor*>());
        button("Draw")->click();
        QApplication::processEvents();
        QCOMPARE(e.tab->controller().patch().lfo1.wave, std::string("custom"));
        auto* editor = e.tab->module("LFO 1")->findChild<LfoShapeEditor*>();
        QVERIFY(editor);
        QCOMPARE(editor->accessibleName(), QString("LFO 1 shape: drag to draw"));
        const LfoShape before = e.tab->controller().patch().lfo1.shape;
        // A drag from the top left to the bottom right: a straight line from +1 to −1. Sent to the
        // editor itself, which may be scrolled out of the window.
        const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton b, Qt::MouseButtons held) {
            // The global position is derived from the editor's own mapping, so the event is
            // consistent even when the editor sits outside the visible viewport.
            QMouseEvent ev(type, at, editor->mapToGlobal(at), b, held, {});
            QApplication::sendEvent(editor, &ev);
        };
        // Bottom right: the last column at x = width - 1, with y at the full height.
        const QPointF end(editor->width() - 1, editor->height());
        mouse(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        // Moves during a drag leave the patch alone. The shape is written only on release.
        QCOMPARE(e.tab->controller().patch().lfo1.shape, before); // not before the release
        mouse(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
        const LfoShape& drawn = e.tab->controller().patch().lfo1.shape;
        QCOMPARE(drawn[0], 1.0);
        QCOMPARE(drawn[31], -1.0);
        // The first point is +1 and the last (index 31) is -1, and the points fall strictly across
        // the middle, which is how a straight line from top left to bottom right is checked.
        QVERIFY(drawn[8] > drawn[9] && drawn[9] > drawn[10]);
        QCOMPARE(e.synth.patch.lfo1.shape, drawn); // held notes follow
        button("Saw up")->click();
        Rng rng;
        // Choosing a named shape replaces the drawn one in both the patch and the open editor.
        QCOMPARE(e.tab->controller().patch().lfo1.shape, *lfoShape("Saw up", rng));
        QCOMPARE(editor->shape(), *lfoShape("Saw up", rng));
    }

    void stateSurvivesARestart() {
        Bench e;
        e.tab->chip("Supersaw")->click();
        e.tab->ctls().setFromUser("filter.cutoff", 900); // the write is still coalescing
        e.tab->setOctave(60);
        e.tab->setHold(true);
        const Patch edited = e.tab->controller().patch();
        // The tab is destroyed while the cutoff write is still coalescing. The new tab on the same
        // shell sees the edit, so the pending write reaches the store by then.
        e.tab.reset();
        SynthTab again(*e.f.shell, &e.synth);
        QCOMPARE(again.controller().patch(), edited);
        QCOMPARE(again.patchNameLabel()->text(), QString("Supersaw"));
        QCOMPARE(again.keyboardStart(), 60);
        QCOMPARE(again.holdButton()->isChecked(), true);
        // 900 Hz is not exactly on the log slider's grid, so the test allows a tolerance of 5 Hz.
        QVERIFY(std::abs(again.controller().patch().filter.cutoff - 900) < 5); // on the log slider's grid
    }

    void heavyPatchWarning() {
        Bench e;
        QVERIFY(e.tab->warningText().isEmpty());
        // The heading counts oscillators that are on out of 8, and sound sources per voice.
        QCOMPARE(e.tab->oscHeadingText(), QString::fromUtf8("1 of 8 on \u00b7 1 sound sources per voice"));
        // Init: one saw (1) and a low-pass (0.8) on top of the voice's 1.
        QCOMPARE(e.tab->loadText(),
                 QString::fromUtf8("0 voices · ≈0% (estimate) · this patch ≈ 3 units per note"));
        e.tab->ctls().setFromUser("osc.0.uni", 6); // 6 x 12 voices = 72
        // Raising unison raises the per-note estimate from 3 to 8 units, and the warning appears.
        QVERIFY(e.tab->loadText().endsWith(QString::fromUtf8("this patch ≈ 8 units per note")));
        QCOMPARE(e.tab->warningText(),
                 QString::fromUtf8("Heavy patch: 6 sources \u00d7 12 voices. Older laptops, tablets and phones may "
                                   "crackle; lower unison or the voice count if so."));
        e.tab->ctls().setFromUser("voice.count", 10);
        // With 6 sources, 12 voices triggers the warning and 10 voices clears it.
        QVERIFY(e.tab->warningText().isEmpty());
    }

    void keyboardOctaveLimitsAndStore() {
        Bench e;
        auto* t = e.tab.get();
        // The keyboard starts at note 48, shown as C3.
        QCOMPARE(t->keyboardStart(), 48);
        QCOMPARE(t->octaveText(), QString("C3"));
        for (int i = 0; i < 5; ++i) t->octaveDown()->click();
        // Octave down stops at 24 (48 to 36 to 24). The last three clicks do nothing, and the
        // button is disabled at the limit.
        QCOMPARE(t->keyboardStart(), 24);
        QVERIFY(!t->octaveDown()->isEnabled());
        QCOMPARE(t->octaveText(), QString("C1"));
        for (int i = 0; i < 8; ++i) e.key('x', true), e.key('x', false);
        // 'x' moves up one octave per stroke, from 24 to 84 in five steps. The remaining three
        // strokes do nothing at the top limit.
        QCOMPARE(t->keyboardStart(), 84);
        QVERIFY(!t->octaveUp()->isEnabled());
        // The octave persists under "syOct", and the keyboard widget follows it.
        QCOMPARE(e.f.store->get("syOct"), Json(84));
        QCOMPARE(t->keyboard()->start(), 84);
    }

    void computerKeysPlayAndRelease() {
        Bench e;
        e.synth.calls.clear();
        e.key('a', true);
        e.key('a', true, true); // auto-repeat plays nothing
        e.key('k', true);
        e.key(';', true);
        // At start 48, 'a' plays 48, 'k' plays 60 and ';' plays 64. The repeat press adds no note.
        QCOMPARE(e.synth.sounding(), (std::set<int>{48, 60, 64}));
        // The first call is a note-on for 48 at velocity 0.8.
        QCOMPARE(e.synth.calls.front(), std::string("on 48 0.8"));
        e.key('a', false);
        e.key('k', false);
        e.key(';', false);
        // Each release is settled by the Bench, so all three notes are off.
        QVERIFY(e.synth.sounding().empty());
        // Modifier chords and text fields keep their keys.
        e.key('a', true, false, Qt::ControlModifier);
        QVERIFY(e.synth.sounding().empty());
        e.tab->searchField()->setFocus();
        e.key('a', true);
        QVERIFY(e.synth.sounding().empty());
        // With the search field focused, the letter is typed into it and plays nothing.
        QCOMPARE(e.tab->searchField()->text(), QString("a"));
    }

    // Holding a key: however the system reports its auto-repeat (flagged presses, unflagged
    // presses, or release-press pairs sharing one timestamp), the note starts once and ends once.
    void heldKeyAutoRepeatNeverRetriggers() {
        // Twenty rounds 40 ms apart rotate through the three ways systems report a held key,
        // chosen by i % 3. The loop is advanced 40 ms per round so that each release's window is
        // checked as it runs.
        Bench e;
        e.synth.calls.clear();
        e.key('a', true);
        for (int i = 0; i < 20; ++i) {
            const quint64 t = e.clock += 40;
            if (i % 3 == 0) {
                e.key('a', true, true, {}, true, t); // flagged by the system
            } else if (i % 3 == 1) {
                e.key('a', true, false, {}, true, t); // a press while down, not flagged
            } else {
                // Settle is false so the loop does not jump past the repeat window: the press at
                // the same timestamp must cancel the release.
                e.key('a', false, false, {}, false, t); // X11: release and press at one instant
                e.key('a', true, false, {}, false, t);
            }
            e.f.loop.advance(40);
        }
        const auto count = [&](const char* prefix) {
            return std::count_if(e.synth.calls.begin(), e.synth.calls.end(),
                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        };
        // Exactly one note-on and no note-off across every repeat style.
        QCOMPARE(count("on "), 1);
        QCOMPARE(count("off "), 0);
        QCOMPARE(e.synth.sounding(), (std::set<int>{48}));
        // The real release ends it after the repeat window; a quick new stroke plays again.
        e.key('a', false, false, {}, false);
        // A real release takes effect only after the repeat window, so the note still sounds until
        // the loop is advanced.
        QCOMPARE(e.synth.sounding(), (std::set<int>{48}));
        e.f.loop.advance(HeldKeys::REPEAT_WINDOW_MS);
        QVERIFY(e.synth.sounding().empty());
        e.key('a', true);
        e.key('a', false, false, {}, false);
        e.key('a', true); // struck again within the window: the first stroke ends, a new one starts
        QCOMPARE(count("on 48"), 3);
        QCOMPARE(e.synth.sounding(), (std::set<int>{48}));
        e.key('a', false);
        QVERIFY(e.synth.sounding().empty());
        // Repeats of the octave and Hold keys act once.
        e.key('x', true);
        e.key('x', true, true);
        e.key('x', true);
        e.key('x', false);
        // The flagged repeat and the unflagged second press of 'x' count as one stroke, so the
        // octave rises once, from 48 to 60.
        QCOMPARE(e.tab->keyboardStart(), 60);
    }

    // Keys play whenever no text field has focus: after a drop-down closes with Esc (focus stays
    // on the closed box), with a slider focused; never while a number or text field has focus.
    void computerKeysPlayAfterAPopupCloses() {
        Bench e;
        // Parented to the tab, so the tab owns and deletes it.
        auto* box = new QComboBox(e.tab.get());
        box->addItems({"Keys", "Bass"});
        box->show();
        box->setFocus();
        box->showPopup();
        // QTRY_VERIFY waits for the popup to show, and again to hide after Esc.
        QTRY_VERIFY(box->view()->isVisible());
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QTRY_VERIFY(!box->view()->isVisible());
        QCOMPARE(QApplication::focusWidget(), box);
        e.key('a', true);
        QCOMPARE(e.synth.sounding(), (std::set<int>{48}));
        e.key('a', false);
        // The key plays a note and does not change the combo box's selection.
        QCOMPARE(box->currentIndex(), 0); // the letter did not pick an item either
        auto* slider = e.tab->findChild<QSlider*>();
        QVERIFY(slider);
        slider->setFocus();
        e.key('d', true);
        // A focused slider does not keep letters: 'd' plays 52.
        QCOMPARE(e.synth.sounding(), (std::set<int>{52}));
        e.key('d', false);
        auto* number = new NumberField({0, 10}, 5, e.tab.get());
        number->show();
        number->setFocus();
        e.key('a', true);
        // A focused NumberField keeps the keys, so nothing sounds.
        QVERIFY(e.synth.sounding().empty());
    }

    // At the narrowest window every browser row keeps the height its chips need (no heading runs
    // into a row), "Patch level" reads in full beside its slider, and Save stays in view with a
    // saved patch listed. At the widest the keyboard is in view without scrolling.
    void narrowWindowKeepsRowsWhole() {
        Bench e;
        // A long library name makes the Mine row wide, to test wrapping at 360 px.
        e.f.lib->save("synth", "My rather long patch name", Json::object());
        e.tab->resize(360, 480);
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        auto* scroll = e.tab->findChild<QScrollArea*>();
        QWidget* page = scroll->widget();
        // The page matches the viewport width, so nothing scrolls sideways.
        QCOMPARE(page->width(), scroll->viewport()->width());
        auto inPage = [page](QWidget* w) { return QRect(w->mapTo(page, QPoint()), w->size()); };

        QVERIFY(!e.tab->shownNames().empty());
        QPushButton* first = e.tab->chip(e.tab->shownNames().front());
        QVERIFY(first);
        // The row host is found three parents up from a chip, so this depends on the browser's
        // widget nesting.
        QWidget* host = first->parentWidget()->parentWidget()->parentWidget();
        QList<QWidget*> rows;
        for (int i = 0; i < host->layout()->count(); ++i)
            if (QWidget* w = host->layout()->itemAt(i)->widget(); w && w->isVisible()) rows << w;
        QVERIFY(rows.size() > 4);
        for (int i = 0; i + 1 < rows.size(); ++i)
            QVERIFY2(rows[i]->geometry().bottom() < rows[i + 1]->geometry().top(), qPrintable(QString::number(i)));
        // Chips are found by the object name "svChip". Each must lie fully inside its box, two
        // parents up, and inside the page.
        const auto chips = host->findChildren<QPushButton*>("svChip");
        QVERIFY(chips.size() > 10);
        for (QPushButton* c : chips) {
            QWidget* box = c->parentWidget()->parentWidget();
            QVERIFY2(box->rect().contains(QRect(c->mapTo(box, QPoint()), c->size())), qPrintable(c->text()));
            QVERIFY2(page->rect().contains(inPage(c)), qPrintable(c->text()));
        }

        auto* level = e.tab->findChild<QWidget*>("svPatchLevel");
        QVERIFY(level);
        QLabel* caption = nullptr;
        for (auto* l : level->findChildren<QLabel*>())
            if (english(l) == "Patch level") caption = l;
        QVERIFY(caption);
        // The caption is at least as wide as its size hint, so its text is not cut.
        QVERIFY(caption->width() >= caption->sizeHint().width());
        auto* slider = level->findChild<QSlider*>("svPatchLevelSlider");
        auto* readout = level->findChild<QLabel*>("svPatchLevelValue");
        QVERIFY(slider && readout);
        // The slider and its value label must not overlap, and the value must be fully readable
        // and inside the page.
        QVERIFY(!slider->geometry().intersects(readout->geometry()));
        QVERIFY(readout->width() >= readout->sizeHint().width());
        QVERIFY(page->rect().contains(inPage(readout)));

        auto* bar = e.tab->findChild<PresetBar*>();
        QVERIFY(bar);
        QVERIFY(bar->saveButton()->isVisible());
        QVERIFY(page->rect().contains(inPage(bar->saveButton())));
        QVERIFY(!inPage(bar->saveButton()).intersects(inPage(bar->nameField())));
        // Save must be visible, inside the page, and clear of both the name field and the list.
        QVERIFY(!inPage(bar->saveButton()).intersects(inPage(bar->list())));

        e.tab->resize(1400, 900);
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        const QRect kb(e.tab->keyboard()->mapTo(e.tab.get(), QPoint()), e.tab->keyboard()->size());
        // At 1400 x 900 the whole keyboard rectangle lies within the tab.
        QVERIFY(e.tab->rect().contains(kb));
    }

    void octaveMovedUnderAHeldKey() {
        Bench e;
        e.key('a', true);  // C3
        e.key('x', true);  // the keyboard moves up: held notes are released first
        // Moving the octave releases held notes right away, without waiting for key releases.
        QVERIFY(e.synth.sounding().empty());
        e.key('a', false);
        e.key('a', true);  // C4 now
        e.key('z', true);  // back down
        e.key('a', false); // C4 released by pitch class
        // The 'x' and 'z' keys are never released here. Only the note sounding is checked.
        QVERIFY(e.synth.sounding().empty());
    }

    void holdLatchesAndSpaceReleases() {
        Bench e;
        auto* t = e.tab.get();
        e.key('q', true);
        e.key('q', false);
        // 'q' toggles Hold. After the release, the button's english() text reads "Hold: on".
        QCOMPARE(english(t->holdButton()), QString("Hold: on"));
        QCOMPARE(t->holdText(), QString("Hold is on: click keys to latch them."));
        e.key('d', true), e.key('d', false);
        e.key('a', true), e.key('a', false);
        // Notes latch on key strokes while Hold is on: 'd' gives 48 + 4 = 52, and 'a' gives 48.
        QCOMPARE(t->latched(), (std::set<int>{48, 52}));
        QCOMPARE(t->holdText(), QString("Holding C3 E3"));
        QCOMPARE(e.synth.sounding(), (std::set<int>{48, 52}));
        // A load restarts latched notes on the new patch.
        e.synth.calls.clear();
        t->chip("Pluck")->click();
        // A load keeps the latched set and sounds it again on the new patch.
        QCOMPARE(e.synth.sounding(), (std::set<int>{48, 52}));
        e.key(' ', true);
        QVERIFY(t->latched().empty());
        QVERIFY(e.synth.sounding().empty());
        // Space clears latched notes but leaves Hold on, and the stored "hold" flag stays true.
        QCOMPARE(e.f.store->get("hold"), Json(true));
        e.key('q', true);
        // Hold toggles on the press: pressing 'q' alone turns it off and clears the text.
        QCOMPARE(t->holdText(), QString());
    }

    void initPatchAndEngineLine() {
        Bench e;
        QCOMPARE(e.tab->engineText(), QString("Engine: starts when you play the first note."));
        e.tab->chip("Supersaw")->click();
        QPushButton* init = nullptr;
        for (auto* b : e.tab->findChildren<QPushButton*>())
            if (english(b) == "Init patch") init = b;
        QVERIFY(init);
        init->click();
        // Init patch restores INIT_PATCH and stores the name "Init".
        QCOMPARE(e.tab->controller().patch(), INIT_PATCH);
        QCOMPARE(e.f.store->get("patchName"), Json("Init"));
        // Emitting the keyboard's noteDown signal directly counts as playing the first note for
        // the engine line.
        emit e.tab->keyboard()->noteDown(60);
        QCOMPARE(e.tab->engineText(), QString("Engine: built-in sound engine active (VA, ladder, smooth wavetables)."));
    }

    void liveSynthPlaysThroughTheEngine() {
        test::ShellFixture f;
        SoundSettings ss;
        // Runs the real engine without an audio device.
        ss.forceNullDevice = true;
        Sound sound(f.loop, ss);
        LiveSynth live(sound, *f.store, *f.lib);
        SynthTab tab(*f.shell, &live);
        // The engine starts lazily: it is not ready before the first note.
        QVERIFY(!live.ready());
        QCOMPARE(tab.engineText(), QString("Engine: starts when you play the first note."));
        emit tab.keyboard()->noteDown(60);
        QVERIFY(live.ready());
        QCOMPARE(live.synth().activeVoices(), 1);
        QCOMPARE(tab.engineText(), QString("Engine: built-in sound engine active (VA, ladder, smooth wavetables)."));
        // The load line is refreshed on request here and reports the one active voice.
        tab.refreshLoad();
        QVERIFY2(tab.loadText().startsWith(QString::fromUtf8("1 voices · ")), qPrintable(tab.loadText()));
        // Held notes follow an edit; Stop all silences.
        tab.ctls().setFromUser("filter.cutoff", 500);
        // Compared with the controller's value, not 500, since the slider grid may shift the
        // stored cutoff.
        QCOMPARE(live.synth().patch().filter.cutoff, tab.controller().patch().filter.cutoff);
        live.play(64, sound.now(), 0.2, 0.8, "f:Supersaw");
        live.stopAll();
        QCOMPARE(live.synth().activeVoices(), 0);
        // Stop all leaves release tails; a load cuts them too.
        QVERIFY(!live.synth().voices().empty());
        tab.loadPatch(*PRESETS().find("Pluck"), "Pluck");
        // Loading a patch empties the voice list.
        QVERIFY(live.synth().voices().empty());
        f.loop.advance(FX_RESET_AFTER_MS);
        emit tab.keyboard()->noteUp(60);
    }

    void grabs() {
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        // Pictures are taken only when SV_GRAB_DIR names an output directory.
        if (dir.isEmpty()) QSKIP("SV_GRAB_DIR not set");
        for (const char* scheme : {"light", "dark"}) {
            // The scheme is set through the environment before the Bench is built, so the new tab
            // starts in that scheme.
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench e;
            e.tab->chip("Acid 303 (ladder)")->click();
            for (const auto& [w, h] : {std::pair{1400, 900}, std::pair{360, 480}}) {
                e.tab->resize(w, h);
                // Modules are rebuilt after each resize, before the picture is taken.
                e.tab->buildMods();
                for (int i = 0; i < 3; ++i) QApplication::processEvents();
                const QString name = QString("%1/synth_%2x%3_%4").arg(QString(dir)).arg(w).arg(h).arg(scheme);
                // Files are named synth_<w>x<h>_<scheme>.png inside the grab directory.
                e.tab->grab().save(name + ".png");
                // The whole scrolling page too, to look at every panel.
                if (auto* scroll = e.tab->findChild<QScrollArea*>()) scroll->widget()->grab().save(name + "_page.png");
            }
            // A patch with a drawn LFO cycle.
            e.tab->chip("Drawn LFO wobble")->click();
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            e.tab->module("LFO 1")->grab().save(QString("%1/synth_lfo_draw_%2.png").arg(QString(dir)).arg(scheme));
        }
    }
};

// Registers the test class with the project's QtTest runner.
SV_QTEST(SynthTabTest)

} // namespace synth_tab_test

#include "synth_tab.moc"
