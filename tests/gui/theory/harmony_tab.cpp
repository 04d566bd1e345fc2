// The harmony tab: the circle by mouse and keys, the key panel, the chord builder, the progression
// loop, the arpeggiator's stand-in source and the ear trainer's first-answer rule.
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"

#include "core/store/store.hpp"
#include "core/theory/tables.hpp"
#include "gui/theory/circle_of_fifths.hpp"
#include "gui/theory/harmony_tab.hpp"
#include "gui/widgets/play_notes.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace harmony_tab_test {

// Builds a booted shell fixture and a HarmonyTab on it. It replaces the global note player with
// one that records each note and its instrument, so tests read from heard and instruments what
// would have sounded.
struct Bench {
    test::ShellFixture f;
    std::unique_ptr<HarmonyTab> tab;
    std::vector<NoteEvent> heard;
    std::vector<std::string> instruments;

    Bench() {
        // The player is installed before the tab is built, so notes played during construction are
        // recorded as well.
        setNotePlayer([this](const NoteEvent& e, const std::string& inst) {
            heard.push_back(e);
            instruments.push_back(inst);
        });
        tab = std::make_unique<HarmonyTab>(*f.shell);
        tab->resize(1400, 900);
        tab->show();
        settle();
    }
    // The tab goes first while the recording player still points into this Bench. Then the global
    // player is reset, so nothing later writes into a destroyed Bench.
    ~Bench() {
        tab.reset();
        setNotePlayer(nullptr);
    }
    // Runs three passes of processEvents, so work queued by one pass can run in the next.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // Returns null with a warning when no child has that object name, so a renamed widget shows up
    // in the log.
    template <class T = QWidget> T* find(const char* name) const {
        T* w = tab->findChild<T*>(name);
        if (!w) qWarning("missing %s", name);
        return w;
    }
    // Skips labels whose "deleted" property is set and returns the english() text of each
    // remaining label.
    QStringList texts(const char* name) const {
        QStringList out;
        for (auto* l : tab->findChildren<QLabel*>(name))
            if (!l->property("deleted").toBool()) out << english(l);
        return out;
    }
    // Keeps only buttons visible relative to the tab, so hidden buttons left over from an earlier
    // state are not counted.
    QList<QPushButton*> buttons(const char* name) const {
        QList<QPushButton*> out;
        for (auto* b : tab->findChildren<QPushButton*>(name))
            if (b->isVisibleTo(tab.get())) out << b;
        return out;
    }
    // Clicks the centre of key k's segment on the circle, then settles.
    void clickCircle(const ThKey& k) {
        CircleOfFifths* c = tab->circle();
        QTest::mouseClick(c, Qt::LeftButton, {}, c->segmentCentre(k).toPoint());
        settle();
    }
    std::vector<int> heardMidis() const {
        std::vector<int> out;
        for (const auto& e : heard)
            out.push_back(e.midi);
        return out;
    }
};

// Builds a QString from UTF-8 so that expected texts can hold sharps, flats and other non-ASCII
// signs.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

class HarmonyTabTest : public QObject {
    Q_OBJECT
  private slots:

    // With nothing stored, the key index is 0, shown as C major with seven chord chips. Only
    // keyboard notes below MIDI 72 get names, so 50 reads D and 72 has no label.
    void startsOnTheStoredKey() {
        Bench b;
        QCOMPARE(b.tab->key().i, 0);
        QCOMPARE(b.tab->caption(), QString("C major scale"));
        QCOMPARE(english(b.find<QLabel>("svKeyHeading")), QString("C major"));
        QCOMPARE(b.buttons("svChordChip").size(), 7);
        // Notes below MIDI 72 carry their names.
        QCOMPARE(b.tab->keyboard()->marks().label.value(50), QString("D"));
        QVERIFY(!b.tab->keyboard()->marks().label.contains(72));

        // A second tab built after thKey is stored reads that key when it is constructed. Index 9
        // major shows as E♭ major, and MIDI 51 is labelled E♭.
        b.f.store->set("thKey", Json{{"i", 9}, {"mode", "major"}});
        HarmonyTab tab(*b.f.shell);
        QCOMPARE(tab.key().i, 9);
        QCOMPARE(tab.caption(), u("E\u266d major scale"));
        QCOMPARE(tab.keyboard()->marks().label.value(51), u("E\u266d"));
    }

