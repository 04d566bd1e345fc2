// The Step LFO, MSEG envelope and Sample & hold panels: drawing, buttons, point editing and sync.
#include "../qtest_registry.hpp"
#include "tab_bench.hpp"

#include "core/instruments/mod_editing.hpp"
#include "gui/instruments/mod_panels.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace mod_panels_test {

// Test bench that stores the tempo under "tmBpm" before open() builds the tab, so the sync
// buttons' tooltips and rates are computed at that tempo (120 bpm unless a test passes another).
struct Bench : test::TabBench {
    explicit Bench(double bpm = 120) {
        f.store->set("tmBpm", bpm);
        open();
    }
    QWidget* module(const char* title) const { return tab->module(QString::fromUtf8(title)); }
    // Matches a button in the named module either by what english() returns for it or by its shown
    // text. Returns nullptr when nothing matches, and some callers click the result without
    // checking.
    QPushButton* button(const char* title, const QString& text) const {
        for (auto* b : module(title)->findChildren<QPushButton*>())
            if (english(b) == text || b->text() == text) return b;
        return nullptr;
    }
    // The steps, mseg and msegInfoText helpers look the widget up again on every call, because a
    // panel rebuild replaces it. That is why the tests fetch e.mseg() again after each settle().
    StepLfoCanvas* steps() const { return module("Step LFO")->findChild<StepLfoCanvas*>(); }
    MsegEditor* mseg() const { return module("MSEG envelope")->findChild<MsegEditor*>(); }
    QString msegInfoText() const { return module("MSEG envelope")->findChild<QLabel*>("svMsegInfo")->text(); }
    // Lets a queued rebuild of the column run.
    void settle() {
        // Three rounds of event processing give the queued rebuild, and any work it posts, time to
        // run before the test reads the widgets.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
};

// Sent straight to the widget, which may be scrolled out of the window.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton b = Qt::LeftButton) {
    // A release reports no buttons held; every other event reports the left button held, whatever
    // b is.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // A move event carries NoButton as its own button, as Qt does for moves, while the held set
    // still says whether a drag is in progress.
    QMouseEvent ev(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : b, held, {});
    QApplication::sendEvent(w, &ev);
}

// Maps point i to widget coordinates through the editor's own canvas: x comes from the point's
// cumulative time in msegTimes, and y from its value. i is not range-checked, so callers must pass
// an existing index.
QPointF pointAt(const MsegEditor* e, int i) {
    const Mseg& m = e->mseg();
    const MsegCanvas c = e->canvas();
    return {c.x(m, msegTimes(m)[static_cast<size_t>(i)]), c.y(m.pts[static_cast<size_t>(i)].v)};
}

class ModPanelsTest : public QObject {
    Q_OBJECT
  private slots:

    void panelsFollowTheLfosWithTheirTexts() {
        Bench e;
        const auto t = e.tab->moduleTitles();
        const auto at = std::find(t.begin(), t.end(), QString("LFO 2"));
        // Checking at + 3 < end first makes sure three titles follow "LFO 2" before they are
        // dereferenced.
        QVERIFY(at != t.end() && at + 3 < t.end());
        QCOMPARE(*(at + 1), QString("Step LFO"));
        QCOMPARE(*(at + 2), QString("MSEG envelope"));
        QCOMPARE(*(at + 3), QString("Sample & hold"));
        struct Case {
            const char* module;
            QString sub;
        } cases[] = {
            {"Step LFO", QString::fromUtf8("draw 16 steps \u00b7 route \u201cStep LFO\u201d in the matrix")},
            {"MSEG envelope", QString::fromUtf8("route \u201cMSEG envelope\u201d in the matrix")},
            {"Sample & hold", QString::fromUtf8("route \u201cSample & hold\u201d in the matrix")},
        };
        for (const auto& c : cases)
            QCOMPARE(e.module(c.module)->findChild<QLabel*>("svModuleSub")->text(), c.sub);
        QCOMPARE(e.steps()->accessibleName(), QString("Step LFO: drag to draw values"));
        QCOMPARE(e.mseg()->accessibleName(), QString("MSEG envelope editor"));
    }

