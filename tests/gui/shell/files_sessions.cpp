// Options → Files (rename, duplicate, delete, filter) and Options → Sessions (snapshots, reset).
#include "../qtest_registry.hpp"
#include "core/store/library.hpp"
#include "core/store/sessions.hpp"
#include "gui/shell/files_section.hpp"
#include "gui/shell/library_watch.hpp"
#include "gui/shell/options_panel.hpp"
#include "gui/widgets/status_line.hpp"
#include "shell_fixture.hpp"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace files_sessions_test {
OptionsPanel* optionsOf(Shell* s) { return s->optionsPanel()->findChild<OptionsPanel*>(); }

Overlay* visibleAsk(Shell* s) {
    for (auto* o : s->findChildren<Overlay*>("svAsk"))
        if (o->isVisible()) return o;
    return nullptr;
}

FilesSection* openFiles(ShellFixture& f) {
    f.shell->openOptions("files");
    return qobject_cast<FilesSection*>(optionsOf(f.shell)->section("files"));
}

class FilesSessionsTest : public QObject {
    Q_OBJECT
private slots:
    // Saves a synth patch "Pad" that is referenced twice: once inside the saved prog entry "Verse"
    // as "u:Pad", and once in the stored catInst value. After the rename, both references must
    // read "u:Warm pad" and the library must no longer hold the old name.
    void renameRewritesEveryReferenceAndReloads() {
        ShellFixture f;
        f.lib->save("synth", "Pad", Json{{"osc", "saw"}});
        f.lib->save("prog", "Verse", Json{{"inst", "u:Pad"}});
        f.store->set("catInst", Json{{"house", "u:Pad"}});
        FilesSection* files = openFiles(f);
        QVERIFY(files);
        // With no kind remembered, the section opens on synth patches, and the combo entry shows
        // how many are saved, here 1.
        QCOMPARE(files->kind(), std::string("synth"));
        QCOMPARE(files->kinds()->currentText(), QString("Synth patches (1)"));
        QCOMPARE(files->shownNames(), std::vector<std::string>{"Pad"});
        files->rename("Pad", "Warm pad");
        // Only the start and the end of the message are compared, so the wording between them can
        // change without breaking the test.
        QVERIFY(files->message().startsWith("Renamed. "));
        QVERIFY(files->message().endsWith("Sonorvale reloads to show the change…"));
        QVERIFY(f.lib->has("synth", "Warm pad") && !f.lib->has("synth", "Pad"));
        QCOMPARE(f.lib->get("prog", "Verse").dump(), std::string(R"({"inst":"u:Warm pad"})"));
        QCOMPARE(f.store->get("catInst").dump(), std::string(R"({"house":"u:Warm pad"})"));
        // QTRY polls for up to 3000 ms, well above the delay noted at the end of the line; once
        // the shell has relaunched, the list shows only the new name.
        QTRY_VERIFY_WITH_TIMEOUT(f.relaunched.has_value(), 3000); // after 900 ms
        QCOMPARE(files->shownNames(), std::vector<std::string>{"Warm pad"});
    }

    // Renaming A onto the existing B asks first. Cancel keeps B's content {"v":2}; a second try
    // answered with OK overwrites B with A's content {"v":1} and removes A.
    void renameOntoAnExistingNameAsksFirst() {
        ShellFixture f;
        f.lib->save("synth", "A", Json{{"v", 1}});
        f.lib->save("synth", "B", Json{{"v", 2}});
        FilesSection* files = openFiles(f);
        files->rename("A", "B");
        Overlay* ask = visibleAsk(f.shell);
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskCancel"), Qt::LeftButton);
        QCOMPARE(files->message(), QString("Not renamed."));
        QCOMPARE(f.lib->get("synth", "B").dump(), std::string(R"({"v":2})"));
        // Handles events queued by the cancelled question before the second rename raises a new
        // one.
        QApplication::processEvents();
        files->rename("A", "B");
        ask = visibleAsk(f.shell);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskOk"), Qt::LeftButton);
        QCOMPARE(f.lib->get("synth", "B").dump(), std::string(R"({"v":1})"));
        QVERIFY(!f.lib->has("synth", "A"));
    }

