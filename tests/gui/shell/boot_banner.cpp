// Start-up: guarded start functions, the start-up error banner and its buttons, safe start.
#include "../qtest_registry.hpp"
#include "core/store/backup.hpp"
#include "gui/shell/banner.hpp"
#include "gui/shell/header.hpp"
#include "gui/shell/registry.hpp"
#include "shell_fixture.hpp"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <fstream>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace boot_banner_test {
// Records which start functions ran, in order. g_fail makes the three guarded ones throw; init()
// clears both before each test.
std::vector<std::string> g_ran;
bool g_fail = false;
// Each registered tab shows a plain label, enough for the shell to have a theory tab to switch to.
QWidget* panelFor(Shell&) { return new QLabel("panel"); }
const RegisterTab synthTab{{"synth", panelFor}};
const RegisterTab theoryTab{{"theory", panelFor}};

// The name is recorded before the throw, so a failing function still shows in g_ran.
void maybeThrow(const char* name, const char* message) {
    g_ran.push_back(name);
    if (g_fail) throw std::runtime_error(message);
}
// Registered out of order on purpose: boot runs them in the documented order.
const RegisterStart s1{{"initSongTab", [](Shell&) { maybeThrow("initSongTab", "bad song") ; }}};
// The synth start function never throws, so with g_fail set exactly three of the four fail.
const RegisterStart s2{{"initTheoryTab", [](Shell&) { maybeThrow("initTheoryTab", "bad key"); }}};
const RegisterStart s3{{"initFMLab", [](Shell&) { maybeThrow("initFMLab", "bad patch"); }}};
const RegisterStart s4{{"initSynthTab", [](Shell&) { g_ran.push_back("initSynthTab"); }}};

// A shell on a store kept in `dir`, started as the program starts it.
struct DiskShell {
    // Declared in this order because lib is built from *store, and the shell lives in the window.
    std::unique_ptr<Store> store;
    Library lib;
    std::optional<host::AppOptions> relaunched;
    MainWindow window;
    Shell* shell;
    DiskShell(const QString& dir, ShellFixture& base)
        : store(Store::openForStart(dir.toStdString(), false)), lib(*store) {
        ShellDeps deps;
        deps.store = store.get();
        deps.lib = &lib;
        deps.loop = &base.loop;
        deps.services = &base.services;
        deps.options = ShellFixture::automation();
        // A relaunch only records its options, so tests can check them without restarting.
        deps.relaunch = [this](const host::AppOptions& o) { relaunched = o; };
        shell = new Shell(deps);
        window.setCentralWidget(shell);
        window.resize(800, 600);
        window.show();
        // The shell boots after the window is shown, as it does at program start.
        shell->boot();
    }
    // The shell is taken out of the window and deleted before the members, so it never outlives
    // the store and library it uses.
    ~DiskShell() { delete window.takeCentralWidget(); }
};