    void drawingStepsEditsThePatchOnRelease() {
        Bench e;
        StepLfoCanvas* c = e.steps();
        QVERIFY(c);
        const Steps before = e.patch().lfo3.steps;
        // bw is the width of one step column, so bw * k + 0.5 bw is the centre of step k. A y of 0
        // (top) draws 1, h (bottom) draws -1, and h/2 draws 0.
        const double w = c->width(), h = c->height(), bw = w / STEP_LFO_STEPS;
        mouse(c, QEvent::MouseButtonPress, {bw * 0.5, 0});
        mouse(c, QEvent::MouseMove, {bw * 3.5, h});
        mouse(c, QEvent::MouseMove, {bw * 5.5, h / 2});
        QCOMPARE(c->steps()[0], 1.0);
        QCOMPARE(c->steps()[3], -1.0);
        QCOMPARE(c->steps()[5], 0.0);           // the centre snaps to zero
        // While the drag is in progress only the canvas holds the drawn values; the patch does not
        // change until the button is released.
        QCOMPARE(e.patch().lfo3.steps, before); // not before the release
        // The update count is taken just before the release, so the +1 below counts only what the
        // release sends.
        const int updates = e.synth.updates;
        mouse(c, QEvent::MouseButtonRelease, {bw * 5.5, h / 2});
        Steps want = before;
        want[0] = 1;
        want[3] = -1;
        want[5] = 0;
        QCOMPARE(e.patch().lfo3.steps, want);
        QCOMPARE(e.synth.patch.lfo3.steps, want); // held notes follow
        QCOMPARE(e.synth.updates, updates + 1);   // one edit for the whole drag
    }

    void stepButtonsAndControls() {
        // A tempo of 100 bpm gives the sync buttons the numbers checked below.
        Bench e(100);
        // A local Rng is passed to stepPattern to build the expected patterns. The test expects
        // Ramp, Square, Gate and Clear to come out the same here as from the panel's own click.
        Rng rng;
        for (const char* name : {"Ramp", "Square", "Gate", "Clear"}) {
            QPushButton* b = e.button("Step LFO", name);
            QVERIFY2(b, name);
            b->click();
            QCOMPARE(e.patch().lfo3.steps, *stepPattern(name, rng));
            QCOMPARE(e.steps()->steps(), e.patch().lfo3.steps);
        }
        e.button("Step LFO", "Random")->click();
        // Random is only required to differ from the cleared pattern, since its exact values are
        // not predictable.
        QVERIFY(e.patch().lfo3.steps != *stepPattern("Clear", rng));
        PatchCtls& ctl = e.tab->ctls();
        QCOMPARE(ctl.readOut("lfo3.rate")->text(), QString("2.00 /s"));
        QCOMPARE(ctl.slider("lfo3.rate")->property("log").toBool(), true);
        QCOMPARE(ctl.readOut("lfo3.smooth")->text(), QString("15%"));
        QVERIFY(ctl.setFromUser("lfo3.len", 8));
        QCOMPARE(e.patch().lfo3.len, 8);
        QCOMPARE(ctl.readOut("lfo3.len")->text(), QString("8 steps"));
        QVERIFY(ctl.setFromUser("lfo3.smooth", 0));
        QCOMPARE(ctl.readOut("lfo3.smooth")->text(), QString("hard steps"));
        // Sync at the Time tab's tempo: one cycle per bar at 100 bpm.
        QPushButton* bar = e.button("Step LFO", "1 bar");
        QVERIFY(bar);
        QCOMPARE(bar->toolTip(), QString("At 100 bpm"));
        bar->click();
        QCOMPARE(e.patch().lfo3.rate, 0.4167);
        QCOMPARE(ctl.readOut("lfo3.rate")->text(), QString("0.42 /s"));
        QCOMPARE(e.synth.patch.lfo3.rate, 0.4167);
        e.button("Step LFO", QString::fromUtf8("\u00bc bar"))->click();
        QCOMPARE(e.patch().lfo3.rate, 1.6667);
    }