    // Goes through the row's own widgets: the Rename button reveals the line edit
    // svFileRenameField, and Return in it commits. Here the message is exactly "Renamed.", without
    // the reload text expected in the first test.
    void renameThroughTheRowField() {
        ShellFixture f;
        f.lib->save("melody", "Tune", Json::array());
        FilesSection* files = openFiles(f);
        files->selectKind("melody");
        auto rows = files->findChildren<QWidget*>("svFileRow");
        QCOMPARE(rows.size(), 1);
        QPushButton* renameButton = nullptr;
        // The button is found by its visible text; if several matched, the last one would be kept.
        for (auto* b : rows[0]->findChildren<QPushButton*>())
            if (b->text() == "Rename") renameButton = b;
        QTest::mouseClick(renameButton, Qt::LeftButton);
        auto* field = rows[0]->findChild<QLineEdit*>("svFileRenameField");
        QVERIFY(field);
        field->setText("Tune two");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(files->message(), QString("Renamed."));
        QVERIFY(f.lib->has("melody", "Tune two"));
    }

    // Duplicating the same file twice yields "Bass copy" and then "Bass copy 2", so numbering
    // starts at 2 once the plain copy name is taken.
    void duplicateFilterAndDelete() {
        ShellFixture f;
        f.lib->save("synth", "Bass", Json{{"v", 1}});
        f.store->set("inst", "u:Bass");
        FilesSection* files = openFiles(f);
        files->duplicate("Bass");
        files->duplicate("Bass");
        QCOMPARE(files->message(), QString("Copied."));
        QCOMPARE(files->shownNames(), (std::vector<std::string>{"Bass", "Bass copy", "Bass copy 2"}));
        // The filter ignores case: "COPY 2" keeps only "Bass copy 2". A filter that matches
        // nothing shows the "Nothing matches." label instead of rows.
        files->filter()->setText("COPY 2");
        QCOMPARE(files->shownNames(), std::vector<std::string>{"Bass copy 2"});
        files->filter()->setText("zzz");
        QVERIFY(files->shownNames().empty());
        QCOMPARE(files->findChild<QLabel*>("svFilesEmpty")->text(), QString("Nothing matches."));
        // Clears the filter so the whole list is back before the delete below.
        files->filter()->clear();

        // Deleting asks first, and the question counts the references. The one reference set up
        // above, the stored inst value "u:Bass", gives "1 places".
        files->remove("Bass");
        Overlay* ask = visibleAsk(f.shell);
        QVERIFY(ask);
        QCOMPARE(ask->findChild<QLabel*>("svAskTitle")->text(), QString("Delete this file?"));
        QCOMPARE(ask->findChild<QLabel*>("svAskText")->text(),
                 QString("It is used in 1 places, which will fall back to a default. This cannot be undone "
                         "(unless you have a backup)."));
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskOk"), Qt::LeftButton);
        QCOMPARE(files->message(), QString("Deleted."));
        QVERIFY(!f.lib->has("synth", "Bass"));
        QCOMPARE(f.stored("inst"), std::string("\"u:Bass\"")); // references stay as they are

        // A kind with nothing saved shows a different empty text than a filter with no match, so
        // the two empty states can be told apart.
        files->selectKind("wt");
        QCOMPARE(files->findChild<QLabel*>("svFilesEmpty")->text(), QString("Nothing saved here yet."));
        // Runs the event loop once more before the fixture is destroyed.
        QTest::qWait(0);
    }

    // Choosing a kind in the combo stores it under filesKind as a JSON string. Qt emits activated
    // only on user interaction, not on setCurrentIndex, so the test emits it by hand.
    void filesKindIsRemembered() {
        ShellFixture f;
        FilesSection* files = openFiles(f);
        const int i = files->kinds()->findData("prog");
        files->kinds()->setCurrentIndex(i);
        emit files->kinds()->activated(i);
        QCOMPARE(f.stored("filesKind"), std::string("\"prog\""));
    }

