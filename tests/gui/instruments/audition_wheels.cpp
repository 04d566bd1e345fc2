// The Keyboard panel's audition loops and wheels: scheduled notes, stopping, tempo, bend and mod wheel.
#include "../qtest_registry.hpp"
#include "tab_bench.hpp"

#include "core/audio/sound.hpp"
#include "core/instruments/audition.hpp"
#include "gui/audio/sound_hooks.hpp"
#include "gui/instruments/audition_bar.hpp"
#include "gui/instruments/live_synth.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/instruments/wheel_strip.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/number_field.hpp"
#include "gui/widgets/texts.hpp"

#include <QAccessible>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace audition_wheels_test {

using test::Played;


struct Bench : test::TabBench {
    // Marks the test synth as started before open() builds the tab.
    explicit Bench(const std::function<void(ShellDeps&)>& more = {}) : TabBench(more) {
        synth.started = true;
        open();
    }
    AuditionBar& bar() { return *tab->audition(); }
    // Selects the pattern by its item data. The check fails if findData found no item and returned
    // -1.
    void choose(const QString& pattern) {
        QComboBox* box = bar().patternBox();
        box->setCurrentIndex(box->findData(pattern));
        QVERIFY(box->currentIndex() >= 0);
    }
    // setText does not emit editingFinished, so the signal is emitted by hand to commit the typed
    // text.
    void tempo(const QString& typed) {
        bar().tempoField()->setText(typed);
        emit bar().tempoField()->editingFinished();
    }
    // Page time and audio time move together, in the clock's own ticks.
    void run(double ms) {
        // Steps of 25 ms move the audio clock and the page loop together. The last step may
        // overshoot: run(310) takes 13 steps, which is 325 ms.
        for (double done = 0; done < ms; done += 25) {
            synth.time += 0.025;
            f.loop.advance(25);
        }
    }
};

// Tolerance for comparing scheduled times and durations.
constexpr double EPS = 1e-9;

// A drag step with the left button held.
void drag(QWidget* w, QPointF pos) {
    // The move event itself has no button, but it reports the left button as held, so the widget
    // reads it as a drag.
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &e);
}

class AuditionWheelsTest : public QObject {
    Q_OBJECT
  private slots:

    void loopPlaysThePatternOnTheStepGrid() {
        Bench e;
        e.choose("Audition: bass line");
        QCOMPARE(english(e.bar().loopButton()), QString("Loop"));
        e.bar().loopButton()->click();
        QVERIFY(e.bar().running());
        QCOMPARE(english(e.bar().loopButton()), QString("Stop"));
        // Two bars and a bit at 120 BPM: 0.125 s steps from 80 ms after the start (audio time 10).
        e.run(16 * 125 + 300);
        // Pattern notes are given relative to r, which is 12 above the keyboard's first key.
        const int r = e.tab->keyboardStart() + 12;
        struct Want {
            int step, note;
            double len;
        };
        // One 16-step bar. len is in steps, and the bar is repeated at +16 for the second bar.
        const Want bar[] = {{0, r - 12, 1.5}, {2, r - 12, 0.8}, {3, r, 0.8},       {6, r - 12, 1.5},
                            {8, r - 12, 0.8}, {10, r - 9, 1},   {11, r - 12, 0.8}, {14, r - 5, 1.5}};
        std::vector<Want> want(std::begin(bar), std::end(bar));
        for (const Want& w : bar)
            want.push_back({w.step + 16, w.note, w.len});
        // Every step due by now: the clock looks 130 ms ahead.
        const double last = e.synth.time + 0.13;
        // After run(2300) the audio clock is at 12.3, so last is 12.43. Step 18 at 12.33 is kept,
        // and step 19 at 12.455 is dropped.
        std::erase_if(want, [&](const Want& w) { return 10.08 + w.step * 0.125 >= last; });
        QCOMPARE(e.synth.played.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const Played& p = e.synth.played[i];
            QCOMPARE(p.note, want[i].note);
            QVERIFY(std::abs(p.t - (10.08 + want[i].step * 0.125)) < EPS);
            // Length in steps times the 0.125 s step. For example, 1.5 steps is 0.1875 s.
            QVERIFY(std::abs(p.dur - want[i].len * 0.125) < EPS);
            QCOMPARE(p.vel, 0.8);
        }
        e.bar().stop();
    }