    void msegDragMovesAPointOnRelease() {
        Bench e;
        MsegEditor* ed = e.mseg();
        QVERIFY(ed);
        const Mseg before = e.patch().mseg;
        const QPointF from = pointAt(ed, 2);
        const QPointF to(ed->width() * 0.6, ed->height() * 0.25);
        // The press lands 3 px right of and 3 px above point 2 and still grabs it, so picking up a
        // point allows some distance from it.
        mouse(ed, QEvent::MouseButtonPress, from + QPointF(3, -3));
        mouse(ed, QEvent::MouseMove, to);
        // As with the step canvas, the MSEG patch stays untouched until the release.
        QCOMPARE(e.patch().mseg, before);
        mouse(ed, QEvent::MouseButtonRelease, to);
        Mseg want = before;
        // The expected result comes from applying msegDrag with the same canvas to a copy of the
        // old envelope. The test therefore checks that the editor uses the model's own drag rule
        // rather than a formula of its own.
        msegDrag(want, 2, ed->canvas(), to.x(), to.y());
        QCOMPARE(e.patch().mseg, want);
        QCOMPARE(e.synth.patch.mseg, want);
        // Point 3 keeps its own duration d, so it shifts in time together with the dragged point
        // 2.
        QCOMPARE(e.patch().mseg.pts[3].d, before.pts[3].d); // the next point moved along
        QCOMPARE(e.msegInfoText(), QString::fromStdString(msegInfo(want)));
        // A press away from every point drags nothing.
        const int updates = e.synth.updates;
        // This press, near the top edge at 30% of the width, is away from every default point, so
        // the drag that follows must send no update.
        mouse(ed, QEvent::MouseButtonPress, {ed->width() * 0.3, 2});
        mouse(ed, QEvent::MouseMove, {ed->width() * 0.9, 50});
        mouse(ed, QEvent::MouseButtonRelease, {ed->width() * 0.9, 50});
        QCOMPARE(e.synth.updates, updates);
        QCOMPARE(e.patch().mseg, want);
    }

    void msegDoubleClickInsertsAndRemoves() {
        Bench e;
        // The default envelope has 4 points, with its sustain at index 2.
        QCOMPARE(e.patch().mseg.pts.size(), size_t(4));
        QCOMPARE(e.patch().mseg.sus, 2);
        // Empty space inside the first stage: a new point before the sustain point.
        MsegEditor* ed = e.mseg();
        const QPointF a = pointAt(ed, 1), b = pointAt(ed, 2);
        // Halfway between points 1 and 2 in x, 8 px above the bottom edge, is empty space inside
        // that stage. Inserting a point there shifts the sustain index from 2 to 3.
        const QPointF mid((a.x() + b.x()) / 2, ed->height() - 8.0);
        mouse(ed, QEvent::MouseButtonDblClick, mid);
        e.settle();
        QCOMPARE(e.patch().mseg.pts.size(), size_t(5));
        QCOMPARE(e.patch().mseg.sus, 3);
        QCOMPARE(e.msegInfoText(), QString::fromUtf8("5 points \u00b7 1.61 s"));
        // The panel was rebuilt: the sustain picker offers the new point.
        auto* box = e.module("MSEG envelope")->findChild<QComboBox*>();
        QVERIFY(box);
        QCOMPARE(box->count(), 5);
        // The sustain is now at index 3 and is labelled "point 4", so the picker's labels are
        // 1-based.
        QCOMPARE(box->currentText(), QString("Sustain at point 4"));
        // A double-click on the sustain point removes it; the point before holds instead.
        ed = e.mseg();
        // Removing the sustain point at index 3 moves the sustain back to index 2, the point
        // before it, and leaves 4 points.
        mouse(ed, QEvent::MouseButtonDblClick, pointAt(ed, 3));
        e.settle();
        QCOMPARE(e.patch().mseg.pts.size(), size_t(4));
        QCOMPARE(e.patch().mseg.sus, 2);
        // The first point stays.
        ed = e.mseg();
        // A double-click on point 0 removes nothing, and the synth's patch stays equal to the
        // tab's patch.
        mouse(ed, QEvent::MouseButtonDblClick, pointAt(ed, 0));
        e.settle();
        QCOMPARE(e.patch().mseg.pts.size(), size_t(4));
        QCOMPARE(e.synth.patch.mseg, e.patch().mseg);
    }