    // Saves a snapshot with the button, then saves the same name again with Return, which asks
    // first; Cancel reports "Not saved.". The list then shows the snapshot, and answering OK to
    // Load's question makes the shell relaunch.
    void snapshotsSaveReplaceAndList() {
        ShellFixture f;
        f.shell->openOptions("sessions");
        QWidget* s = optionsOf(f.shell)->section("sessions");
        auto* name = s->findChild<QLineEdit*>("svSnapName");
        auto* save = s->findChild<QPushButton*>("svSnapSave");
        auto* message = s->findChild<StatusLine*>("svSessionsMessage");
        // Only the leading part of the status text is fixed here.
        QVERIFY(s->findChild<QLabel*>("svSessionsStatus")->text().startsWith("Saved on this computer. Use Options → Sessions → Export backup"));
        name->setText("Evening");
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(message->text(), QString("Saved snapshot “Evening”."));
        // Lets pending events run before the store is checked directly with snapExists.
        QApplication::processEvents();
        QVERIFY(snapExists(*f.store, "Evening"));
        name->setText("Evening");
        QTest::keyClick(name, Qt::Key_Return);
        Overlay* ask = visibleAsk(f.shell);
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskCancel"), Qt::LeftButton);
        QCOMPARE(message->text(), QString("Not saved."));
        // The list shows the snapshot with Load and Delete.
        QApplication::processEvents();
        auto* list = s->findChild<QWidget*>("svSnapList");
        QStringList texts;
        for (auto* l : list->findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains("Evening"));
        // Loading asks before replacing every tab.
        QPushButton* load = nullptr;
        for (auto* b : list->findChildren<QPushButton*>())
            if (b->text() == "Load") load = b;
        QTest::mouseClick(load, Qt::LeftButton);
        ask = visibleAsk(f.shell);
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskOk"), Qt::LeftButton);
        // Unlike the rename, the relaunch here is already recorded right after OK, so no QTRY wait
        // is used.
        QVERIFY(f.relaunched.has_value());
    }

    // The message names the file the dialog chose, not the name it suggested.
    void exportedBackupNamesTheChosenFile() {
        ShellFixture f;
        // The stub dialog ignores the request and always returns this path in the fixture's data
        // directory. The message must therefore name backup_test.json rather than any suggested
        // name.
        const QString chosen = f.dataDir.filePath("backup_test.json");
        f.services.saveDialog = [&](const host::SaveDialogRequest&) {
            return std::optional<std::filesystem::path>(chosen.toStdString());
        };
        f.shell->openOptions("sessions");
        QWidget* s = optionsOf(f.shell)->section("sessions");
        QTest::mouseClick(s->findChild<QPushButton*>("svExportBackup"), Qt::LeftButton);
        QCOMPARE(s->findChild<StatusLine*>("svSessionsMessage")->text(), QString("Backup saved as backup_test.json."));
        QVERIFY(QFile::exists(chosen));
        // A dialog that returns an empty optional stands for the user cancelling, which reports
        // "Not saved." and writes nothing new.
        f.services.saveDialog = [](const host::SaveDialogRequest&) { return std::optional<std::filesystem::path>(); };
        QTest::mouseClick(s->findChild<QPushButton*>("svExportBackup"), Qt::LeftButton);
        QCOMPARE(s->findChild<StatusLine*>("svSessionsMessage")->text(), QString("Not saved."));
    }

