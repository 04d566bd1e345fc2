// The Tracker tab as a new user meets it: "Load demo" then Play sounds within a second, every
// screen is reached and edited from the keyboard alone, the toolbar and the stored keys work, and
// the tab looks finished at 1400 and 360 pixels wide in both colour schemes.
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"

#include "core/compose/tracker/tk_song.hpp"
#include "core/store/store.hpp"
#include "gui/compose/tracker/tracker_screen.hpp"
#include "gui/compose/tracker/tracker_tab.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace tracker_tab_test {

struct Bench {
    test::ShellFixture f;
    std::unique_ptr<TrackerTab> tab;
    std::vector<std::filesystem::path> saved;

    Bench() {
        // Each save request is answered with the fixture's data directory plus the suggested name,
        // and the path is recorded in `saved`, so an export never opens a real dialog and the test
        // can check the file name afterwards.
        f.services.saveDialog =
            [this](const host::SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
            auto p = std::filesystem::path(f.dataDir.path().toStdString()) / r.suggestedName;
            saved.push_back(p);
            return p;
        };
        tab = std::make_unique<TrackerTab>(*f.shell);
        tab->resize(1400, 900);
        tab->show();
        // The tab is made the active window and events are settled before focus goes to the
        // screen, so that later key clicks land on a widget that can take them.
        QApplication::setActiveWindow(tab.get());
        settle();
        tab->screen()->setFocus();
        settle();
    }
    // Three passes of the event loop also run events that were posted while earlier ones were
    // being handled.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // The key goes straight to the screen widget, not to whichever widget has focus.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(tab->screen(), Qt::Key(k), m);
    }
    // Each character becomes its own key click. For example, "3c" sends '3' and then 'c', as a
    // user would type them.
    void keys(const char* s) {
        for (const char* c = s; *c; ++c)
            QTest::keyClicks(tab->screen(), QString(QChar(*c)));
    }
    // Reads the song from the store under TK_KEY and passes it through tkFix. This checks what was
    // saved, not the editor's live copy.
    TkSong stored() const { return tkFix(f.store->get(TK_KEY)); }
};

// Widgets of the page that stick out of it (the screen scrolls sideways on its own).
QStringList cutOff(TrackerTab* tab) {
    // Collects every visible widget of the scroll area's page that is not a scroll bar and not the
    // screen or inside the screen's parent, and whose left edge maps below 0 or whose right edge
    // maps past the page width. Each one is listed as "Class 'text' left..right".
    QStringList out;
    auto* scroll = tab->findChild<QScrollArea*>();
    QWidget* page = scroll->widget();
    QWidget* screenArea = tab->screen()->parentWidget();
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || qobject_cast<QScrollBar*>(w)) continue;
        if (w == tab->screen() || screenArea->isAncestorOf(w)) continue;
        // With the page 360 wide, a button mapped to x 300 that is 80 wide reaches 380 and is
        // reported as "... 300..380".
        const QPoint at = w->mapTo(page, QPoint(0, 0));
        if (at.x() < 0 || at.x() + w->width() > page->width())
            out << QStringLiteral("%1 '%2' %3..%4")
                       .arg(w->metaObject()->className(), english(w))
                       .arg(at.x())
                       .arg(at.x() + w->width());
    }
    return out;
}

class TrackerTabTest final : public QObject {
    Q_OBJECT
  private slots:
    // Loading the demo and pressing Play must flip the button to Stop and start at least 8 notes
    // within 1000 ms of fixture time. Space then stops playback.
    void demoPlaysWithinASecond() {
        Bench b;
        QCOMPARE(english(b.tab->control(QString::fromUtf8("\u25b6 Play"))), QString::fromUtf8("\u25b6 Play"));
        b.tab->control("Load demo")->click();
        QVERIFY(b.tab->message().startsWith("Demo loaded: 8 tracks over 4 song rows."));
        b.tab->control(QString::fromUtf8("\u25b6 Play"))->click();
        QVERIFY(b.tab->playing());
        QCOMPARE(english(b.tab->control(QString::fromUtf8("\u25b6 Play"))), QString::fromUtf8("\u25a0 Stop"));
        // The fixture's loop moves page time by hand, so this second passes without waiting.
        b.f.loop.advance(1000);
        QVERIFY2(b.tab->notesStarted() >= 8, qPrintable(QString::number(b.tab->notesStarted())));
        b.key(Qt::Key_Space);
        QVERIFY(!b.tab->playing());
        // Saved 300 ms after the change.
        b.f.loop.advance(400);
        // The stored song must have reached bpm 124 by this point.
        QCOMPARE(b.stored().bpm, 124);
    }

