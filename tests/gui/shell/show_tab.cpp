// showTab, tab groups, start-up tab choice and the tab bar's buttons.
#include "../qtest_registry.hpp"
#include "gui/shell/header.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/tab_strip.hpp"
#include "gui/shell/tabs.hpp"
#include "shell_fixture.hpp"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace show_tab_test {
// Counts calls to panelFor so tests can see how many panels the shell built. It is global and
// shared by every test, so tests either reset it or compare against a snapshot.
int g_builds = 0;
QWidget* panelFor(Shell&) {
    ++g_builds;
    return new QLabel("panel");
}
// Tabs of this test; real tabs register the same way from their own files.
const RegisterTab synthTab{{"synth", panelFor}};
// These register during static initialisation and interleave with the program's own tabs in the
// order the first test checks.
const RegisterTab studioTab{{"studio", panelFor}};
const RegisterTab learnTab{{"learn", panelFor}};
const RegisterTab theoryTab{{"theory", panelFor}};

class ShowTabTest : public QObject {
    Q_OBJECT
  private slots:
    void tabKeysFollowTheTableOrderAndRegistration() {
        // "drums", "fmlab", "seq", "tracker", "song" and "helper" are the program's own tabs,
        // registered by their files.
        QCOMPARE(tabKeys(), (std::vector<std::string>{"synth", "drums", "fmlab", "seq", "studio", "tracker",
                                                      "song", "helper", "learn", "theory"}));
        // The buttons list has one entry more than the tabs: "first" is a button with no tab of
        // its own, and it opens learn.
        QCOMPARE(buttonKeys(),
                 (std::vector<std::string>{"synth", "drums", "fmlab", "seq", "studio", "tracker", "song",
                                           "helper", "first", "learn", "theory"}));
    }

    // The start option "first" shows learn but keeps "first" as the selected button and the stored
    // tab, and stores learnMode as "first". Only the first button carries the selected property;
    // learn's button does not.
    void firstOpensLearnInFirstStepsMode() {
        host::AppOptions o = ShellFixture::automation();
        o.tab = "first";
        ShellFixture f(o);
        QCOMPARE(f.shell->currentTab(), std::string("learn"));
        QCOMPARE(f.shell->selectedButton(), std::string("first"));
        QCOMPARE(f.stored("tab"), std::string("\"first\""));
        QCOMPARE(f.stored("learnMode"), std::string("\"first\""));
        QCOMPARE(f.shell->header()->tabs()->selected(), std::string("first"));
        QVERIFY(f.shell->header()->tabs()->buttonFor("first")->property("selected").toBool());
        QVERIFY(!f.shell->header()->tabs()->buttonFor("learn")->property("selected").toBool());
        // Showing learn itself switches the mode back.
        f.shell->showTab("learn");
        QCOMPARE(f.stored("learnMode"), std::string("\"all\""));
        QCOMPARE(f.stored("tab"), std::string("\"learn\""));
    }

    // Each case builds an unbooted fixture, stores a tab key if one is given, then boots. A start
    // option that names a tab wins. An unknown option falls back to the stored key, and a stored
    // key that names no tab falls back to synth.
    void unknownOptionFallsBackToStoredTab() {
        struct Case {
            const char* option;
            const char* stored; // nullptr: nothing stored
            const char* shown;
        } cases[] = {
            {"nosuchtab", "studio", "studio"},
            {"theory", "studio", "theory"},
            {"", nullptr, "learn"}, // the default "first"
            {"", "gone", "synth"},  // a stored key that names no tab
            {"first", "studio", "learn"},
        };
        for (const auto& c : cases) {
            host::AppOptions o = ShellFixture::automation();
            o.tab = c.option;
            ShellFixture f(o, false);
            // The store is written before boot, so boot sees this value when it picks the start
            // tab.
            if (c.stored) f.store->set("tab", c.stored);
            f.shell->boot();
            QCOMPARE(f.shell->currentTab(), std::string(c.shown));
        }
    }

    // A key with no built tab and an empty key both end on synth, even when another tab was
    // showing before.
    void unknownKeyShowsSynthesis() {
        ShellFixture f;
        f.shell->showTab("studio");
        f.shell->showTab("vocal"); // a real key whose tab is not built
        QCOMPARE(f.shell->currentTab(), std::string("synth"));
        f.shell->showTab("");
        QCOMPARE(f.shell->currentTab(), std::string("synth"));
    }

    // Panels are built on first show and then reused. Across three showTab calls, studio and synth
    // are each built once, giving 2. A tab that was never shown has no panel, and showing synth
    // again builds nothing.
    void onlyTheShownPanelIsVisibleAndPanelsAreBuiltOnce() {
        ShellFixture f;
        g_builds = 0;
        f.shell->showTab("studio");
        f.shell->showTab("synth");
        f.shell->showTab("studio");
        QCOMPARE(g_builds, 2);
        // The shell's panel stack carries the object name svPanels, and only its current widget is
        // on screen.
        auto* stack = f.shell->findChild<QStackedWidget*>("svPanels");
        QCOMPARE(stack->currentWidget(), f.shell->panel("studio"));
        QVERIFY(f.shell->panel("theory") == nullptr);
        const int before = g_builds;
        f.shell->showTab("synth");
        QCOMPARE(g_builds, before);
    }

