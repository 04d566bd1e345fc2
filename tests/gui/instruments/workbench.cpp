// The Synthesis tab's Workbench and Macros panels: undo and its keys, compare, mutate, morph,
// patch codes through the clipboard, macro assignment; pictures at 1400 x 900 and 360 px wide.
#include "../qtest_registry.hpp"
#include "tab_bench.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/instruments/presets.hpp"
#include "core/instruments/workbench/patch_code.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/workbench_panels.hpp"
#include "gui/widgets/theme.hpp"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace workbench_test {

// Tests the Synthesis tab's Workbench and Macros panels: undo and redo through buttons and Ctrl+Z
// and Ctrl+Shift+Z, A/B compare slots, mutate, morph toward a chosen preset, patch codes through
// the clipboard, and macro assignment by editing a control. Bench adds accessors for the two
// panels to TabBench, along with a helper that sends a Z press and release with given modifiers
// and one that picks a morph target as a user would. Edits go through the tab's patch controls.
// History steps count only once PatchHistory::QUIET_MS has passed on the fixture loop. The grabs
// test writes pictures to /tmp in light and dark colours.
struct Bench : test::TabBench {
    Bench() { open(); }
    WorkbenchPanel& wb() { return *tab->workbenchPanel(); }
    MacrosPanel& macros() { return *tab->macrosPanel(); }
    void keys(Qt::KeyboardModifiers mods) {
        // An undo rebuilds the panels, so the focus is looked up again for the release.
        const auto target = [this]() -> QWidget* {
            return QApplication::focusWidget() ? QApplication::focusWidget() : tab.get();
        };
        // Unlike the Synthesis tab's key helper, these events carry no timestamp and do not
        // advance the loop.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Z, mods, QStringLiteral("z"));
        QApplication::sendEvent(target(), &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Z, mods, QStringLiteral("z"));
        QApplication::sendEvent(target(), &up);
    }
    void chooseTarget(const QString& name) {
        QComboBox* box = wb().morphTargets();
        // Targets are looked up by item data, not by displayed text.
        const int i = box->findData(name);
        // On failure, QVERIFY returns only from this helper, and the calling test goes on.
        QVERIFY(i >= 0);
        box->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so it
        // is emitted by hand to take the user's path.
        emit box->activated(i);
    }
};

// Resizes the whole tab to the given width at a height of 900, runs pending events twice, then
// saves only the chosen part as /tmp/<name>.png.
void grabAt(QWidget* tab, QWidget* part, int width, const QString& name) {
    tab->resize(width, 900);
    QApplication::processEvents();
    QApplication::processEvents();
    part->grab().save(QStringLiteral("/tmp/%1.png").arg(name));
}

