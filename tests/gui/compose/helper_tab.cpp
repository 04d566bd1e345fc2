// The Producer Helper tab: the example a new user finds, the loop clock, the progression and its
// suggestions, the finder, the rhythm recommender, what is stored, and the look at two widths.
#include "../layout_checks.hpp"
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"

#include "core/compose/helper/hp_state.hpp"
#include "core/compose/scene.hpp"
#include "core/store/store.hpp"
#include "gui/compose/helper_tab.hpp"
#include "gui/compose/helper_views.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/inst_select.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/number_field.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace helper_tab_test {

// Declared after the fixture so that the tab, which is built on the fixture's shell, is destroyed
// before the shell it refers to.
struct Bench {
    test::ShellFixture f;
    std::unique_ptr<HelperTab> tab;

    Bench() { open(); }
    // Builds a fresh tab on the same fixture. After the old tab is reset, the new one reads
    // whatever the previous one persisted in the fixture's store. 1400 by 900 is the desktop size
    // used throughout.
    void open() {
        tab = std::make_unique<HelperTab>(*f.shell);
        tab->resize(1400, 900);
        tab->show();
        settle();
    }
    // Three rounds of event processing, so events posted while earlier ones are handled are also
    // delivered before the test checks anything.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // Reads the raw entry under HP_KEY and normalizes it, so checks see what was persisted rather
    // than the tab's in-memory state.
    HpState stored() const { return normalizeHp(f.store->get(HP_KEY)); }
    // Keeps only the first line of each chord button's text, which is the chord name. For example,
    // "F\n♭VI" becomes "F".
    QStringList strip() const {
        QStringList out;
        for (QPushButton* b : tab->stripChords())
            out << b->text().section('\n', 0, 0);
        return out;
    }
    // Matches on the same first-line chord name as strip() and settles after the click. If no
    // palette button matches, the test fails instead of silently doing nothing.
    void clickPalette(const QString& name) {
        for (QPushButton* b : tab->paletteButtons())
            if (b->text().section('\n', 0, 0) == name) {
                b->click();
                settle();
                return;
            }
        QFAIL(qPrintable("no palette chord " + name));
    }
};

// Renders step k into a collecting emitter and returns what was captured, without starting the
// loop clock. The other arguments are passed as shown.
std::vector<SceneEvent> stepEvents(HelperTab& tab, int64_t k) {
    CollectEmitter c;
    tab.playStep(k, 1, 0.1, c);
    return c.events;
}

// True if any event names the string as its part or as its lane, so one helper finds both drum
// voices such as "kick" and lines such as "chords".
bool has(const std::vector<SceneEvent>& ev, const std::string& part) {
    return std::any_of(ev.begin(), ev.end(),
                       [&](const SceneEvent& e) { return e.part == part || e.lane == part; });
}