    // On a fresh tab, Space finds no chain in song row 00. It must leave playback off and tell the
    // user why.
    void nothingToPlayIsReported() {
        Bench b;
        b.key(Qt::Key_Space);
        QVERIFY(!b.tab->playing());
        QCOMPARE(b.tab->message(),
                 QString("Nothing to play at song row 00. Put a chain number in the song grid first."));
    }

    // Visits each screen from the keyboard alone and makes one edit on each: Song, Chain, Phrase,
    // Inst, Table, back to Song, Groove, Song, Mixer, Song.
    void everyScreenFromTheKeyboard() {
        Bench b;
        TkEditor& ed = b.tab->editor();
        b.key(Qt::Key_Return, Qt::ControlModifier); // a new chain in song row 00
        QCOMPARE(b.tab->message(), QString("New empty chain 00."));
        b.key(Qt::Key_Return);
        QVERIFY(ed.screen == TkScreen::Chain);
        b.key(Qt::Key_Return, Qt::ControlModifier);
        b.key(Qt::Key_Return);
        QVERIFY(ed.screen == TkScreen::Phrase);
        b.keys("a");
        QCOMPARE(tkPhraseAt(ed.doc, 0).rows[0].n, 60);
        // Typing the note has already moved the cursor to row 1, so after Tab the digits "3c" land
        // in rows[1].v.
        b.key(Qt::Key_Tab);
        b.keys("3c");
        QCOMPARE(tkPhraseAt(ed.doc, 0).rows[1].v, 0x3C);
        // Back to row 0, then two Tabs to the first effect column. "g" picks FX_GLD, and after
        // Right the digits write its value 0x03.
        b.key(Qt::Key_Up);
        b.key(Qt::Key_Tab);
        b.key(Qt::Key_Tab);
        b.keys("g");
        b.key(Qt::Key_Right);
        b.keys("03");
        QVERIFY(tkPhraseAt(ed.doc, 0).rows[0].fx[0] == (TkFx{FX_GLD, 0x03}));
        b.key(Qt::Key_Left);
        b.key(Qt::Key_Left);
        b.key(Qt::Key_Return); // the instrument of the row
        QVERIFY(ed.screen == TkScreen::Inst);
        b.key(Qt::Key_Down);
        b.key(Qt::Key_Right, Qt::AltModifier); // TYPE drum -> synth
        QCOMPARE(ed.doc.inst[0].type, std::string("synth"));
        b.key(Qt::Key_Return);
        QVERIFY(ed.screen == TkScreen::Table);
        b.keys("0c");
        QCOMPARE(tkTableAt(ed.doc, 0).rows[0].n, 12);
        // Four steps back from Table pass Inst, Phrase and Chain, ending on Song.
        for (int i = 0; i < 4; ++i)
            b.key(Qt::Key_Left, Qt::ControlModifier);
        QVERIFY(ed.screen == TkScreen::Song);
        b.key(Qt::Key_Up, Qt::ControlModifier);
        QVERIFY(ed.screen == TkScreen::Groove);
        b.keys("8");
        QCOMPARE(ed.doc.grooves.at(0)[0], 48); // 6 then 8 is 0x68, held to 0x30
        b.key(Qt::Key_Left, Qt::ControlModifier);
        b.key(Qt::Key_Left, Qt::ControlModifier);
        b.key(Qt::Key_Left, Qt::ControlModifier);
        QVERIFY(ed.screen == TkScreen::Song);
        b.key(Qt::Key_Down, Qt::ControlModifier);
        QVERIFY(ed.screen == TkScreen::Mixer);
        // Down then Insert mutes track 0. Ctrl+Z is checked only by the message it shows.
        b.key(Qt::Key_Down);
        b.key(Qt::Key_Insert);
        QVERIFY(ed.doc.tracks[0].mute);
        b.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(b.tab->message(), QString("Undone."));
        b.key(Qt::Key_Up, Qt::ControlModifier);
        QVERIFY(ed.screen == TkScreen::Song);
    }