    void msegPresetsLoopAndSustain() {
        Bench e;
        e.button("MSEG envelope", "Swell")->click();
        e.settle();
        // "Swell" loads preset 1 as it stands, and its sustain at index 2 is shown as "point 3".
        QCOMPARE(e.patch().mseg, MSEG_PRESETS()[1].mseg);
        QCOMPARE(e.module("MSEG envelope")->findChild<QComboBox*>()->currentText(),
                 QString("Sustain at point 3"));
        QCOMPARE(e.msegInfoText(), QString::fromUtf8("4 points \u00b7 3.50 s"));
        e.button("MSEG envelope", "Loop")->click();
        e.settle();
        QCOMPARE(e.patch().mseg.loop, 1);
        QCOMPARE(e.msegInfoText(),
                 QString::fromUtf8("4 points \u00b7 3.50 s \u00b7 looping up to the sustain point"));
        auto* box = e.module("MSEG envelope")->findChild<QComboBox*>();
        QCOMPARE(box->itemText(0), QString("No sustain"));
        // Emitting activated(0) directly stands in for a user pick; setCurrentIndex would not emit
        // activated. Item 0, "No sustain", sets sus to -1.
        box->activated(0);
        e.settle();
        QCOMPARE(e.patch().mseg.sus, -1);
        QCOMPARE(e.msegInfoText(), QString::fromUtf8("4 points \u00b7 3.50 s \u00b7 looping"));
        e.button("MSEG envelope", "Trance gate")->click();
        e.settle();
        QCOMPARE(e.patch().mseg, MSEG_PRESETS()[2].mseg);
        // The Trance gate preset replaces the whole envelope, and the Loop button is expected to
        // show as checked afterwards.
        QVERIFY(e.button("MSEG envelope", "Loop")->isChecked());
        QCOMPARE(e.synth.patch.mseg, MSEG_PRESETS()[2].mseg);
    }

    void sampleAndHoldRateSmoothAndSync() {
        // At 90 bpm a quarter note lasts 60 / 90 s, so "1/4" gives 1.5 Hz. Each halving of the
        // note doubles the rate: 3, 6 and then 12 Hz.
        Bench e(90);
        PatchCtls& ctl = e.tab->ctls();
        QCOMPARE(ctl.readOut("sh.rate")->text(), QString("4.00 Hz"));
        QCOMPARE(ctl.slider("sh.rate")->property("min").toDouble(), 0.1);
        QCOMPARE(ctl.slider("sh.rate")->property("max").toDouble(), 40.0);
        QCOMPARE(ctl.readOut("sh.smooth")->text(), QString("stepped"));
        QVERIFY(ctl.setFromUser("sh.smooth", 0.4));
        QCOMPARE(ctl.readOut("sh.smooth")->text(), QString("40%"));
        struct Case {
            const char* label;
            double rate;
        } cases[] = {{"1/4", 1.5}, {"1/8", 3}, {"1/16", 6}, {"1/32", 12}};
        for (const auto& c : cases) {
            QPushButton* b = e.button("Sample & hold", c.label);
            QVERIFY2(b, c.label);
            QCOMPARE(b->toolTip(), QString("At 90 bpm"));
            b->click();
            QCOMPARE(e.patch().sh.rate, c.rate);
            QCOMPARE(e.synth.patch.sh.rate, c.rate);
        }
        // The last button clicked was "1/32", so the readout shows its 12 Hz with two decimals.
        QCOMPARE(ctl.readOut("sh.rate")->text(), QString("12.00 Hz"));
    }

    // Saves panel screenshots into SV_GRAB_DIR for each colour scheme; without that variable the
    // test is skipped. The scheme variable is set before each Bench is built.
    void grabs() {
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("SV_GRAB_DIR not set");
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench e;
            e.button("Step LFO", "Gate")->click();
            QVERIFY(e.tab->ctls().setFromUser("lfo3.len", 12));
            // This edit goes straight to the controller's patch and bypasses the panel, so
            // buildMods() is called to redraw the panels from it.
            e.tab->controller().edit().mseg.loop = 1;
            e.tab->buildMods();
            e.settle();
            for (const char* m : {"Step LFO", "MSEG envelope", "Sample & hold"})
                e.module(m)->grab().save(
                    QString("%1/mod_%2_%3.png").arg(QString(dir), QString(m).left(4).trimmed(), scheme));
        }
    }
};

SV_QTEST(ModPanelsTest)

} // namespace mod_panels_test

#include "mod_panels.moc"