class HelperTabTest final : public QObject {
    Q_OBJECT
  private slots:
    // A fresh fixture store means the tab starts from its built-in example, Am F C G in A natural
    // minor.
    void firstUseLoadsTheExample() {
        Bench b;
        QCOMPARE(b.strip(), QStringList({"Am", "F", "C", "G"}));
        // A chord button carries two lines, the name and then its roman numeral.
        QCOMPARE(b.tab->stripChords()[1]->text(), QString::fromUtf8("F\n\u266dVI"));
        QCOMPARE(english(b.tab->playButton()), QString("Play loop"));
        QCOMPARE(b.tab->bpmField()->value(), 122.0);
        // With no chord selected, the suggestions follow the last chord in the strip. That is why
        // the header names G here and names Am once Am is selected.
        QCOMPARE(b.tab->suggestionsHeader(), QString("after G"));
        QCOMPARE(b.tab->suggestionRows().size(), size_t(7));
        QCOMPARE(b.tab->paletteButtons().size(), size_t(13));
        QVERIFY(b.tab->paletteNote().isEmpty());
        QCOMPARE(b.tab->highlighterCaption(),
                 QString::fromUtf8(
                     "A Natural minor (Aeolian): A B C D E F G \u00b7 select a chord in the progression "
                     "to see its tones"));
        // MIDI note 57 is an A, the root of the example key.
        QCOMPARE(b.tab->highlighter()->keyLabel(57), QString("A"));
        // A melody is generated and stored on first use.
        QVERIFY(!b.tab->state().melody.empty());
        QCOMPARE(b.stored().melody.size(), b.tab->state().melody.size());
        QVERIFY(b.stored().melodyStored);
        // Lines that have no generator here show no controls; the others do.
        QVERIFY(!b.tab->instPicker("bass")->isVisibleTo(b.tab.get()));
        QVERIFY(!b.tab->layerSwitch("counter")->isVisibleTo(b.tab.get()));
        QVERIFY(b.tab->instPicker("melody")->isVisibleTo(b.tab.get()));
        // The chords line starts on the "global" choice, whose first item is labelled as the
        // header instrument.
        QCOMPARE(b.tab->instPicker("chords")->value(), std::string("global"));
        QCOMPARE(b.tab->instPicker("chords")->itemText(0).trimmed(), QString("Header instrument"));
        QVERIFY(b.tab->layerSwitch("drums")->isChecked());
        QCOMPARE(b.tab->swingText(), QString("50%"));
        QCOMPARE(b.tab->stylePicker()->count(), 9);
        QCOMPARE(b.tab->stylePicker()->currentText(), QString("House"));
    }

    void playsTheLoopThroughTheStepPlayer() {
        Bench b;
        b.tab->playButton()->click();
        QVERIFY(b.tab->playing());
        QCOMPARE(english(b.tab->playButton()), QString("Stop"));
        // The first step comes 80 ms after Play.
        b.f.loop.advance(200);
        b.settle();
        // The drum grid shows a playing column only while the loop runs; after Stop it reports
        // none.
        QVERIFY(b.tab->drumGrid()->playing().has_value());
        QCOMPARE(b.tab->playingBar(), std::optional<int>(0));
        b.tab->playButton()->click();
        QVERIFY(!b.tab->playing());
        QCOMPARE(english(b.tab->playButton()), QString("Play loop"));
        QVERIFY(!b.tab->drumGrid()->playing().has_value());

        // Step 0 plays drums and the melody; the stab style sounds the chords on step 2.
        auto ev = stepEvents(*b.tab, 0);
        QVERIFY(has(ev, "kick"));
        QVERIFY(has(stepEvents(*b.tab, 2), "chords"));
        // An edit is heard the next time its step comes round.
        QVERIFY(!has(stepEvents(*b.tab, 16 + 3), "perc"));
        b.tab->toggleCell("perc", 3);
        QVERIFY(has(stepEvents(*b.tab, 16 + 3), "perc"));
        // Switching the drums layer off silences the kick at playback, and the switch state is
        // persisted per layer.
        b.tab->layerSwitch("drums")->click();
        QVERIFY(!has(stepEvents(*b.tab, 16), "kick"));
        QCOMPARE(b.stored().layers.at("drums"), false);
    }