    // A segment click stores the key as {i, mode}, updates the caption and strums the tonic triad.
    void circleClickSelectsSavesAndStrums() {
        Bench b;
        b.clickCircle({3, false});
        QCOMPARE(b.tab->key().i, 3);
        QVERIFY(!b.tab->key().minor);
        QCOMPARE(b.f.store->get("thKey"), Json({{"i", 3}, {"mode", "major"}}));
        QCOMPARE(b.tab->caption(), QString("A major scale"));
        // The tonic triad strummed from MIDI 48: A C# E, 40 ms apart.
        QCOMPARE(b.heardMidis(), (std::vector<int>{57, 61, 64}));
        // Note times are in seconds, so 0.04 is the 40 ms gap between strummed notes.
        QVERIFY(std::abs(b.heard[1].t - b.heard[0].t - 0.04) < 1e-9);

        // ThKey {7, true} picks index 7 on the minor ring, shown as B♭ minor along with its
        // enharmonic spelling.
        b.clickCircle({7, true});
        QCOMPARE(english(b.find<QLabel>("svKeyHeading")), u("B\u266d minor"));
        QCOMPARE(english(b.find<QLabel>("svEnharmonic")), u("Enharmonic: A\u266f minor (7\u266f)"));
        // Eight chips in a minor key, the last the harmonic-minor dominant.
        const auto chips = b.buttons("svChordChip");
        QCOMPARE(chips.size(), 8);
        QCOMPARE(english(chips.back()), u("F\nV \u00b7 harm."));
        QCOMPARE(chips.back()->toolTip(), QString("Raised 7th from harmonic minor"));
        b.heard.clear();
        chips.back()->click();
        // The harmonic-minor V chip plays F A C from MIDI 53 and puts its degree into the caption.
        QCOMPARE(b.heardMidis(), (std::vector<int>{53, 57, 60}));
        QCOMPARE(b.tab->caption(), u("F \u00b7 V (harmonic minor)"));

        // The centre is no segment.
        QVERIFY(!b.tab->circle()->keyAt(
            QPointF(b.tab->circle()->width() / 2.0, b.tab->circle()->height() / 2.0)));
    }

    // Left from index 0 wraps to 11, and two Rights from 11 wrap to 1, so indices run modulo 12.
    // Down moves to the minor ring at the same index.
    void circleKeysMoveAroundAndSwitchRings() {
        Bench b;
        CircleOfFifths* c = b.tab->circle();
        c->setFocus();
        QTest::keyClick(c, Qt::Key_Left);
        QCOMPARE(b.tab->key().i, 11);
        QTest::keyClick(c, Qt::Key_Right);
        QTest::keyClick(c, Qt::Key_Right);
        QCOMPARE(b.tab->key().i, 1);
        QTest::keyClick(c, Qt::Key_Down);
        QVERIFY(b.tab->key().minor);
        QCOMPARE(english(b.find<QLabel>("svKeyHeading")), QString("E minor"));
        QCOMPARE(b.f.store->get("thKey"), Json({{"i", 1}, {"mode", "minor"}}));
        QVERIFY(c->accessibleDescription().startsWith("E minor, 1 sharp, selected"));
        // A held key does not choose again and again.
        b.heard.clear();
        // The last constructor argument marks the press as an auto-repeat. Such a press neither
        // moves the key nor plays anything, while Return replays the three-note triad.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, {}, {}, true);
        QApplication::sendEvent(c, &repeat);
        QCOMPARE(b.tab->key().i, 1);
        QVERIFY(b.heard.empty());
        QTest::keyClick(c, Qt::Key_Return);
        QCOMPARE(b.heard.size(), size_t(3));
        QCOMPARE(c->accessibleName(), QString("Circle of fifths"));
    }

    void seventhsSwitchAndKeyButtons() {
        Bench b;
        b.find<QPushButton>("svSevenths")->click();
        b.settle();
        const auto chips = b.buttons("svChordChip");
        QCOMPARE(english(chips[0]), QString("Cmaj7\nImaj7"));
        b.heard.clear();
        b.find<QPushButton>("svPlayKeyScale")->click();
        // Up from C4 and back: 15 notes 0.22 s apart.
        QCOMPARE(b.heard.size(), size_t(15));
        // Index 7, the eighth of the 15 notes, is the top C at MIDI 72, and the seven notes after
        // it come back down.
        QCOMPARE(b.heard[7].midi, 72);
        QVERIFY(std::abs(b.heard[1].t - b.heard[0].t - 0.22) < 1e-9);
        b.heard.clear();
        b.find<QPushButton>("svPlayCadence")->click();
        QCOMPARE(b.heard.size(), size_t(12));
        QVERIFY(std::abs(b.heard[3].t - b.heard[0].t - 0.8) < 1e-9);
        QCOMPARE(b.heard[0].dur, 0.75);
    }

