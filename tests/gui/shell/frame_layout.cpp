// The frame at the largest and smallest window sizes, light and dark: every header control is
// inside the window and none covers another.
#include "../qtest_registry.hpp"
#include "gui/shell/banner.hpp"
#include "gui/shell/header.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/tab_strip.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/overlay.hpp"
#include "shell_fixture.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace frame_layout_test {
// Maps the widget's top-left corner into its window's coordinates and keeps its size. This gives
// rectangles that can be compared even when the widgets have different parents.
QRect inWindow(QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

class FrameLayoutTest : public QObject {
    Q_OBJECT
  private slots:
    // Six rows: three window sizes, each in the light and the dark scheme.
    void headerFitsWithoutOverlap_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("wide light") << 1400 << 900 << "light";
        QTest::newRow("wide dark") << 1400 << 900 << "dark";
        QTest::newRow("medium light") << 800 << 600 << "light";
        QTest::newRow("medium dark") << 800 << 600 << "dark";
        QTest::newRow("narrow light") << 360 << 480 << "light";
        QTest::newRow("narrow dark") << 360 << 480 << "dark";
    }
    void headerFitsWithoutOverlap() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, scheme);
        // Set before the fixture is built, since the theme must already match the scheme when it
        // is checked a few lines below.
        qputenv("SONORVALE_COLOR_SCHEME", scheme.toLatin1());
        host::AppOptions o; // a new user's start: the splash shows
        ShellFixture f(o);
        f.lib->save("synth", "Warm pad", Json::object());
        f.lib->save("synth", "Deep bass", Json::object());
        QCOMPARE(Theme::instance().isDark(), scheme == "dark");
        f.window->resize(width, height);
        QApplication::processEvents();
        // The window may refuse to shrink below MainWindow::MIN_WIDTH, so the bound is the larger
        // of the requested width and that minimum. For the 360-wide rows, this means the window
        // may end up at MIN_WIDTH if that is larger.
        QVERIFY(f.window->width() <= std::max(width, MainWindow::MIN_WIDTH));
        f.grab(QStringLiteral("splash-%1x%2-%3").arg(width).arg(height).arg(scheme));
        QVERIFY(f.shell->splash());
        f.shell->splash()->dismiss();
        QApplication::processEvents();

        f.grab(QStringLiteral("frame-%1x%2-%3").arg(width).arg(height).arg(scheme));
        Header* h = f.shell->header();
        // Each of the six header controls must be visible, lie inside the window, and lie inside
        // the header's own rectangle.
        std::vector<QWidget*> controls = {h->instrument(), h->volume(),  h->stopAll(),
                                          h->fullScreen(), h->options(), h->saveStatus()};
        const QRect win = f.window->rect();
        for (QWidget* w : controls) {
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
            QVERIFY2(win.contains(inWindow(w)), qPrintable(w->objectName()));
            QVERIFY2(inWindow(h).contains(inWindow(w)), qPrintable(w->objectName()));
        }
        // Checks every unordered pair once; six controls give 15 pairs, and none may overlap.
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!inWindow(controls[i]).intersects(inWindow(controls[j])),
                         qPrintable(controls[i]->objectName() + " / " + controls[j]->objectName()));
        QCOMPARE(h->saveStatus()->text(), QString("Saved on this computer"));
        // The open tab's button is whole at every width (the bar scrolls the rest).
        QPushButton* current = h->tabs()->buttonFor(h->tabs()->selected());
        QVERIFY(current);
        QVERIFY2(inWindow(h).contains(inWindow(current)), qPrintable(current->text()));
        QVERIFY(!inWindow(current).intersects(inWindow(h->tabs()->leftArrow())));
        QVERIFY(!inWindow(current).intersects(inWindow(h->tabs()->rightArrow())));
        // The header leaves most of the window to the tab, and a wide window shows keys to play.
        QVERIFY2(h->height() <= height * 27 / 100, qPrintable(QString::number(h->height())));
        // The keyboard is only checked in the 900-high rows, and only when a synth panel exists.
        if (QWidget* synth = f.shell->panel("synth"); synth && height >= 900) {
            auto* kb = synth->findChild<Keyboard*>();
            QVERIFY(kb);
            QVERIFY(win.contains(inWindow(kb)));
        }
        // An Options section never runs past the card's right edge (it only scrolls down).
        auto fitsAcross = [&](const char* key) {
            auto* scroll = f.shell->optionsPanel()->findChild<QScrollArea*>(QString("svSection_") + key);
            return scroll && scroll->widget() && scroll->widget()->width() <= scroll->viewport()->width();
        };
        f.shell->openOptions("about");
        QApplication::processEvents();
        QVERIFY(win.contains(inWindow(f.shell->optionsPanel()->card())));
        QVERIFY(fitsAcross("about"));
        f.grab(QStringLiteral("options-%1x%2-%3").arg(width).arg(height).arg(scheme));
        f.shell->openOptions("sessions");
        QApplication::processEvents();
        QVERIFY(fitsAcross("sessions"));
        f.grab(QStringLiteral("sessions-%1x%2-%3").arg(width).arg(height).arg(scheme));
        f.shell->openOptions("files");
        QApplication::processEvents();
        QVERIFY(fitsAcross("files"));
        f.grab(QStringLiteral("files-%1x%2-%3").arg(width).arg(height).arg(scheme));
        // Visits every registered section, including the three opened above, and grabs each one.
        for (const OptionsSection& sec : optionsSections()) {
            f.shell->openOptions(sec.key);
            QApplication::processEvents();
            f.grab(QStringLiteral("section-%1-%2x%3-%4")
                       .arg(QString::fromStdString(sec.key))
                       .arg(width)
                       .arg(height)
                       .arg(scheme));
            QVERIFY2(fitsAcross(sec.key.c_str()), sec.key.c_str());
        }
        // Options is closed before the shortcut sheet is opened, so only the sheet's card is
        // measured.
        f.shell->closeOptions();
        f.shell->toggleShortcuts();
        QApplication::processEvents();
        QVERIFY(win.contains(inWindow(f.shell->shortcutSheet()->card())));
        f.grab(QStringLiteral("shortcuts-%1x%2-%3").arg(width).arg(height).arg(scheme));
        qunsetenv("SONORVALE_COLOR_SCHEME");
    }
};

SV_QTEST(FrameLayoutTest)

} // namespace frame_layout_test

#include "frame_layout.moc"