    void suggestionsAddAndTheEightChordLimit() {
        Bench b;
        b.tab->stripChords()[0]->click(); // select Am
        b.settle();
        QCOMPARE(b.tab->selected(), std::optional<size_t>(0));
        QCOMPARE(b.tab->suggestionsHeader(), QString("after Am"));
        QVERIFY(b.tab->highlighterCaption().endsWith(QString::fromUtf8(" \u00b7 blue = Am chord tones")));
        // Add after a chord other than the last inserts it there and selects it.
        const QString first = b.tab->suggestionRows()[0].name->text().section(' ', 0, 0);
        b.tab->suggestionRows()[0].add->click();
        b.settle();
        QCOMPARE(b.strip()[1], first);
        QCOMPARE(b.tab->selected(), std::optional<size_t>(1));
        // One insert made five chords; these three palette clicks bring the strip to the
        // eight-chord limit.
        for (const char* n : {"Dm", "Em", "F"})
            b.clickPalette(n);
        QCOMPARE(b.strip().size(), 8);
        const QStringList before = b.strip();
        // A ninth chord is refused. The strip stays unchanged, the header reports the limit, and
        // the stored progression keeps eight.
        b.clickPalette("C");
        QCOMPARE(b.strip(), before);
        QCOMPARE(b.tab->suggestionsHeader(), QString("max 8 chords"));
        QCOMPARE(b.stored().prog.size(), size_t(8));
        // Removing deselects a chord past the end onto the new last one.
        b.tab->stripRemovers()[7]->click();
        b.settle();
        QCOMPARE(b.strip().size(), 7);
        QCOMPARE(b.tab->selected(), std::optional<size_t>(6));
        // Each remove button's tooltip names the chord it removes.
        QCOMPARE(b.tab->stripRemovers()[0]->toolTip(), QString("Remove Am"));
    }

    void emptyProgressionAndParentScales() {
        Bench b;
        b.tab->clearProgButton()->click();
        b.settle();
        QVERIFY(b.strip().isEmpty());
        QCOMPARE(
            b.tab->stripEmptyText(),
            QString(
                "No chords yet. Add from the suggestions or the scale chords below; while empty, the loop "
                "plays the tonic."));
        QCOMPARE(b.tab->suggestionsHeader(), QString("opening chord"));
        // Even with an empty strip, step 2 still produces a chords event, as the empty-strip text
        // promises.
        QVERIFY(has(stepEvents(*b.tab, 2), "chords")); // the tonic
        // Scales that take their palette from a parent scale show a note naming that parent: Minor
        // pentatonic maps to natural minor and Whole tone to major.
        b.tab->setScale("Minor pentatonic");
        b.settle();
        QCOMPARE(b.tab->paletteNote(), QString("(chords taken from the parent natural minor scale)"));
        b.tab->setScale("Whole tone");
        // No settle is needed here, because the note is already updated when setScale returns.
        QCOMPARE(b.tab->paletteNote(), QString("(chords taken from the parent major scale)"));
        // Surprise fills the empty strip with four chords and stores them at once.
        b.tab->surpriseButton()->click();
        b.settle();
        QCOMPARE(b.strip().size(), 4);
        QCOMPARE(b.stored().prog.size(), size_t(4));
    }

    void keyChangesMoveTheProgression() {
        Bench b;
        // Moving the root from A to C transposes every chord up three semitones: Am→Cm, F→A♭,
        // C→E♭, G→B♭.
        b.tab->setRoot("C");
        b.settle();
        QCOMPARE(b.strip(), QStringList({"Cm", QString::fromUtf8("A\u266d"), QString::fromUtf8("E\u266d"),
                                         QString::fromUtf8("B\u266d")}));
        QCOMPARE(b.stored().root, std::string("C"));
        QCOMPARE(b.tab->rootPicker()->currentData().toString(), QString("C"));
        // Changing to Dorian keeps the chords. A♭ is not in C Dorian, so its numeral line gains
        // "borrowed".
        b.tab->setScale("Dorian");
        QCOMPARE(b.strip()[1], QString::fromUtf8("A\u266d"));
        QCOMPARE(b.tab->stripChords()[1]->text().section('\n', 1),
                 QString::fromUtf8("\u266dVI \u00b7 borrowed"));
        // The finder: A C E is Am; clicking a scale makes it the key and moves the chords.
        for (int m : {57, 60, 64})
            b.tab->finderToggle(m);
        QVERIFY(b.tab->finderChords().startsWith("Am"));
        QVERIFY(!b.tab->finderScales().empty());
        QCOMPARE(b.tab->finderScales()[0]->text(), QString("C Major"));
        QPushButton* aMinor = nullptr;
        for (QPushButton* s : b.tab->finderScales())
            if (s->text() == "A Natural minor") aMinor = s;
        QVERIFY(aMinor);
        // Clicking a scale result sets both the root and the scale, which moves the strip back to
        // the example chords.
        aMinor->click();
        b.settle();
        QCOMPARE(b.stored().root, std::string("A"));
        QCOMPARE(b.stored().scale, std::string("Natural minor (Aeolian)"));
        QCOMPARE(b.strip(), QStringList({"Am", "F", "C", "G"}));
        // Turning C and E off leaves a single note, below the finder's two-note minimum.
        b.tab->finderToggle(60);
        b.tab->finderToggle(64);
        QCOMPARE(b.tab->finderChords(), QString("Select 2 or more notes."));
        b.tab->finderClear()->click();
        QCOMPARE(b.tab->finderScalesText(), QString::fromUtf8("\u2014"));
        // MIDI 60 to 63 are four adjacent semitones, which have no standard chord name.
        for (int m : {60, 61, 62, 63})
            b.tab->finderToggle(m);
        QCOMPARE(b.tab->finderChords(),
                 QString::fromUtf8("No standard chord name for C C\u266f D E\u266d. It may be "
                                   "a cluster or an extended voicing."));
    }