    // The inversion list is rebuilt for each chord type: four entries for maj7 and two for the
    // two-note type "5".
    void chordBuilderInversionsAndNames() {
        Bench b;
        auto* type = b.find<QComboBox>("svChordType");
        auto* inv = b.find<QComboBox>("svChordInversion");
        QCOMPARE(english(b.find<QLabel>("svChordBig")), QString("Cmaj7"));
        QCOMPARE(inv->count(), 4);
        type->setCurrentIndex(type->findData(QString("5")));
        QCOMPARE(inv->count(), 2);
        QCOMPARE(inv->itemText(0), QString("Root position"));
        QCOMPARE(inv->itemText(1), QString("1st inversion"));
        inv->setCurrentIndex(1);
        QCOMPARE(english(b.find<QLabel>("svChordBig")), QString("C5/G"));
        QCOMPARE(b.tab->caption(), QString("C5/G chord"));
        // The previous inversion stays when the new type has it.
        type->setCurrentIndex(type->findData(QString("maj7")));
        QCOMPARE(inv->currentIndex(), 1);
        QCOMPARE(english(b.find<QLabel>("svChordBig")), QString("Cmaj7/E"));
        QCOMPARE(english(b.find<QLabel>("svChordFull")), QString("C major 7th"));
        b.heard.clear();
        b.find<QPushButton>("svChordStrum")->click();
        // Cmaj7 in first inversion is strummed from E: 52 55 59 60 are E G B C, each held 1.5 s.
        QCOMPARE(b.heardMidis(), (std::vector<int>{52, 55, 59, 60}));
        QCOMPARE(b.heard[0].dur, 1.5);
        b.heard.clear();
        b.find<QPushButton>("svChordBroken")->click();
        QVERIFY(std::abs(b.heard[1].t - b.heard[0].t - 0.2) < 1e-9);
        auto* root = b.find<QComboBox>("svChordRoot");
        // Changing the root keeps the type and the inversion. The name spells F# as F♯, with A♯ in
        // the bass.
        root->setCurrentIndex(root->findData(QString("F#")));
        QCOMPARE(english(b.find<QLabel>("svChordBig")), u("F\u266fmaj7/A\u266f"));
    }

    // The blues scale's steps are listed as a fact, and playing it downwards runs from MIDI 72 to
    // 60.
    void scaleExplorerShowsStepsAndPlays() {
        Bench b;
        auto* scale = b.find<QComboBox>("svScaleName");
        scale->setCurrentIndex(scale->findData(QString("Blues")));
        QVERIFY(b.texts("svFactValue").contains(u("W+H \u2013 W \u2013 H \u2013 H \u2013 W+H \u2013 W")));
        QCOMPARE(b.tab->caption(), QString("C Blues"));
        b.heard.clear();
        b.find<QPushButton>("svScaleDown")->click();
        QCOMPARE(b.heardMidis(), (std::vector<int>{72, 70, 67, 66, 65, 63, 60}));
    }

    void progressionLoopSwitchesAndStops() {
        Bench b;
        auto plays = b.buttons("svProgPlay");
        QCOMPARE(plays.size(), 16);
        plays[6]->click(); // Mixolydian rock
        QCOMPARE(b.tab->playingRow(), 6);
        QCOMPARE(english(plays[6]), QString("Stop"));
        b.f.loop.advance(200);
        QCOMPARE(b.tab->caption(), u("C \u00b7 I"));
        // Four beats at 90 BPM later the next chord sounds.
        b.f.loop.advance(60000.0 / 90 * 4);
        QCOMPARE(b.tab->caption(), u("B\u266d \u00b7 \u266dVII"));
        // Pressing another row's Play switches the loop and the selection to that row. Pressing it
        // again stops, leaving playingRow at -1.
        plays[1]->click();
        QCOMPARE(b.tab->playingRow(), 1);
        QCOMPARE(english(plays[6]), QString("Play"));
        QCOMPARE(b.tab->selectedRow(), 1);
        plays[1]->click();
        QCOMPARE(b.tab->playingRow(), -1);
        // Changing the mode stops and lists the minor table in A.
        plays[0]->click();
        b.find<QPushButton>("svProgMinor")->click();
        b.settle();
        QCOMPARE(b.tab->playingRow(), -1);
        QCOMPARE(b.find<QComboBox>("svProgKey")->currentData().toString(), QString("A"));
        QCOMPARE(b.buttons("svProgPlay").size(), 14);
    }