    void chordFollowsTheOctaveAndFlashesTheKeys() {
        Bench e;
        e.tab->setOctave(60);
        e.choose("Audition: chord");
        e.bar().loopButton()->click();
        // The chord is scheduled at once, 80 ms ahead; its keys go down when it sounds.
        QCOMPARE(e.synth.played.size(), size_t(4));
        std::vector<int> notes;
        for (const auto& p : e.synth.played)
            notes.push_back(p.note);
        // With setOctave(60) the chord starts at 72, 12 above the given value.
        QCOMPARE(notes, (std::vector<int>{72, 75, 79, 82}));
        Keyboard* kb = e.tab->keyboard();
        QVERIFY(!kb->isDown(72));
        // 100 ms passes the chord's 80 ms start, so its keys are down.
        e.run(100);
        for (int n : notes)
            QVERIFY(kb->isDown(n));
        // 14 steps of 0.125 s later they come up again.
        e.run(14 * 125);
        QVERIFY(!kb->isDown(72));
        e.bar().stop();
    }

    void stopButtonAndHidingTheTabEndTheLoop() {
        Bench e;
        e.choose("Audition: 16th arp");
        e.bar().loopButton()->click();
        e.run(500);
        e.bar().loopButton()->click();
        QVERIFY(!e.bar().running());
        QCOMPARE(english(e.bar().loopButton()), QString("Loop"));
        const size_t n = e.synth.played.size();
        QVERIFY(n > 0);
        e.run(1000);
        QCOMPARE(e.synth.played.size(), n);

        e.bar().loopButton()->click();
        QVERIFY(e.bar().running());
        // Hiding the tab alone must stop a running loop, and no further notes may be played.
        e.tab->hide();
        QVERIFY(!e.bar().running());
        const size_t m = e.synth.played.size();
        e.run(1000);
        QCOMPARE(e.synth.played.size(), m);
    }

    // A real Sound, driven by a manual loop, is wired to the shell. Both stopAll and the shell's
    // stopClocks must end the audition loop, which is registered among the Sound's clocks.
    void stopAllAndAnotherTabStopTheLoop() {
        ManualLoop soundLoop;
        Sound sound{soundLoop};
        Bench e([&](ShellDeps& d) { d.sound = &sound; });
        connectSound(*e.f.shell, sound);
        // The loop is one of the program's clocks.
        const auto& all = sound.clocks().all();
        QVERIFY(std::find(all.begin(), all.end(), &e.bar().clock()) != all.end());
        e.bar().loopButton()->click();
        sound.stopAll();
        QVERIFY(!e.bar().running());
        e.bar().loopButton()->click();
        e.f.shell->stopClocks();
        QVERIFY(!e.bar().running());
        QVERIFY(!sound.started()); // stopping never starts the engine
        // Undoes connectSound so later tests start unlinked.
        disconnectSound();
    }

    void tempoStaysWithinItsLimitsAndSetsTheStep() {
        Bench e;
        QCOMPARE(e.bar().tempoField()->value(), 120.0);
        QCOMPARE(e.bar().stepSeconds(), 0.125);
        struct Case {
            const char* typed;
            double tempo;
        } const table[] = {{"250", 200}, {"30", 40}, {"90", 90}, {"abc", 90}, {"", 90}}; // text that is no number keeps the tempo
        for (const auto& c : table) {
            e.tempo(c.typed);
            QCOMPARE(e.bar().tempoField()->value(), c.tempo);
            QVERIFY(std::abs(e.bar().stepSeconds() - 60.0 / c.tempo / 4) < EPS);
        }
        // A tempo change reaches a running loop at its next step.
        e.choose("Audition: 16th arp");
        // At 60 BPM a step is 0.25 s, and each arp note lasts 0.9 of it, which is 0.225 s.
        e.tempo("60");
        e.bar().loopButton()->click();
        e.run(1000);
        QVERIFY(e.synth.played.size() >= 3);
        for (size_t i = 1; i < e.synth.played.size(); ++i) {
            QVERIFY(std::abs(e.synth.played[i].t - e.synth.played[i - 1].t - 0.25) < EPS);
            QVERIFY(std::abs(e.synth.played[i].dur - 0.9 * 0.25) < EPS);
        }
        e.bar().stop();
    }