    void rhythmRecommender() {
        Bench b;
        // Clear empties the stored grid as well as the view.
        b.tab->drumButton("clear")->click();
        QCOMPARE(b.tab->drumStatus(), QString("Cleared. Add a few hits, then press Complete."));
        QVERIFY(gridEmpty(b.stored().drum));
        // Complete on an empty grid has nothing to match, so it loads the currently selected
        // style, House.
        b.tab->drumButton("complete")->click();
        QCOMPARE(b.tab->drumStatus(),
                 QString("Empty grid: loaded House. Program a few hits first to get a matched "
                         "completion."));
        QVERIFY(!b.tab->newCells().empty());
        b.tab->toggleCell("perc", 5);
        QVERIFY(b.tab->newCells().empty()); // an edit ends the blue marking
        b.tab->drumButton("clear")->click();
        // Kicks on steps 0 and 4 match Dembow best at 36%. The style picker and the stored genre
        // both follow that match.
        b.tab->toggleCell("kick", 0);
        b.tab->toggleCell("kick", 4);
        b.tab->drumButton("complete")->click();
        QVERIFY(b.tab->drumStatus().startsWith("Closest style: Dembow / reggaeton (36% match)."));
        QCOMPARE(b.tab->stylePicker()->currentText(), QString("Dembow / reggaeton"));
        QCOMPARE(b.stored().genre, std::string("Dembow / reggaeton"));
        // A second Fill leaves the grid exactly as the first Fill left it.
        b.tab->drumButton("fill")->click();
        const DrumGrid once = b.stored().drum;
        b.tab->drumButton("fill")->click();
        QCOMPARE(b.stored().drum, once);
        b.tab->drumButton("vary")->click();
        QVERIFY(b.tab->drumStatus().startsWith("Varied: "));
        // Setting the index alone does not emit QComboBox::activated, so the test emits it to act
        // like a user choosing the last of the nine styles, Rock.
        b.tab->stylePicker()->setCurrentIndex(8);
        emit b.tab->stylePicker()->activated(8);
        b.tab->drumButton("load")->click();
        QCOMPARE(b.tab->drumStatus(), QString("Loaded Rock."));
        QCOMPARE(b.stored().drum, tplGrid("Rock"));
        // The swing slider value is stored directly as the swing percentage.
        b.tab->swingSlider()->setValue(70);
        QCOMPARE(b.tab->swingText(), QString("70%"));
        QCOMPARE(b.stored().swing, 70.0);
        // Clicking a cell of the grid toggles it.
        DrumGridView* g = b.tab->drumGrid();
        // As the stored check shows, the rect for (5, 1) lands on perc step 1, and a real mouse
        // click there toggles it on.
        const QRect r = g->cellRect(5, 1);
        QTest::mouseClick(g, Qt::LeftButton, {}, r.center());
        QVERIFY(b.stored().drum.at("perc")[1]);
    }