    // Drives the toolbar buttons and confirms the results that are kept in the store, such as the
    // record flag under TK_REC_KEY.
    void toolbarAndStoredKeys() {
        Bench b;
        TkEditor& ed = b.tab->editor();
        b.tab->control("tool:New block")->click();
        QCOMPARE(b.tab->message(), QString("New empty chain 00."));
        // The focus check is retried, so focus may return to the screen after the click has been
        // handled.
        QTRY_VERIFY(b.tab->screen()->hasFocus());
        b.tab->control("tool:Clone")->click();
        QCOMPARE(b.tab->message(), QString("Select first."));
        b.tab->control(QString::fromUtf8("tool:\u25cf Rec"))->click();
        QVERIFY(!ed.rec);
        QVERIFY(b.f.store->get(TK_REC_KEY) == Json(false));
        b.tab->control("8 tracks")->click();
        QCOMPARE(ed.doc.ch, 8);
        QVERIFY(b.tab->control("8 tracks")->isChecked());
        // The new name is stored in upper case, and the field is emptied after Return.
        b.tab->renameField()->setText("bass line");
        QTest::keyClick(b.tab->renameField(), Qt::Key_Return);
        QCOMPARE(ed.doc.inst[0].name, std::string("BASS LINE"));
        QVERIFY(b.tab->renameField()->text().isEmpty());
        // New asks for a second click before it clears the song. The first click only changes the
        // button text.
        QPushButton* fresh = b.tab->control("New");
        fresh->click();
        QCOMPARE(english(fresh), QString("Click again to clear"));
        fresh->click();
        QCOMPARE(b.tab->message(), QString("New empty song. Undo brings the previous one back."));
        QCOMPARE(ed.doc.ch, 16);
        b.tab->control("Groove")->click();
        b.tab->control("7 5 light swing")->click();
        QCOMPARE(b.tab->message(), QString("Groove 00 = 07 05."));
        b.tab->control("Load demo")->click();
        // The MIDI export goes through the stubbed save dialog exactly once.
        b.tab->control("MIDI file")->click();
        QCOMPARE(b.saved.size(), size_t(1));
        QCOMPARE(QString::fromStdString(b.saved[0].filename().string()), QString("tracker-song.mid"));
        // The demo passes "3 · Two tracks"; the list is redrawn every 1.5 s while shown.
        QTRY_VERIFY_WITH_TIMEOUT(b.tab->practiceLine(2)->text().startsWith(QString::fromUtf8("\u2713 ")),
                                 4000);
        QVERIFY(!b.tab->practiceLine(8)->text().startsWith(QString::fromUtf8("\u2713 ")));
    }

    void looksFinished() {
        Bench b;
        b.tab->control("Load demo")->click();
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        // Covers 2 colour schemes × 4 screens × 2 widths, which gives 16 layouts. Each is checked
        // for widgets that stick out of the page.
        for (const bool dark : {false, true}) {
            Theme::instance().apply(dark ? darkColours() : lightColours());
            for (const TkScreen s : {TkScreen::Song, TkScreen::Phrase, TkScreen::Inst, TkScreen::Groove}) {
                // Through the screen buttons, as a user switches screens.
                b.tab->editor().phrase = 4;
                // names[int(s)] assumes TkScreen counts Song, Chain, Phrase, Inst, Table, Groove,
                // Mixer from zero. The check after the click catches any mismatch.
                static const char* names[] = {"Song",  "Chain",  "Pattern", "Instrument",
                                              "Table", "Groove", "Mixer"};
                b.tab->control(names[int(s)])->click();
                QVERIFY(b.tab->editor().screen == s);
                for (const int width : {1400, 360}) {
                    b.tab->resize(width, 900);
                    b.settle();
                    const QStringList cut = cutOff(b.tab.get());
                    QVERIFY2(cut.isEmpty(),
                             qPrintable(QString::number(width) + ": " + cut.mid(0, 6).join("; ")));
                    if (dir.isEmpty()) continue;
                    // For example: <dir>/tracker_<screen key>_360_dark.png.
                    const QString name = QString("%1/tracker_%2_%3_%4")
                                             .arg(QString(dir))
                                             .arg(tkScreenKey(s))
                                             .arg(width)
                                             .arg(dark ? "dark" : "light");
                    b.tab->grab().save(name + ".png");
                }
            }
        }
        // The automatic theme is restored so that later tests do not inherit the dark colours.
        Theme::instance().applyAutomatic();
    }
};

SV_QTEST(TrackerTabTest)

} // namespace tracker_tab_test

#include "tracker_tab.moc"
