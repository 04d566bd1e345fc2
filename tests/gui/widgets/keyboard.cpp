// The on-screen piano: geometry, height rule, labels and octave markers, marks, flash and play.
#include "gui/widgets/keyboard.hpp"
#include "../qtest_registry.hpp"
#include "core/util/manual_loop.hpp"

#include <QSignalSpy>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace keyboard_test {

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void geometryOfTwoOctaves() {
        // Two octaves from 48 run through 72, so the top C is included: 25 keys.
        const auto keys = keyboardGeometry(48, 2);
        QCOMPARE(keys.size(), size_t(25)); // 48..72 inclusive
        int whites = 0;
        for (const auto& k : keys) whites += k.black ? 0 : 1;
        // Seven whites per octave times 2, plus the closing C, gives 15.
        QCOMPARE(whites, 15);
        // C#3 (49) sits on the boundary after the first white key, 0.62 of a white wide.
        const auto& cs = keys[1];
        QVERIFY(cs.black);
        // Positions and widths are fractions of the whole keyboard, one white being 1/15, so the
        // black key's centre lies exactly on the first white's right edge.
        QCOMPARE(cs.left + cs.width / 2, 1.0 / 15);
        QVERIFY(std::abs(cs.width - 0.62 / 15) < 1e-12);
        // The last key, 72, is the fifteenth white, so its left edge is at 14/15.
        QCOMPARE(keys.back().left, 14.0 / 15);
    }

    // Height is the white-key width times 2.7, kept within 84..158: 200/15 gives about 13.3 and so
    // 36, raised to 84; 2000/15 gives about 133 and so 360, lowered to 158.
    void heightFollowsTheWhiteKeyWidth() {
        QCOMPARE(keyboardHeight(600, 15), 108);  // 600/15*2.7
        QCOMPARE(keyboardHeight(200, 15), 84);   // clamped up
        QCOMPARE(keyboardHeight(2000, 15), 158); // clamped down
        // Three octaves from 48 give 7 × 3 + 1 = 22 whites; after the resize the height follows
        // keyboardHeight(880, 22) rather than the 50 that was asked for.
        Keyboard kb({48, 3, true});
        kb.show();
        kb.resize(880, 50);
        QCOMPARE(kb.height(), keyboardHeight(880, 22));
    }

    void labelsAndOctaveMarkers() {
        Keyboard kb({48, 2, true});
        // With labels on, only Cs carry their name by default: 48 is C3, 60 is C4, and 62 has no
        // label.
        QCOMPARE(kb.keyLabel(48), QString("C3"));
        QCOMPARE(kb.keyLabel(60), QString("C4"));
        QCOMPARE(kb.keyLabel(62), QString());
        QCOMPARE(kb.octaveMarker(60), QString()); // its own name: no marker
        KeyMarks marks;
        marks.label = {{60, "1"}, {48, "C3"}, {64, "3"}};
        // show(marks) replaces the default labels; a C gets an octave marker only when its label
        // differs from its own name.
        kb.show(marks);
        QCOMPARE(kb.keyLabel(60), QString("1"));
        QCOMPARE(kb.octaveMarker(60), QString("C4")); // a degree label keeps the octave visible
        QCOMPARE(kb.octaveMarker(48), QString());      // labelled with exactly its name
        QCOMPARE(kb.octaveMarker(64), QString());      // not a C
        kb.clear();
        QCOMPARE(kb.keyLabel(60), QString("C4"));
        QCOMPARE(kb.octaveMarker(60), QString());
        Keyboard plain({48, 2, false});
        QCOMPARE(plain.keyLabel(60), QString());
        // The octave is floored: -1 lies in the octave below 0, giving C-2 where truncating
        // division would give C-1.
        QCOMPARE(octaveName(-1), QString("C-2")); // floor for notes below 0
    }

    void flashMarksDownAtTheTimeAndUpAtLeast80msLater() {
        ManualLoop loop;
        Keyboard kb({48, 2, true}, &loop);
        // The key goes down at 0.1 s, which is 100 ms on the loop, and the 0.01 s length is
        // stretched to 80 ms.
        kb.flash(60, 0.1, 0.01);
        QVERIFY(!kb.isDown(60));
        loop.advance(100);
        QVERIFY(kb.isDown(60));
        // At 179 ms the key is still down; at 180 ms, 80 ms after it went down, it is up.
        loop.advance(79);
        QVERIFY(kb.isDown(60));
        loop.advance(1);
        QVERIFY(!kb.isDown(60));
        // press sets and clears the down state at once, without going through the loop.
        kb.press(62, true);
        QVERIFY(kb.isDown(62));
        kb.press(62, false);
        QVERIFY(!kb.isDown(62));
    }

    void mouseGlissandoReleasesTheOldKey() {
        Keyboard kb({48, 1, true});
        kb.resize(400, 100);
        kb.show();
        QSignalSpy down(&kb, &Keyboard::noteDown), up(&kb, &Keyboard::noteUp);
        // Black keys cover the upper part of the keyboard, so a point near the bottom edge hits
        // only white keys.
        const int y = kb.height() - 5; // the white keys' lower part
        // Centre of the index-th white in pixels; one octave plus the top C is 8 whites, so at
        // width 400 whiteX(2) is int(2.5 × 50) = 125, the key 52.
        auto whiteX = [&](int index) { return int((index + 0.5) * kb.width() / kb.whiteCount()); };
        QTest::mousePress(&kb, Qt::LeftButton, {}, QPoint(whiteX(0), y));
        QCOMPARE(down.size(), 1);
        QCOMPARE(down.last().at(0).toInt(), 48);
        // A move with the left button held works as a drag: 48 is released before 52 goes down.
        QMouseEvent move(QEvent::MouseMove, QPointF(whiteX(2), y), kb.mapToGlobal(QPointF(whiteX(2), y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&kb, &move);
        QCOMPARE(up.size(), 1);
        QCOMPARE(up.last().at(0).toInt(), 48);
        QCOMPARE(down.last().at(0).toInt(), 52);
        QVERIFY(kb.isDown(52) && !kb.isDown(48));
        QTest::mouseRelease(&kb, Qt::LeftButton, {}, QPoint(whiteX(2), y));
        QCOMPARE(up.last().at(0).toInt(), 52);
        QVERIFY(!kb.isDown(52));
        // Black keys lie over the whites.
        QCOMPARE(kb.keyAt(QPointF(kb.width() / 7.0, 5)), 49);
    }
};

SV_QTEST(KeyboardTest)

} // namespace keyboard_test

#include "keyboard.moc"
