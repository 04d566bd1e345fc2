// The Options panel, the shortcut sheet, the splash screen and the shared questions.
#include "../qtest_registry.hpp"
#include "gui/shell/header.hpp"
#include "gui/shell/options_panel.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/tabs.hpp"
#include "gui/widgets/ask.hpp"
#include "shell_fixture.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace panels_test {
// Builds a plain placeholder label for any registered tab.
QWidget* panelFor(Shell&) { return new QLabel("panel"); }
// Static registrations made at program start. They make sure the synth and tracker tabs exist in
// this test program, which showTab and the shortcut groups below rely on.
const RegisterTab synthTab{{"synth", panelFor}};
const RegisterTab trackerTab{{"tracker", panelFor}};

// Unlike the lookup in the files test, this returns null when the Options overlay is closed.
OptionsPanel* optionsOf(Shell* s) {
    return s->optionsPanel() ? s->optionsPanel()->findChild<OptionsPanel*>() : nullptr;
}

class PanelsTest : public QObject {
    Q_OBJECT
private slots:
    // Opening Options from the header lists the sections in a fixed order. Choosing one stores it
    // under opTab, and after Escape closes the panel, reopening returns to "files".
    void optionsSectionsInOrderAndOpTabRemembered() {
        ShellFixture f;
        QTest::mouseClick(f.shell->header()->options(), Qt::LeftButton);
        OptionsPanel* p = optionsOf(f.shell);
        QVERIFY(p);
        QCOMPARE(p->sectionKeys(), (std::vector<std::string>{"audio", "sessions", "files", "keyboard", "about"}));
        QCOMPARE(p->current(), std::string("audio")); // "startup" is not built yet
        p->select("files");
        QCOMPARE(f.stored("opTab"), std::string("\"files\""));
        QTest::keyClick(f.shell->optionsPanel(), Qt::Key_Escape);
        QTRY_VERIFY(!f.shell->optionsPanel());
        QTest::mouseClick(f.shell->header()->options(), Qt::LeftButton);
        QCOMPARE(optionsOf(f.shell)->current(), std::string("files"));
        // A press outside the card closes it.
        Overlay* o = f.shell->optionsPanel();
        // A point two pixels from the left and bottom edges lies on the overlay but outside its
        // card.
        QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(2, o->height() - 2));
        QTRY_VERIFY(!f.shell->optionsPanel());
    }

    void backgroundPlaybackIsStored() {
        ShellFixture f;
        f.shell->openOptions("audio");
        auto* box = optionsOf(f.shell)->section("audio")->findChild<QCheckBox*>("svBgPlay");
        QVERIFY(box && box->isChecked());
        box->click();
        QCOMPARE(f.stored("bgPlay"), std::string("false"));
    }

    // The version line starts with a fixed prefix followed by a non-empty fingerprint. The
    // changelog labels exist only after the second inner tab has been shown.
    void aboutShowsTheVersionLineAndBuildsTheChangelogOnView() {
        ShellFixture f;
        f.shell->openOptions("about");
        QWidget* about = optionsOf(f.shell)->section("about");
        auto* line = about->findChild<QLabel*>("svVersionLine");
        QVERIFY(line->text().startsWith("Sonorvale 2.0.0 · build 70 · desktop · fingerprint "));
        QVERIFY(line->text().size() > QString("Sonorvale 2.0.0 · build 70 · desktop · fingerprint ").size());
        auto* tabs = qobject_cast<QTabWidget*>(about);
        QCOMPARE(tabs->count(), 2);
        QVERIFY(about->findChildren<QLabel*>("svChangelogVersion").isEmpty());
        tabs->setCurrentIndex(1);
        const auto versions = about->findChildren<QLabel*>("svChangelogVersion");
        QVERIFY(!versions.isEmpty());
        QCOMPARE(versions.first()->text(), QString("2.0.0  ·  this version"));
        // Opening the section again from the menu shows the first inner tab.
        optionsOf(f.shell)->select("files");
        optionsOf(f.shell)->select("about");
        QCOMPARE(tabs->currentIndex(), 0);
    }

    // Shift+? sent to a widget that is not a text field opens the sheet. The group for the open
    // tab is marked, and its groupTab property reads "tracker".
    void shortcutSheetOpensWithQuestionMarkOutsideTextFields() {
        ShellFixture f;
        f.shell->showTab("tracker");
        QTest::keyClick(f.shell->header()->stopAll(), Qt::Key_Question, Qt::ShiftModifier);
        QVERIFY(f.shell->shortcutSheet());
        Overlay* sheet = f.shell->shortcutSheet();
        auto* marked = sheet->findChild<QWidget*>("svShortcutGroupMarked");
        QVERIFY(marked);
        QCOMPARE(marked->property("groupTab").toString(), QString("tracker"));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!f.shell->shortcutSheet());
        // Inside a text field "?" is just a character.
        auto* field = new QLineEdit(f.shell->panel("tracker"));
        field->show();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Question, Qt::ShiftModifier);
        QVERIFY(!f.shell->shortcutSheet());
        QCOMPARE(field->text(), QString("?"));
        // "Close" closes it; Ctrl+? does not open it.
        f.shell->toggleShortcuts();
        QTest::mouseClick(f.shell->shortcutSheet()->findChild<QPushButton*>("svShortcutClose"), Qt::LeftButton);
        QTRY_VERIFY(!f.shell->shortcutSheet());
        // Adding Ctrl to the same key must not open the sheet.
        QTest::keyClick(f.shell->header()->stopAll(), Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!f.shell->shortcutSheet());
    }

    // The sheet, the changelog, the group bar and Options name only what this build has.
    void onlyExistingFeaturesAreListed() {
        // The groups hold the general one, whose groupTab is empty, plus synth and tracker. Every
        // non-empty group must name a registered tab, and studio may appear only if that tab is
        // registered.
        ShellFixture f;
        f.shell->toggleShortcuts();
        QStringList groups;
        for (auto* g : f.shell->shortcutSheet()->findChildren<QWidget*>())
            if (g->objectName().startsWith("svShortcutGroup")) groups << g->property("groupTab").toString();
        QVERIFY(groups.contains("") && groups.contains("synth") && groups.contains("tracker"));
        for (const auto& g : groups) QVERIFY2(g.isEmpty() || findTab(g.toStdString()), qPrintable(g));
        QVERIFY(!groups.contains("studio") || findTab("studio"));
        f.shell->toggleShortcuts();
        QTRY_VERIFY(!f.shell->shortcutSheet());

        // One group in use: no group bar (its only button would lead nowhere).
        const bool twoGroups = tabGroupsInUse().size() > 1;
        // The group bar's "create" button exists exactly when more than one tab group is in use,
        // and the changelog's note about two groups follows the same rule.
        QCOMPARE(f.shell->header()->groupButton("create") != nullptr, twoGroups);
        f.shell->openOptions("about");
        auto* tabs = qobject_cast<QTabWidget*>(optionsOf(f.shell)->section("about"));
        tabs->setCurrentIndex(1);
        bool groupsNote = false;
        for (auto* l : tabs->findChildren<QLabel*>())
            if (l->text().contains("two groups")) groupsNote = true;
        QCOMPARE(groupsNote, twoGroups);
        // The Options button's tip lists the sections there are.
        const QString tip = f.shell->header()->options()->toolTip();
        QVERIFY(tip.contains("Sessions") && tip.contains("About & licences"));
        const auto sections = optionsSections();
        // The tooltip may mention MIDI only if a section with key "midi" is registered.
        QVERIFY(!tip.contains("MIDI") || std::any_of(sections.begin(), sections.end(),
                                                     [](const OptionsSection& s) { return s.key == "midi"; }));
    }

    void splashShowsForANewUserAndKeepsKeysFromThePage() {
        // Default AppOptions count as a new user, so the splash shows with focus on its OK button.
        // While it is up, Shift+? does not open the shortcut sheet.
        ShellFixture f(host::AppOptions{});
        Overlay* splash = f.shell->splash();
        QVERIFY(splash);
        auto* ok = splash->findChild<QPushButton*>("svSplashOk");
        QVERIFY(splash->findChild<QPushButton*>("svSplashDonate"));
        QCOMPARE(f.window->focusWidget(), ok);
        QTest::keyClick(f.shell->header()->stopAll(), Qt::Key_Question, Qt::ShiftModifier);
        QVERIFY(!f.shell->shortcutSheet());
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f.shell->splash(), 3000);
    }

    void splashIsSkippedWithSplashOff() {
        // splashOff is stored before boot() is called by hand; with it set, no splash appears.
        ShellFixture f(host::AppOptions{}, false);
        f.store->set("splashOff", true);
        f.shell->boot();
        QVERIFY(!f.shell->splash());
    }

    void askReplaceAnswers() {
        ShellFixture f;
        std::optional<bool> answer;
        // askReplace builds the title, a "kind: “name”" line and a fixed warning, with focus on
        // Cancel. Escape answers false.
        Overlay* o = askReplace(f.shell, "Warm pad", "Sample", [&](bool yes) { answer = yes; });
        QCOMPARE(o->findChild<QLabel*>("svAskTitle")->text(), QString("Replace existing file?"));
        QCOMPARE(o->findChild<QLabel*>("svAskName")->text(), QString("Sample: “Warm pad”"));
        QCOMPARE(o->findChild<QLabel*>("svAskText")->text(),
                 QString("A file with this name already exists. Replacing it cannot be undone."));
        QCOMPARE(f.window->focusWidget(), o->findChild<QPushButton*>("svAskCancel"));
        QTest::keyClick(o, Qt::Key_Escape);
        QCOMPARE(answer, std::optional<bool>(false));
        answer.reset();
        // askConfirm takes the label of its OK button as the last argument, and clicking it
        // answers true.
        o = askConfirm(f.shell, "Delete this file?", "Bass", "This cannot be undone.", [&](bool y) { answer = y; }, "Delete");
        QCOMPARE(o->findChild<QPushButton*>("svAskOk")->text(), QString("Delete"));
        QTest::mouseClick(o->findChild<QPushButton*>("svAskOk"), Qt::LeftButton);
        QCOMPARE(answer, std::optional<bool>(true));
    }

    void volumeIsStoredAndStopAllRunsItsHooks() {
        ShellFixture f;
        int stops = 0;
        f.shell->addStopAll([&] { ++stops; });
        // The volume starts at 0.7. Setting the header slider to 42 stores "0.42", so the slider
        // counts in hundredths; Stop All runs each added hook once.
        QCOMPARE(f.shell->volume(), 0.7);
        f.shell->header()->volume()->setValue(42);
        QCOMPARE(f.stored("vol"), std::string("0.42"));
        QTest::mouseClick(f.shell->header()->stopAll(), Qt::LeftButton);
        QCOMPARE(stops, 1);
    }

    void saveFileGoesThroughTheSaveDialog() {
        ShellFixture f;
        // The process id in the directory name keeps parallel test runs from sharing it.
        const QString dir = QDir::temp().filePath("sv-save-" + QString::number(QCoreApplication::applicationPid()));
        QDir().mkpath(dir);
        host::SaveDialogRequest seen;
        f.services.saveDialog = [&](const host::SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
            seen = r;
            return std::filesystem::path(dir.toStdString()) / "out.mid";
        };
        // saveFile passes the suggested name unchanged, including the space and the accented
        // letter, and passes its extension "mid" as the filter pattern. The content is then
        // written to the path the dialog returned.
        const SaveResult ok = f.shell->saveFile("my song é.mid", "MThd");
        QCOMPARE(ok.value("ok", false), true);
        QCOMPARE(seen.suggestedName, std::string("my song é.mid"));
        QCOMPARE(seen.filterPattern.value_or(""), std::string("mid"));
        QFile written(dir + "/out.mid");
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("MThd"));
        f.services.saveDialog = [](const host::SaveDialogRequest&) { return std::optional<std::filesystem::path>(); };
        // A dialog that returns nothing makes saveFile answer ok false with the code "declined".
        QCOMPARE(f.shell->saveFile("x.wav", "RIFF").dump(), std::string(R"({"ok":false,"code":"declined"})"));
        QDir(dir).removeRecursively();
    }

    void extOpenOnlyHandsOnWebAddresses() {
        ShellFixture f;
        std::vector<std::string> opened;
        f.services.opener = [&](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        // Only web addresses reach the opener, and the scheme is matched regardless of case. The
        // refused file and script addresses never reach the opener.
        QVERIFY(f.shell->extOpen("HTTPS://example.org/a"));
        QVERIFY(!f.shell->extOpen("file:///etc/passwd"));
        QVERIFY(!f.shell->extOpen("javascript:alert(1)"));
        QCOMPARE(opened, std::vector<std::string>{"HTTPS://example.org/a"});
    }

    // Links in any label of the window reach extOpen, except those pointing at this machine and
    // those whose label handles them itself.
    void clickedLinksGoThroughExtOpen() {
        ShellFixture f;
        std::vector<std::string> opened;
        f.services.opener = [&](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        auto* routed = new QLabel(f.shell);
        auto* own = new QLabel(f.shell);
        own->setProperty("svOwnLinks", true);
        routed->show();
        own->show();
        QCoreApplication::processEvents();
        for (const char* u : {"https://example.org/help", "http://localhost:8080/x", "http://127.0.0.1/y"})
            emit routed->linkActivated(u);
        emit own->linkActivated("https://example.org/own");
        QCOMPARE(opened, std::vector<std::string>{"https://example.org/help"});
        QVERIFY(!routed->openExternalLinks());
    }
};

SV_QTEST(PanelsTest)

} // namespace panels_test

#include "panels.moc"