    // With the second arpeggiator source and no progression chosen, a notice says I–V–vi–IV in C
    // is used instead.
    void arpeggiatorStandsInWithoutAProgression() {
        Bench b;
        auto* source = b.find<QComboBox>("svArpSource");
        source->setCurrentIndex(1);
        auto* notice = b.find<QLabel>("svArpNotice");
        QVERIFY(notice->isVisibleTo(b.tab.get()));
        QCOMPARE(english(notice), u("No progression selected yet, using I\u2013V\u2013vi\u2013IV in C"));
        b.heard.clear();
        b.find<QPushButton>("svArpPlay")->click();
        QVERIFY(b.tab->arpRunning());
        b.f.loop.advance(300);
        QCOMPARE(english(b.find<QLabel>("svArpStatus")), QString("Arpeggiating C"));
        QVERIFY(!b.heard.empty());
        QCOMPARE(b.heard[0].midi, 48);
        QCOMPARE(b.heard[0].vel, 0.85);
        // 1/16 at 110 BPM, gate 60 %.
        QVERIFY(std::abs(b.heard[0].dur - 0.6 * 60.0 / 110 / 4) < 1e-9);
        // Choosing a progression by name hides the notice, and the shell's stopClocks halts the
        // arpeggiator.
        b.buttons("svProgName")[0]->click();
        QVERIFY(!notice->isVisibleTo(b.tab.get()));
        b.f.shell->stopClocks();
        QVERIFY(!b.tab->arpRunning());
    }

    // Answer buttons stay disabled until a question exists. Each new question adds one to the
    // total, and only the first answer to it can score.
    void earTrainerCountsOnlyTheFirstAnswer() {
        Bench b;
        QCOMPARE(english(b.find<QLabel>("svEarScore")), QString("0 / 0"));
        for (auto* a : b.buttons("svEarAnswer"))
            QVERIFY(!a->isEnabled());
        b.find<QPushButton>("svEarNew")->click();
        b.settle();
        QCOMPARE(english(b.find<QLabel>("svEarScore")), QString("0 / 1"));
        const auto& q = *b.tab->ear().question();
        // An interval question plays two notes on the f:Keys instrument, 0.7 s apart.
        QCOMPARE(b.heard.size(), size_t(2));
        QCOMPARE(b.instruments[0], std::string("f:Keys"));
        QVERIFY(std::abs(b.heard[1].t - b.heard[0].t - 0.7) < 1e-9);
        const auto answers = b.buttons("svEarAnswer");
        QCOMPARE(answers.size(), 12);
        // The index one past the correct answer, wrapping at 12, so it always names a different
        // button.
        const int wrong = (q.correct + 1) % 12;
        const QString label = QString::fromStdString(q.answers[static_cast<size_t>(q.correct)]);
        answers[wrong]->click();
        QCOMPARE(english(b.find<QLabel>("svEarFeedback")),
                 "It was " + label + ". Replay and compare it with your answer.");
        QCOMPARE(answers[wrong]->property("mark").toString(), QString("wrong"));
        QCOMPARE(answers[q.correct]->property("mark").toString(), QString("right"));
        QCOMPARE(english(b.find<QLabel>("svEarScore")), QString("0 / 1"));
        // A second click changes nothing.
        answers[q.correct]->click();
        QCOMPARE(english(b.find<QLabel>("svEarScore")), QString("0 / 1"));
        QVERIFY(english(b.find<QLabel>("svEarFeedback")).startsWith("It was"));

        // The chord mode offers 8 answers. Its question plays every chord note, each held 1.6 s,
        // and a right first answer makes the score 1 / 2.
        b.find<QPushButton>("svEarChord")->click();
        b.settle();
        QCOMPARE(b.buttons("svEarAnswer").size(), 8);
        b.heard.clear();
        b.find<QPushButton>("svEarNew")->click();
        b.settle();
        const auto& q2 = *b.tab->ear().question();
        QCOMPARE(b.heard.size(), q2.notes.size());
        QCOMPARE(b.heard[0].dur, 1.6);
        b.buttons("svEarAnswer")[q2.correct]->click();
        QCOMPARE(english(b.find<QLabel>("svEarFeedback")),
                 "Correct: " + QString::fromStdString(q2.answers[static_cast<size_t>(q2.correct)]) + ".");
        QCOMPARE(english(b.find<QLabel>("svEarScore")), QString("1 / 2"));
    }

    // Skipped unless SV_GRAB_DIR is set. For each colour scheme it puts the tab into a busy state
    // and, at both window sizes, saves the tab and, when there is a scroll area, the whole
    // scrolled page.
    void grabs() {
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("SV_GRAB_DIR not set");
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench b;
            b.clickCircle({7, true});
            b.find<QPushButton>("svEarNew")->click();
            b.buttons("svProgPlay")[2]->click();
            b.f.loop.advance(200);
            for (const auto& [w, h] : {std::pair{1400, 900}, std::pair{360, 480}}) {
                b.tab->resize(w, h);
                b.settle();
                const QString name =
                    QString("%1/harmony_%2x%3_%4").arg(QString(dir)).arg(w).arg(h).arg(scheme);
                b.tab->grab().save(name + ".png");
                if (auto* scroll = b.tab->findChild<QScrollArea*>())
                    scroll->widget()->grab().save(name + "_page.png");
            }
        }
    }
};

SV_QTEST(HarmonyTabTest)

} // namespace harmony_tab_test

#include "harmony_tab.moc"