    // Another process (the command-line tool) deletes and renames saved patches while the program
    // runs: the program's library follows within one check.
    void libraryFollowsChangesFromAnotherProcess() {
        ShellFixture f;
        f.lib->save("synth", "Fat bass", Json{{"v", 1}});
        f.lib->save("synth", "Pad", Json{{"v", 2}});
        int heard = 0;
        f.lib->onChange([&](const LibEvent&) { ++heard; });
        {
            // A second Store opened on the same data directory, with its own Library, edits the
            // files the way a separate process would. The braces end its lifetime before any check
            // runs.
            auto other = Store::open(f.dataDir.path().toStdString());
            QVERIFY(other.ok());
            Library cli(*other.value());
            QVERIFY(cli.del("synth", "Fat bass"));
            // Copying Pad's content under a new name and then deleting Pad together act as a
            // rename seen from outside.
            QVERIFY(cli.saveExact("synth", "Warm pad", cli.get("synth", "Pad"), 5));
            QVERIFY(cli.del("synth", "Pad"));
        }
        QVERIFY(f.lib->has("synth", "Fat bass")); // not yet looked
        // Advancing the fixture's loop by one check interval is enough for the library to drop
        // both deleted names, pick up "Warm pad" with Pad's content {"v":2}, and report at least
        // one change.
        f.loop.advance(LibraryWatch::CHECK_MS);
        QVERIFY(!f.lib->has("synth", "Fat bass"));
        QVERIFY(!f.lib->has("synth", "Pad"));
        QCOMPARE(f.lib->get("synth", "Warm pad").dump(), std::string(R"({"v":2})"));
        QVERIFY(heard > 0);
        // Our own writes are no outside change.
        heard = 0;
        f.lib->save("synth", "Mine", Json::object());
        // The counter is cleared again after the save, so that events fired by the save itself are
        // not counted; only the following check must stay silent.
        heard = 0;
        f.loop.advance(LibraryWatch::CHECK_MS);
        QCOMPARE(heard, 0);
    }

    // Reset needs two clicks. The first only relabels the button "Confirm reset" and leaves tmBpm
    // stored. The second clears stored values like tmBpm but keeps library files such as "Keep
    // me", then relaunches.
    void resetAllTabsArmsFirst() {
        ShellFixture f;
        f.store->set("tmBpm", 90);
        f.lib->save("synth", "Keep me", Json::object());
        f.shell->openOptions("sessions");
        auto* reset = optionsOf(f.shell)->section("sessions")->findChild<QPushButton*>("svResetAll");
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(reset->text(), QString("Confirm reset"));
        QVERIFY(f.store->text("tmBpm"));
        QTest::mouseClick(reset, Qt::LeftButton);
        QVERIFY(!f.store->text("tmBpm"));
        QVERIFY(f.lib->has("synth", "Keep me"));
        QVERIFY(f.relaunched.has_value());
    }

    // The first click on Import pasted only reveals the paste box; each later click imports its
    // text. The three texts fail as malformed JSON, as a backup of another app, and as the right
    // app with no state. None leads to a relaunch.
    void importRejectsTextsThatAreNoBackup() {
        ShellFixture f;
        f.shell->openOptions("sessions");
        QWidget* s = optionsOf(f.shell)->section("sessions");
        auto* paste = s->findChild<QPushButton*>("svImportPasted");
        QTest::mouseClick(paste, Qt::LeftButton);
        auto* box = s->findChild<QPlainTextEdit*>("svPasteBox");
        QVERIFY(box->isVisible());
        QCOMPARE(box->placeholderText(), QString("Paste a backup JSON here, then press Import pasted again."));
        auto* message = s->findChild<StatusLine*>("svSessionsMessage");
        const std::pair<const char*, const char*> cases[] = {
            {"{nope", "That is not valid JSON."},
            {R"({"app":"other","state":{}})", "That file is not a Sonorvale backup."},
            {R"({"app":"sonorvale"})", "That file is not a Sonorvale backup."}};
        for (const auto& [text, expect] : cases) {
            box->setPlainText(text);
            QTest::mouseClick(paste, Qt::LeftButton);
            QCOMPARE(message->text(), QString(expect));
        }
        QVERIFY(!f.relaunched);
    }
};

SV_QTEST(FilesSessionsTest)

} // namespace files_sessions_test

#include "files_sessions.moc"