    // The stopper is added while synth is already showing. Repeating showTab("synth") therefore
    // counts as no change and runs no stopper, while moving to studio runs it once.
    void changingTabStopsClocksButShowingTheSameDoesNot() {
        ShellFixture f;
        f.shell->showTab("synth");
        int stops = 0;
        f.shell->addClockStopper([&] { ++stops; });
        f.shell->showTab("synth");
        QCOMPARE(stops, 0);
        f.shell->showTab("studio");
        QCOMPARE(stops, 1);
    }

    // tabLast maps each group to the tab last shown in it. A group with no remembered tab opens on
    // first steps, and clicking a group's button restores its remembered tab.
    void theoryGroupShowsFirstStepsFirstThenTheRememberedTab() {
        ShellFixture f;
        f.shell->showTab("synth");
        QCOMPARE(f.shell->activeGroup(), std::string("create"));
        auto* theory = f.shell->header()->groupButton("theory");
        QVERIFY(theory);
        QTest::mouseClick(theory, Qt::LeftButton);
        QCOMPARE(f.shell->selectedButton(), std::string("first"));
        QCOMPARE(f.shell->activeGroup(), std::string("theory"));
        f.shell->showTab("theory");
        // tabLast is a JSON object keyed by group name; value() yields "" for a group that is
        // absent.
        const Json last = f.store->get("tabLast");
        QCOMPARE(last.value("create", ""), std::string("synth"));
        QCOMPARE(last.value("theory", ""), std::string("theory"));
        QTest::mouseClick(f.shell->header()->groupButton("create"), Qt::LeftButton);
        QCOMPARE(f.shell->currentTab(), std::string("synth"));
        QTest::mouseClick(f.shell->header()->groupButton("theory"), Qt::LeftButton);
        QCOMPARE(f.shell->currentTab(), std::string("theory"));
        // Pressing the active group does nothing.
        f.shell->showTab("learn");
        QTest::mouseClick(f.shell->header()->groupButton("theory"), Qt::LeftButton);
        QCOMPARE(f.shell->currentTab(), std::string("learn"));
    }

    // grab saves pictures only when SV_GRAB_DIR is set, so those calls do nothing in a normal run.
    // Button visibility follows the active group at both the wide and the narrow window size.
    void onlyTheActiveGroupsButtonsShow() {
        ShellFixture f;
        f.shell->showTab("studio");
        auto* strip = f.shell->header()->tabs();
        QVERIFY(strip->buttonFor("synth")->isVisible());
        QVERIFY(!strip->buttonFor("theory")->isVisible());
        f.grab("tabs-create");
        f.shell->showTab("theory");
        f.grab("tabs-theory");
        f.window->resize(360, 480);
        f.grab("tabs-theory-narrow");
        QVERIFY(!strip->buttonFor("synth")->isVisible());
        QVERIFY(strip->buttonFor("first")->isVisible());
    }

    // A remembered tab from another group is not used: studio is stored under theory, yet pressing
    // theory still opens first steps.
    void rememberedTabOfAnotherGroupIsIgnored() {
        ShellFixture f;
        f.shell->showTab("synth");
        f.store->set("tabLast", Json{{"theory", "studio"}});
        f.shell->pressGroup("theory");
        QCOMPARE(f.shell->selectedButton(), std::string("first"));
    }

    void clickingATabButtonShowsIt() {
        ShellFixture f;
        f.shell->showTab("synth");
        QTest::mouseClick(f.shell->header()->tabs()->buttonFor("studio"), Qt::LeftButton);
        QCOMPARE(f.shell->currentTab(), std::string("studio"));
    }

    // The activation registry is global and shared by every fixture, so the static flag keeps
    // these steps from being added twice. They are pushed in the order 200, 50, 10 but must run
    // lowest number first. The throwing step at 50 does not stop later steps or the tab change.
    void activationStepsRunInOrderAndAFailingOneDoesNotStopTheTab() {
        static std::vector<std::string> seen;
        static bool registered = false;
        if (!registered) {
            registered = true;
            activationRegistry().push_back(
                {"late", [](Shell&, const std::string& t, bool) { seen.push_back("late:" + t); }, 200});
            activationRegistry().push_back(
                {"boom", [](Shell&, const std::string&, bool) { throw std::runtime_error("x"); }, 50});
            activationRegistry().push_back(
                {"early", [](Shell&, const std::string& t, bool) { seen.push_back("early:" + t); }, 10});
        }
        ShellFixture f;
        // Building the fixture boots the shell and shows a tab, so seen is cleared afterwards to
        // record only the studio switch.
        seen.clear();
        f.shell->showTab("studio");
        QCOMPARE(seen, (std::vector<std::string>{"early:studio", "late:studio"}));
        QCOMPARE(f.shell->currentTab(), std::string("studio"));
    }
};

SV_QTEST(ShowTabTest)

} // namespace show_tab_test

#include "show_tab.moc"
