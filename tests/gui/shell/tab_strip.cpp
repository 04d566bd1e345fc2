// The tab bar's scrolling: arrows at the ends, wheel, dragging, arrow keys and centring.
#include "gui/shell/tab_strip.hpp"
#include "../qtest_registry.hpp"

#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using namespace sv::gui;

namespace tab_strip_test {
// Fourteen tabs with long labels, enough to overflow the 400-pixel strip the tests use so that
// there is something to scroll.
std::vector<std::pair<std::string, QString>> manyTabs() {
    std::vector<std::pair<std::string, QString>> tabs;
    for (int i = 0; i < 14; ++i) tabs.emplace_back("t" + std::to_string(i), QString("Tab number %1").arg(i));
    return tabs;
}
// Returns the keys in tab order, so passing them to setVisibleKeys shows every tab.
std::vector<std::string> keysOf(const std::vector<std::pair<std::string, QString>>& t) {
    std::vector<std::string> k;
    for (const auto& [key, _] : t) k.push_back(key);
    return k;
}

class TabStripTest : public QObject {
    Q_OBJECT
private slots:
    // At the start only the right arrow shows, and at the far end only the left. A position 2
    // pixels short of the end still counts as the end, so the right arrow stays hidden there.
    void arrowsShowOnlyWhereThereIsMoreToSee() {
        TabStrip strip;
        strip.resize(400, 40);
        strip.setTabs(manyTabs());
        strip.setVisibleKeys(keysOf(manyTabs()));
        strip.show();
        QApplication::processEvents();
        QVERIFY(strip.maxScroll() > 0);
        QVERIFY(!strip.leftArrow()->isVisible());
        QVERIFY(strip.rightArrow()->isVisible());
        QVERIFY(strip.arrowStep() >= 120);
        strip.scrollTo(strip.maxScroll(), false);
        QVERIFY(strip.leftArrow()->isVisible());
        QVERIFY(!strip.rightArrow()->isVisible());
        strip.scrollTo(strip.maxScroll() - 2, false); // within 2 pixels of the end still hides it
        QVERIFY(!strip.rightArrow()->isVisible());
    }

    void wheelScrollsSidewaysAndKeysMoveFocus() {
        TabStrip strip;
        strip.resize(400, 40);
        strip.setTabs(manyTabs());
        strip.setVisibleKeys(keysOf(manyTabs()));
        strip.show();
        QApplication::processEvents();
        QPushButton* first = strip.buttonFor("t0");
        // A vertical wheel delta of -120, one notch down, is sent to a tab button and scrolls the
        // strip 120 pixels sideways.
        QWheelEvent wheel(QPointF(5, 5), first->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(first, &wheel);
        QCOMPARE(strip.scrollPos(), 120);
        // The strip is scrolled back to 0 before the key test. Right arrow on t0 moves focus to
        // the next button, t1.
        strip.scrollTo(0, false);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Right);
        QCOMPARE(strip.window()->focusWidget(), strip.buttonFor("t1"));
    }

    // After t9 is selected and brought into view, its centre in viewport coordinates must lie
    // within one button width of the middle of the space between the two arrows.
    void selectedTabIsCentredWhenNearAnEdge() {
        TabStrip strip;
        strip.resize(400, 40);
        strip.setTabs(manyTabs());
        strip.setVisibleKeys(keysOf(manyTabs()));
        strip.show();
        QApplication::processEvents();
        strip.setSelected("t9");
        strip.ensureSelectedVisible();
        QPushButton* b = strip.buttonFor("t9");
        const int centre = b->x() + b->width() / 2 - strip.scrollPos();
        const int visible = strip.width() - strip.leftArrow()->width() - strip.rightArrow()->width();
        QVERIFY2(std::abs(centre - visible / 2) < b->width(), qPrintable(QString::number(centre)));
    }

    void dragScrollsAndSwallowsTheClick() {
        TabStrip strip;
        strip.resize(400, 40);
        strip.setTabs(manyTabs());
        strip.setVisibleKeys(keysOf(manyTabs()));
        strip.show();
        QApplication::processEvents();
        // A press, a 60-pixel move to the left while the button is held, and a release on the same
        // button drag the content 60 pixels. They must emit no tabClicked.
        QSignalSpy clicked(&strip, &TabStrip::tabClicked);
        QPushButton* b = strip.buttonFor("t1");
        const QPoint p(10, b->height() / 2);
        QTest::mousePress(b, Qt::LeftButton, {}, p);
        QMouseEvent move(QEvent::MouseMove, QPointF(p - QPoint(60, 0)), b->mapToGlobal(QPointF(p - QPoint(60, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b, &move);
        QCOMPARE(strip.scrollPos(), 60);
        QTest::mouseRelease(b, Qt::LeftButton, {}, p - QPoint(60, 0));
        QCOMPARE(clicked.size(), 0);
        // A plain click still selects.
        QTest::qWait(60);
        // After a 60 ms pause, a press and release with no movement on t2 emits exactly one click.
        QTest::mouseClick(strip.buttonFor("t2"), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
    }
};

SV_QTEST(TabStripTest)

} // namespace tab_strip_test

#include "tab_strip.moc"