class WorkbenchTest : public QObject {
    Q_OBJECT
  private slots:
    void undoRedoAfterADragAndTheKeys() {
        Bench b;
        QVERIFY(!b.wb().undoButton()->isEnabled());
        QCOMPARE(b.wb().historyStatus()->text(), QString());
        // Three cutoff edits within the quiet period form one history step, so after QUIET_MS the
        // status reads "step 2 of 2": the start plus the coalesced drag.
        for (double c : {2000.0, 1500.0, 800.0})
            QVERIFY(b.tab->ctls().setFromUser("filter.cutoff", c));
        b.f.loop.advance(PatchHistory::QUIET_MS);
        b.wb().refresh();
        QCOMPARE(b.wb().historyStatus()->text(), QString("step 2 of 2"));
        QVERIFY(b.wb().undoButton()->isEnabled());
        QVERIFY(!b.wb().redoButton()->isEnabled());
        const double dragged = b.patch().filter.cutoff;
        b.keys(Qt::ControlModifier);
        // Undo returns to Init's cutoff of 2400. Ctrl+Shift+Z then redoes the drag.
        QCOMPARE(b.patch().filter.cutoff, 2400.0);
        QCOMPARE(b.wb().historyStatus()->text(), QString("step 1 of 2"));
        b.keys(Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(b.patch().filter.cutoff, dragged);
        // A text field keeps Ctrl+Z for itself.
        b.wb().codeField()->setFocus();
        QApplication::processEvents();
        b.keys(Qt::ControlModifier);
        // With the code field focused, Ctrl+Z leaves the patch alone.
        QCOMPARE(b.patch().filter.cutoff, dragged);
        // A slider with focus does not.
        b.tab->ctls().slider("filter.res")->setFocus();
        b.keys(Qt::ControlModifier);
        QCOMPARE(b.patch().filter.cutoff, 2400.0);
        // The undone patch also reaches the synth port.
        QCOMPARE(b.synth.patch.filter.cutoff, 2400.0);
    }

    void compareAndCopy() {
        Bench b;
        QVERIFY(b.wb().slotButton('A')->isChecked());
        QVERIFY(b.tab->ctls().setFromUser("filter.res", 8));
        b.wb().slotButton('B')->click();
        QVERIFY(b.wb().slotButton('B')->isChecked());
        // When B is first opened, it shows the edit made in A. Afterwards each slot keeps its own
        // value: 8 in A, 3 in B.
        QCOMPARE(b.patch().filter.res, 8.0);
        QVERIFY(b.tab->ctls().setFromUser("filter.res", 3));
        b.wb().slotButton('A')->click();
        QCOMPARE(b.patch().filter.res, 8.0);
        b.wb().slotButton('B')->click();
        QCOMPARE(b.patch().filter.res, 3.0);
        b.wb().copyOtherButton()->click();
        QCOMPARE(b.wb().compareStatus()->text(), QString("Copied B \u2192 A."));
    }

    void mutateNamesAndSteps() {
        Bench b;
        QVERIFY(b.wb().keepTypes()->isChecked());
        QCOMPARE(b.wb().mutateAmount()->value(), 15);
        b.wb().mutateButton()->click();
        // A mutate is one history step and appends " · mut" plus the amount to the name.
        QCOMPARE(b.tab->controller().name(), std::string("Init \u00b7 mut15"));
        QCOMPARE(b.wb().historyStatus()->text(), QString("step 2 of 2"));
        QCOMPARE(b.patch().filter.cutoff, 2400.0);
        // With "keep types" on (the default), Init's cutoff and sawtooth oscillator stay unchanged
        // after the mutate.
        QCOMPARE(b.patch().osc[0].wave, std::string("sawtooth"));
    }

    void morphReadOutKeepAndReset() {
        Bench b;
        QCOMPARE(b.wb().morphTargets()->currentText(), QString("Other A/B slot"));
        b.wb().morphSlider()->setValue(100);
        // With no other slot filled, the morph has no target and the patch stays INIT_PATCH.
        QCOMPARE(b.wb().morphReadOut()->text(), QString("no target"));
        QCOMPARE(b.patch(), INIT_PATCH);
        b.chooseTarget("Fat bass");
        b.wb().morphSlider()->setValue(100);
        // Slider value 100 reads as 50%, and the morph pulls the cutoff below Init's 2400.
        QCOMPARE(b.wb().morphReadOut()->text(), QString("50%"));
        QVERIFY(b.wb().keepButton()->isEnabled());
        QVERIFY(b.patch().filter.cutoff < 2400);
        b.wb().keepButton()->click();
        QCOMPARE(b.wb().morphReadOut()->text(), QString("kept"));
        // Keep commits the morphed patch, resets the slider to 0 and disables itself.
        QCOMPARE(b.wb().morphSlider()->value(), 0);
        QVERIFY(!b.wb().keepButton()->isEnabled());
        b.wb().morphSlider()->setValue(40);
        b.tab->loadPatch(INIT_PATCH, "Init");
        QCOMPARE(b.wb().morphSlider()->value(), 0);
        QCOMPARE(b.wb().morphReadOut()->text(), QString("0%"));
        // A load resets the morph to 0% but keeps the chosen target.
        QCOMPARE(b.wb().morphTargets()->currentData().toString(), QString("Fat bass"));
    }

    void codesThroughTheClipboardAndRefusals() {
        Bench b;
        b.tab->loadPatch(*PRESETS().find("Supersaw"), "Supersaw");
        b.wb().copyCodeButton()->click();
        const QString code = b.wb().codeField()->text();
        // The code field is filled and fully selected whether or not the clipboard accepted the
        // code. The message says which, and only the "Copied" case checks the clipboard.
        QVERIFY(code.startsWith("CB1z:"));
        QCOMPARE(b.wb().codeField()->selectedText(), code);
        const QString msg = b.wb().codeMessage()->text();
        QVERIFY2(msg == QString("Copied (%1 characters).").arg(code.size()) ||
                     msg ==
                         QString("Code is in the box: select and copy it (%1 characters).").arg(code.size()),
                 qPrintable(msg));
        if (msg.startsWith("Copied")) QCOMPARE(QGuiApplication::clipboard()->text(), code);
        const Patch before = b.patch();
        b.wb().codeField()->setText("  nonsense ");
        b.wb().loadButton()->click();
        QCOMPARE(b.wb().codeMessage()->text(), QString("Not an Sonorvale patch code"));
        // A refused code leaves the patch unchanged.
        QCOMPARE(b.patch(), before);
        b.tab->loadPatch(INIT_PATCH, "Init");
        b.wb().codeField()->setText(code);
        // Return in the code field loads the code, just as the Load button does.
        QTest::keyClick(b.wb().codeField(), Qt::Key_Return);
        QCOMPARE(b.wb().codeMessage()->text(), QString("Loaded Supersaw."));
        QCOMPARE(b.tab->controller().name(), std::string("Supersaw"));
        // Compared in minimal form, since the decoded patch need not match the preset field for
        // field.
        QCOMPARE(minimalPatch(b.patch()), minimalPatch(*PRESETS().find("Supersaw")));
    }

    void macroSliderAndAssignment() {
        Bench b;
        QCOMPARE(b.macros().slider(0)->property("path").toString(), QString("macros.0.val"));
        QCOMPARE(b.macros().slider(0)->property("label").toString(), QString("Macro: Brightness"));
        QCOMPARE(b.macros().chipTexts(0), std::vector<QString>{QString("Cutoff 300 Hz \u2192 9.00 kHz")});
        b.macros().slider(0)->setValue(200);
        // The macro slider's top value, 200, drives its one target to the end of its range, 9000
        // Hz, and reads 100%.
        QCOMPARE(b.patch().filter.cutoff, 9000.0);
        QCOMPARE(b.macros().readOut(0)->text(), QString("100%"));
        b.macros().assignButton(3)->click();
        // While assigning, the button reads "Done" and a hint names the macro.
        QCOMPARE(b.macros().assignButton(3)->text(), QString("Done"));
        QVERIFY(b.macros().assignHint()->text().startsWith(QString("Assigning to \u201cGrit\u201d")));
        QVERIFY(b.tab->ctls().setFromUser("filter.res", 10));
        QApplication::processEvents();
        const auto chips = b.macros().chipTexts(3);
        QCOMPARE(chips.size(), size_t(2));
        QCOMPARE(chips[1], QString("Resonance 1.0 \u2192 10.0"));
        // An edit made while assigning adds a chip from the old value to the new one, and sets the
        // macro to 1.0.
        QCOMPARE(b.patch().macros[3].val, 1.0);
        b.macros().assignButton(3)->click();
        QCOMPARE(b.macros().assignButton(3)->text(), QString("Assign"));
        QVERIFY(b.macros().assignHint()->isHidden());
        b.macros().nameField(2)->setText("");
        emit b.macros().nameField(2)->editingFinished();
        QApplication::processEvents();
        // An empty name falls back to "Macro" plus the slot's number counted from one: slot 2
        // becomes "Macro 3".
        QCOMPARE(b.patch().macros[2].name, std::string("Macro 3"));
    }

    void grabs() {
        for (const char* scheme : {"light", "dark"}) {
            Bench b;
            // The dark theme is applied after the tab is built. applyAutomatic resets it at the
            // end of each scheme.
            if (QString(scheme) == "dark") Theme::instance().apply(darkColours());
            b.wb().copyCodeButton()->click();
            b.macros().assignButton(1)->click();
            QWidget* wbCard = b.tab->workbenchPanel()->parentWidget();
            QWidget* mcCard = b.tab->macrosPanel()->parentWidget();
            for (int width : {1400, 360}) {
                grabAt(b.tab.get(), wbCard, width, QString("workbench_%1_%2").arg(scheme).arg(width));
                grabAt(b.tab.get(), mcCard, width, QString("macros_%1_%2").arg(scheme).arg(width));
                b.tab->grab().save(QString("/tmp/synthtab_%1_%2.png").arg(scheme).arg(width));
            }
            Theme::instance().applyAutomatic();
        }
    }
};

// Registers the test class with the project's QtTest runner.
SV_QTEST(WorkbenchTest)

} // namespace workbench_test

#include "workbench.moc"