    void stateSurvivesARestart() {
        Bench b;
        b.clickPalette("Dm");
        b.tab->toggleCell("perc", 9);
        b.tab->bpmField()->setValue(96);
        emit b.tab->bpmField()->valueChanged(96);
        // From the checks below, chord-style button 3 selects "arp" and range button 2 selects
        // "high".
        b.tab->chordStyle()->buttonAt(3)->click();
        b.tab->range()->buttonAt(2)->click();
        const HpState before = b.tab->state();
        // Destroying the tab and opening a new one on the same store stands in for an app restart.
        b.tab.reset();
        b.open();
        const HpState& after = b.tab->state();
        QCOMPARE(b.strip(), QStringList({"Am", "F", "C", "G", "Dm"}));
        QCOMPARE(after.bpm, 96.0);
        QCOMPARE(b.tab->bpmField()->value(), 96.0);
        QCOMPARE(after.style, std::string("arp"));
        QCOMPARE(after.rng, std::string("high"));
        QCOMPARE(b.tab->range()->current(), 2);
        QVERIFY(after.drum.at("perc")[9]);
        QCOMPARE(after.melody.size(), before.melody.size()); // not regenerated on start
        // With the high range the stored melody stays within MIDI 67 to 86.
        for (const StepNote& n : after.melody)
            QVERIFY(n.m >= 67 && n.m <= 86);
    }

    void libraryBarsSaveAndLoad() {
        Bench b;
        PresetBar* prog = b.tab->presetBar("prog");
        QVERIFY(prog && b.tab->presetBar("melody") && b.tab->presetBar("drums"));
        prog->nameField()->setText("Four");
        // Saving under "Four" keeps the current progression, so clearing and then loading "Four"
        // brings back Am F C G.
        prog->pressSave();
        b.tab->clearProgButton()->click();
        QVERIFY(b.strip().isEmpty());
        prog->choose("Four");
        prog->pressLoad();
        b.settle();
        QCOMPARE(b.strip(), QStringList({"Am", "F", "C", "G"}));
        PresetBar* drums = b.tab->presetBar("drums");
        drums->nameField()->setText("Beat");
        drums->pressSave();
        b.tab->drumButton("clear")->click();
        drums->choose("Beat");
        drums->pressLoad();
        b.settle();
        // The saved beat is the House grid the tab started with, and loading it reports a saved
        // pattern rather than a style.
        QCOMPARE(b.tab->drumStatus(), QString("Loaded your saved pattern."));
        QCOMPARE(b.stored().drum, tplGrid("House"));
        // With nothing saved, the melody bar's first list entry is a placeholder line.
        QCOMPARE(b.tab->presetBar("melody")->list()->itemText(0), QString("No saved melodies yet"));
    }

    void looksFinishedAtBothWidths() {
        Bench b;
        b.tab->stripChords()[1]->click();
        b.tab->recommend("vary");
        // Both themes at the desktop width and the narrow 360 width. Each grab is also checked for
        // cut-off widgets and clipped text, and up to six problems are reported.
        for (const bool dark : {false, true}) {
            if (dark) Theme::instance().apply(darkColours());
            for (const int width : {1400, 360}) {
                grabAt(b.tab.get(), width, 900,
                         QStringLiteral("helper_tab_%1_%2").arg(dark ? "dark" : "light").arg(width));
                const QStringList bad = cutOff(b.tab.get()) + clippedText(b.tab.get());
                QVERIFY2(bad.isEmpty(), qPrintable(QString::number(width) + ": " + bad.mid(0, 6).join("; ")));
            }
        }
        // Restores the automatic theme so later tests do not inherit the dark colours.
        Theme::instance().applyAutomatic();
    }
};

// Registers the test class with the shared registry.
SV_QTEST(HelperTabTest)

} // namespace helper_tab_test

#include "helper_tab.moc"