    // at(f) maps a fraction of the strip, measured from its bottom, to a point. Bend spreads 0..1
    // over -1..1, so 0.75 gives 0.5. The mod wheel uses the fraction as it is.
    void wheelPointerMapsAndBendSpringsBack() {
        Bench e;
        WheelStrip* bend = e.tab->bendWheel();
        WheelStrip* mw = e.tab->modWheel();
        QVERIFY(bend && mw);
        const QRectF s = bend->stripRect();
        auto at = [&](double f) {
            return QPoint(int(s.center().x()), int(std::lround(s.top() + (1 - f) * s.height())));
        };
        auto near = [](double a, double b) { return std::abs(a - b) < 0.02; }; // one pixel of the strip
        QTest::mousePress(bend, Qt::LeftButton, {}, at(0.75));
        QVERIFY(near(e.synth.bends.back(), 0.5));
        drag(bend, at(0.0));
        QVERIFY(near(e.synth.bends.back(), -1));
        QCOMPARE(bend->valueText(), QString("-1.00"));
        // Beyond the strip the value stays at its end.
        drag(bend, QPointF(s.center().x(), s.top() - 40));
        QCOMPARE(e.synth.bends.back(), 1.0);
        // Letting go returns bend to 0 wherever the pointer is.
        QTest::mouseRelease(bend, Qt::LeftButton, {}, at(0.9));
        QCOMPARE(e.synth.bends.back(), 0.0);
        QCOMPARE(bend->value(), 0.0);

        QTest::mousePress(mw, Qt::LeftButton, {}, at(0.25));
        QVERIFY(near(e.synth.mws.back(), 0.25));
        QTest::mouseRelease(mw, Qt::LeftButton, {}, at(0.25));
        // The mod wheel stays where it was let go.
        QVERIFY(near(mw->value(), 0.25));
        // Releasing the mod wheel sends no second value.
        QCOMPARE(e.synth.mws.size(), size_t(1));
    }