// The name includes the process id so separate test processes never share a folder, and any
// leftover folder is removed first.
QString freshDir(const char* name) {
    const auto dir = QDir::temp().filePath(QString(name) + "-" + QString::number(QCoreApplication::applicationPid()));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

class BootBannerTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init() before each test slot, so g_ran and g_fail never carry over between
    // tests.
    void init() {
        g_ran.clear();
        g_fail = false;
    }

    void startFunctionsRunInOrder() {
        ShellFixture f;
        // Boot follows its own order, not the order the functions were registered in.
        QCOMPARE(g_ran, (std::vector<std::string>{"initSynthTab", "initTheoryTab", "initSongTab", "initFMLab"}));
        QVERIFY(f.shell->banner()->isHidden());
    }

    // The count covers every failure, but only the first two are spelled out: three failures give
    // "(3)" with two entries joined by " · ".
    void bannerTextWithOneAndThreeFailures() {
        QCOMPARE(startupBannerText({{"initTheoryTab", "bad key"}}),
                 QString("Part of Sonorvale failed to start (1): initTheoryTab: bad key. Your saved work is untouched."));
        QCOMPARE(startupBannerText({{"initTheoryTab", "bad key"}, {"initSongTab", "bad song"}, {"initFMLab", "x"}}),
                 QString("Part of Sonorvale failed to start (3): initTheoryTab: bad key · initSongTab: bad song. "
                         "Your saved work is untouched."));
    }

    void failuresLeaveTheOtherTabsWorkingAndShowTheBanner() {
        g_fail = true;
        ShellFixture f;
        QCOMPARE(f.shell->bootFailures().size(), size_t(3));
        // All four ran: a throw does not stop boot from running the later functions.
        QCOMPARE(g_ran.size(), size_t(4)); // each failure let the next function run
        Banner* b = f.shell->banner();
        QVERIFY(!b->isHidden());
        QCOMPARE(b->text(), QString("Part of Sonorvale failed to start (3): initTheoryTab: bad key · initSongTab: "
                                    "bad song. Your saved work is untouched."));
        for (const char* en : {"Repair damaged data", "Reset the synth patch", "Sessions & backups", "Safe start", "Dismiss"})
            QVERIFY2(b->buttonFor(en), en);
        // A failed start does not stop tabs from working: the theory tab can still be shown.
        f.shell->showTab("theory");
        QCOMPARE(f.shell->currentTab(), std::string("theory"));
        QTest::mouseClick(b->buttonFor("Dismiss"), Qt::LeftButton);
        QVERIFY(b->isHidden());
    }

    // Only known start functions map to store keys: an unlisted one gives nothing, and the three
    // listed give their keys in order.
    void repairIsOfferedOnlyForListedFunctions() {
        QVERIFY(repairKeysFor({{"initTabScroll", "x"}}).empty());
        QCOMPARE(repairKeysFor({{"initComposeTab", "x"}, {"initHelperTab", "y"}, {"initVocal", "z"}}),
                 (std::vector<std::string>{"motif", "ss", "hp"}));
    }

    // The store lives on disk because backups are kept there. thKey and song belong to failing
    // start functions, while vol is unrelated and must survive.
    void repairBacksUpRemovesOnlyTheFailedKeysAndReloads() {
        const auto dir = QDir::temp().filePath("sv-boot-repair-" + QString::number(QCoreApplication::applicationPid()));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        g_fail = true;
        ShellFixture f(ShellFixture::automation(), false);
        auto disk = Store::openForStart(dir.toStdString(), false);
        // A shell on a store kept on disk, where backups live.
        ShellDeps deps;
        deps.store = disk.get();
        Library lib(*disk);
        deps.lib = &lib;
        deps.loop = &f.loop;
        deps.services = &f.services;
        deps.options = ShellFixture::automation();
        std::optional<host::AppOptions> relaunched;
        deps.relaunch = [&](const host::AppOptions& o) { relaunched = o; };
        disk->set("thKey", Json{{"i", 3}, {"mode", "minor"}});
        disk->set("song", Json{{"scenes", Json::array()}, {"secs", Json::array()}});
        disk->set("vol", 0.3);
        {
            Shell shell(deps);
            shell.boot();
            QPushButton* repair = shell.banner()->buttonFor("Repair damaged data");
            QVERIFY(repair);
            QTest::mouseClick(repair, Qt::LeftButton);
        }
        QVERIFY(relaunched.has_value());
        QVERIFY(!disk->text("thKey"));
        QVERIFY(!disk->text("song"));
        QCOMPARE(disk->get("vol", 0.7).get<double>(), 0.3);
        const auto backups = BackupDb(disk->database()).list();
        QCOMPARE(backups.size(), size_t(1));
        // The rfind(…, 0) == 0 check tests that the backup id starts with "repair-".
        QVERIFY(backups[0].id.rfind("repair-", 0) == 0);
        QVERIFY(backups[0].raw.count("thKey"));
        QDir(dir).removeRecursively();
    }

    // The database file is replaced with text that is not a database. Both colour schemes are run
    // in turn to grab pictures of the banner.
    void aRecoveredDatabaseIsToldOnceInTheBanner() {
        const QString dir = freshDir("sv-boot-recovered");
        { std::ofstream(QDir(dir).filePath("sonorvale.db").toStdString()) << "not a database"; }
        ShellFixture base(ShellFixture::automation(), false);
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Theme::instance().applyAutomatic();
            // The first pass recovered the file, so the dark pass writes junk again to have
            // something to recover.
            if (std::string(scheme) == "dark")
                std::ofstream(QDir(dir).filePath("sonorvale.db").toStdString(), std::ios::trunc) << "still not";
            DiskShell d(dir, base);
            const auto r = d.store->recovery();
            QVERIFY(r);
            Banner* b = d.shell->banner();
            QCOMPARE(b->kind(), QString("recovered"));
            QCOMPARE(b->text(), QString::fromStdString(recoveryText(*r)));
            QVERIFY(b->text().contains("0 entries recovered, 0 lost"));
            QVERIFY(b->text().contains(QString::fromStdString(r->keptAs.string())));
            QVERIFY(b->text().contains("restore a backup in Options \u2192 Sessions"));
            // A recovered database still saves: the header says it is saved.
            QCOMPARE(d.shell->header()->saveStatus()->text(), QString("Saved on this computer"));
            // Pictures at a desktop size and a narrow size are saved only when SV_GRAB_DIR is set.
            if (const QByteArray grabDir = qgetenv("SV_GRAB_DIR"); !grabDir.isEmpty()) {
                for (QSize size : {QSize(800, 600), QSize(360, 480)}) {
                    d.window.resize(size);
                    QApplication::processEvents();
                    d.window.grab().save(QDir(QString::fromLocal8Bit(grabDir))
                                             .filePath(QString("recovered-%1x%2-%3.png")
                                                           .arg(size.width())
                                                           .arg(size.height())
                                                           .arg(scheme)));
                }
            }
            QTest::mouseClick(b->buttonFor("Sessions & backups"), Qt::LeftButton);
            QVERIFY(d.shell->optionsPanel());
        }
        // Restores the automatic scheme so later tests do not inherit dark mode.
        qunsetenv("SONORVALE_COLOR_SCHEME");
        Theme::instance().applyAutomatic();
        // The next start finds a sound file and says nothing.
        DiskShell again(dir, base);
        // The recovered file is now sound, so a second start shows no banner.
        QVERIFY(!again.store->recovery());
        QVERIFY(again.shell->banner()->isHidden());
        QDir(dir).removeRecursively();
    }

    // With both boot failures and a recovered database, the boot banner shows first. Dismissing it
    // brings up the recovery notice, and a second Dismiss hides the banner.
    void theRecoveryNoticeWaitsForTheStartUpBanner() {
        const QString dir = freshDir("sv-boot-recovered-failures");
        { std::ofstream(QDir(dir).filePath("sonorvale.db").toStdString()) << "not a database"; }
        g_fail = true;
        ShellFixture base(ShellFixture::automation(), false);
        DiskShell d(dir, base);
        Banner* b = d.shell->banner();
        QCOMPARE(b->kind(), QString("boot"));
        QTest::mouseClick(b->buttonFor("Dismiss"), Qt::LeftButton);
        QCOMPARE(b->kind(), QString("recovered"));
        QVERIFY(!b->isHidden());
        QTest::mouseClick(b->buttonFor("Dismiss"), Qt::LeftButton);
        QVERIFY(b->isHidden());
        QDir(dir).removeRecursively();
    }

    void anUnwritableDataFolderShowsNotSaved() {
        // A data folder path that names a file cannot hold a database, whoever runs the test.
        const QString dir = freshDir("sv-boot-unwritable");
        const QString blocked = QDir(dir).filePath("data");
        { std::ofstream(blocked.toStdString()) << "a file where the folder should be"; }
        ShellFixture base(ShellFixture::automation(), false);
        // The store cannot save here: the header says "Not saved", no recovery notice is shown,
        // and nothing else is created in the folder.
        DiskShell d(blocked, base);
        QVERIFY(!d.store->recovery());
        QCOMPARE(d.shell->header()->saveStatus()->text(), QString("Not saved"));
        QVERIFY(d.shell->banner()->kind() != "recovered");
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"data"});
        QDir(dir).removeRecursively();
    }

    // Safe start relaunches with safe set while keeping the other options, such as automation.
    void safeStartButtonRelaunchesInSafeStart() {
        g_fail = true;
        ShellFixture f;
        QTest::mouseClick(f.shell->banner()->buttonFor("Safe start"), Qt::LeftButton);
        QVERIFY(f.relaunched && f.relaunched->safe);
        QVERIFY(f.relaunched->automation); // the other arguments travel too
    }

    // A store opened for safe start shows the "safe" banner and saves nothing. "Leave safe start"
    // relaunches with safe cleared.
    void safeStartShowsItsBannerAndLeaving() {
        const auto dir = QDir::temp().filePath("sv-boot-safe-" + QString::number(QCoreApplication::applicationPid()));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        host::AppOptions o = ShellFixture::automation();
        o.safe = true;
        ShellFixture f(o, false);
        auto safeStore = Store::openForStart(dir.toStdString(), true);
        Library lib(*safeStore);
        ShellDeps deps;
        deps.store = safeStore.get();
        deps.lib = &lib;
        deps.loop = &f.loop;
        deps.services = &f.services;
        deps.options = o;
        std::optional<host::AppOptions> relaunched;
        deps.relaunch = [&](const host::AppOptions& x) { relaunched = x; };
        Shell shell(deps);
        shell.boot();
        QCOMPARE(shell.banner()->kind(), QString("safe"));
        QCOMPARE(shell.header()->saveStatus()->text(), QString("Safe start: nothing is saved"));
        QCOMPARE(shell.banner()->text(), QString("Safe start: factory settings for this visit. Your saved work is "
                                                 "untouched and nothing you change now is saved."));
        QTest::mouseClick(shell.banner()->buttonFor("Leave safe start"), Qt::LeftButton);
        QVERIFY(relaunched && !relaunched->safe);
        QDir(dir).removeRecursively();
    }
};

// Registers the class so the shared test binary can run it by name.
SV_QTEST(BootBannerTest)

} // namespace boot_banner_test

#include "boot_banner.moc"
