// The program's Qt loop: one-shot, repeating and posted work, and cancelling.
#include "../qtest_registry.hpp"
#include "gui/shell/main_window.hpp"
#include "gui/shell/qt_loop.hpp"

#include <QApplication>
#include <QtTest>

using sv::gui::MainWindow;
using sv::gui::QtLoop;

namespace qt_loop_test_test {

class QtLoopTest : public QObject {
    Q_OBJECT
private slots:
    // Both timers run on the real event loop, so the QTRY checks poll for up to two seconds. The
    // later 50 ms wait gives a cancelled repeat time to fire again, which the exact counts of 1
    // and 3 would then catch.
    void firesAfterAndEveryUntilCancelled() {
        QtLoop loop;
        int once = 0, repeats = 0;
        const double start = loop.nowMs();
        double firedAt = 0;
        loop.after(20, [&] {
            ++once;
            firedAt = loop.nowMs();
        });
        sv::Loop::TimerId id = loop.every(5, [&] {
            // The repeating callback cancels its own timer during its third run. id is captured by
            // reference, so it already holds what every() returned by the time the timer first
            // fires.
            if (++repeats == 3) loop.cancel(id);
        });
        QTRY_COMPARE_WITH_TIMEOUT(once, 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(repeats, 3, 2000);
        QTest::qWait(50);
        QCOMPARE(once, 1);
        QCOMPARE(repeats, 3);
        // The check allows 1 ms less than the 20 ms that was asked for.
        QVERIFY(firedAt - start >= 19.0);
    }

    void postRunsLaterOnTheLoop() {
        QtLoop loop;
        bool ran = false;
        loop.post([&] { ran = true; });
        // post must not run the work inline: the flag is still false right after the call and
        // turns true only once the loop spins inside QTRY.
        QVERIFY(!ran);
        QTRY_VERIFY_WITH_TIMEOUT(ran, 2000);
    }

    void cancelledTimerNeverFires() {
        QtLoop loop;
        bool ran = false;
        auto id = loop.after(10, [&] { ran = true; });
        loop.cancel(id);
        loop.cancel(id); // a second cancel is harmless
        QTest::qWait(40);
        QVERIFY(!ran);
    }

    void windowHasItsSizeRules() {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QString("Sonorvale"));
        QCOMPARE(w.size(), QSize(1400, 900));
        QCOMPARE(w.minimumSize(), QSize(360, 480));
        // A resize below the minimum is clamped to the minimum size rather than applied as asked.
        w.resize(100, 100);
        QCOMPARE(w.size(), QSize(360, 480));
    }
};

SV_QTEST(QtLoopTest)

} // namespace qt_loop_test_test

#include "qt_loop_test.moc"