    // Each arrow press moves a wheel by 0.1 and sends the new value.
    void wheelKeysStepInTenths() {
        Bench e;
        WheelStrip* bend = e.tab->bendWheel();
        WheelStrip* mw = e.tab->modWheel();
        mw->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyPress(mw, Qt::Key_Up);
        QCOMPARE(e.synth.mws, (std::vector<double>{0.1, 0.2, 0.3}));
        QTest::keyRelease(mw, Qt::Key_Up);
        QCOMPARE(mw->valueText(), QString("0.30"));
        for (int i = 0; i < 5; ++i)
            QTest::keyPress(mw, Qt::Key_Down);
        QCOMPARE(mw->value(), 0.0); // held at the bottom of its range
        QCOMPARE(e.synth.mws.back(), 0.0);

        bend->setFocus();
        QTest::keyPress(bend, Qt::Key_Down);
        QTest::keyPress(bend, Qt::Key_Down);
        QCOMPARE(e.synth.bends, (std::vector<double>{-0.1, -0.2}));
        // Auto-repeat keeps bending; only the real key-up returns to centre.
        QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Down, {}, QString(), true);
        QApplication::sendEvent(bend, &repeatUp);
        QCOMPARE(bend->value(), -0.2);
        QTest::keyRelease(bend, Qt::Key_Down);
        QCOMPARE(e.synth.bends.back(), 0.0);
        QCOMPARE(bend->valueText(), QString("0.00"));
        // Arrow keys on a wheel play no notes.
        QVERIFY(e.tab->sounding().empty());
    }

    // The bend bar grows from the strip's middle. For example, 0.5 covers 0.25..0.5 of the height
    // from the top, and -1 covers the lower half. The mod wheel bar grows from the bottom.
    void wheelBarsAndShownValues() {
        Bench e;
        WheelStrip* bend = e.tab->bendWheel();
        WheelStrip* mw = e.tab->modWheel();
        const QRectF s = bend->stripRect();
        struct Case {
            double v;
            double top, height; // fractions of the strip, from its top
        } const bends[] = {{0.5, 0.25, 0.25}, {-1, 0.5, 0.5}, {1, 0, 0.5}, {0, 0.5, 0}};
        for (const auto& c : bends) {
            e.tab->wheelShow("bend", c.v);
            const QRectF b = bend->barRect();
            QVERIFY(std::abs(b.top() - (s.top() + c.top * s.height())) < 1e-6);
            QVERIFY(std::abs(b.height() - c.height * s.height()) < 1e-6);
        }
        e.tab->wheelShow("mw", 0.4);
        const QRectF m = mw->barRect();
        QVERIFY(std::abs(m.bottom() - mw->stripRect().bottom()) < 1e-6);
        QVERIFY(std::abs(m.height() - 0.4 * mw->stripRect().height()) < 1e-6);
        // Showing is not playing, and out-of-range input is held to the range.
        QVERIFY(e.synth.mws.empty() && e.synth.bends.empty());
        e.tab->wheelShow("mw", -3);
        QCOMPARE(mw->value(), 0.0);
        e.tab->wheelShow("bend", 0.456);
        QCOMPARE(bend->valueText(), QString("0.46"));
        // The wheel is exposed to accessibility as a slider, with its name and its shown value.
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(bend);
        QVERIFY(acc);
        QCOMPARE(acc->role(), QAccessible::Slider);
        QCOMPARE(acc->text(QAccessible::Name), QString("bend"));
        QCOMPARE(acc->text(QAccessible::Value), QString("0.46"));
    }

    // Runs once with the loop and once with the mod wheel. Each must start a fresh LiveSynth on a
    // null device and change the engine line.
    void loopAndWheelsStartTheEngineLine() {
        for (const std::string what : {"loop", "wheel"}) {
            test::ShellFixture f;
            SoundSettings ss;
            ss.forceNullDevice = true;
            Sound sound(f.loop, ss);
            LiveSynth live(sound, *f.store, *f.lib);
            SynthTab tab(*f.shell, &live);
            tab.resize(800, 600);
            tab.show();
            QCOMPARE(tab.engineText(), QString("Engine: starts when you play the first note."));
            if (what == "loop")
                tab.audition()->loopButton()->click();
            else
                QTest::mousePress(tab.modWheel(), Qt::LeftButton, {}, QPoint(10, 10));
            QVERIFY(live.ready());
            QCOMPARE(tab.engineText(),
                     QString("Engine: built-in sound engine active (VA, ladder, smooth wavetables)."));
            tab.audition()->stop();
        }
    }

    // The first wheel move makes the LiveSynth ready. A note timed 50 ms ahead takes a voice at
    // once.
    void liveSynthWheelsAndTimedNotesStartTheEngine() {
        test::ShellFixture f;
        SoundSettings ss;
        ss.forceNullDevice = true;
        Sound sound(f.loop, ss);
        LiveSynth live(sound, *f.store, *f.lib);
        QVERIFY(!live.ready());
        live.setMW(0.5);
        QVERIFY(live.ready());
        live.setBend(-1);
        const double t = live.now();
        QVERIFY(t >= 0);
        live.playNote(64, t + 0.05, 0.2, 0.8);
        // A timed note holds a voice whose release is already scheduled.
        QCOMPARE(live.synth().voices().size(), size_t(1));
        QCOMPARE(live.synth().voices().front()->midi, 64);
        live.stopAll();
    }

    void grabKeyboardPanel() {
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        // The test is skipped without SV_GRAB_DIR, since it only saves pictures.
        if (dir.isEmpty()) QSKIP("SV_GRAB_DIR not set");
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench e;
            e.tab->wheelShow("bend", 0.6);
            e.tab->wheelShow("mw", 0.35);
            e.tab->keyboard()->press(64, true);
            QWidget* panel = e.tab->keyboard()->parentWidget()->parentWidget();
            for (int w : {1400, 360}) {
                e.tab->resize(w, 900);
                QTest::qWait(50); // the page settles its wrapped rows on a zero timer
                panel->grab().save(
                    QString("%1/keyboard_panel_%2_%3.png").arg(QString(dir)).arg(w).arg(scheme));
            }
        }
    }
};

SV_QTEST(AuditionWheelsTest)

} // namespace audition_wheels_test

#include "audition_wheels.moc"
