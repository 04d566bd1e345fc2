// The FM Lab tab: presets, the matrix, computer keys, DX7 import and export through the save
// path, breeding, the link to the main synth and how it is dropped; pictures at 1400 x 900 and
// 360 px wide, light and dark.
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"
#include "fake_synth.hpp"

#include "core/audio/level/level_tools.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/wavetable/wt_tables.hpp"
#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/instruments/fmlab/fml_lab.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/instruments/wt_library.hpp"
#include "gui/instruments/fmlab/fml_scope.hpp"
#include "gui/instruments/fmlab/fml_views.hpp"
#include "gui/instruments/fmlab/fmlab_tab.hpp"
#include "gui/widgets/keyboard.hpp"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <fstream>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace fmlab_tab_test {

// Test harness that builds an automation shell and an FmlTab with no synth port (nullptr), sized
// to 1400 x 900 and shown. Events are processed before the test starts, so layout and visibility
// are settled before any test reads geometry or calls isVisibleTo.
struct Bench {
    ShellFixture f;
    std::unique_ptr<FmlTab> tab;
    Bench() : f(ShellFixture::automation(), true) {
        tab = std::make_unique<FmlTab>(*f.shell, nullptr);
        tab->resize(1400, 900);
        tab->show();
        QApplication::setActiveWindow(tab.get());
        QApplication::processEvents();
    }
};

// The FM Lab with a recording main synth and an auto level whose measurements answer when the
// test says so.
struct LevelBench {
    // This loop drives only LevelTools and is separate from the fixture's f.loop. Level timers
    // therefore move only when the test advances levelLoop.
    ManualLoop levelLoop;
    // Holds the completion callback of every render request, unanswered, until the test calls it
    // with a RenderResult of its choosing.
    std::vector<std::function<void(RenderResult)>> pending;
    // The render function ignores the patch, the int and the Rng, and only queues `done`. No
    // measurement finishes by itself.
    LevelTools levels{levelLoop, [this](const Patch&, int, Rng&, std::function<void(RenderResult)> done) {
                          pending.push_back(std::move(done));
                      }};
    // Records every call made on the main synth. fades() counts the "fadeIn" entries in that
    // record.
    FakeSynth synth;
    // The Synthesis tab, when the shell builds it, plays through the same recording synth.
    struct Port {
        // The global main synth port is set on construction and cleared on destruction. `port` is
        // declared after `synth`, so members are built in order and destroyed in reverse. The
        // global pointer is therefore cleared before the synth it points at goes away.
        explicit Port(SynthPort* p) { setMainSynthPort(p); }
        ~Port() { setMainSynthPort(nullptr); }
    } port{&synth};
    // Members initialise in declaration order, so `levels` already exists when this lambda hands
    // its address to ShellDeps.
    ShellFixture f{ShellFixture::automation(), true, [this](ShellDeps& d) { d.levels = &levels; }};
    std::unique_ptr<FmlTab> tab;
    LevelBench() {
        // Unlike Bench, this tab gets the recording synth as its port.
        tab = std::make_unique<FmlTab>(*f.shell, &synth);
        tab->resize(1400, 900);
        tab->show();
        QApplication::processEvents();
    }
    // Counts exact "fadeIn" entries only. Any other call the synth records is ignored.
    int fades() const { return int(std::count(synth.calls.begin(), synth.calls.end(), "fadeIn")); }
};

// Resizes first and then processes events twice, so events posted while the first pass runs are
// also handled. A picture is saved only when SV_GRAB_DIR is set and non-empty. The resize happens
// either way, so the caller's later checks run at this size.
void grabAt(QWidget* w, int width, int height, const QString& name) {
    w->resize(width, height);
    QApplication::processEvents();
    QApplication::processEvents();
    const QByteArray dir = qgetenv("SV_GRAB_DIR");
    if (!dir.isEmpty()) w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
}

// Lists every visible non-scroll-bar widget whose horizontal span, in tab coordinates, starts left
// of 0 or ends past the tab's width. Only x is checked. For example, in a 360 px tab a QLabel
// named "x" at 300 with width 80 yields "QLabel 'x' 300..380".
QStringList cutOff(QWidget* tab) {
    QStringList out;
    for (QWidget* w : tab->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(tab) || qobject_cast<QScrollBar*>(w)) continue;
        // The operator table scrolls sideways on narrow windows: its cells may run past the edge.
        bool inScroll = false;
        // Walks the ancestors up to, but not including, the tab. Any ancestor named svFmlOpsScroll
        // exempts the widget.
        for (QWidget* p = w->parentWidget(); p && p != tab; p = p->parentWidget())
            if (p->objectName() == "svFmlOpsScroll") inScroll = true;
        if (inScroll) continue;
        // mapTo gives the widget's origin relative to the tab, even through nested parents.
        const QPoint at = w->mapTo(tab, QPoint(0, 0));
        if (at.x() < 0 || at.x() + w->width() > tab->width())
            out << QStringLiteral("%1 '%2' %3..%4")
                       .arg(w->metaObject()->className(), w->objectName())
                       .arg(at.x())
                       .arg(at.x() + w->width());
    }
    return out;
}

// Reads the whole file as bytes. If the file cannot be opened the stream fails at once and the
// result is an empty string.
std::string slurp(const QString& p) {
    std::ifstream in(p.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes a 32-voice bank of init voices. The first three get space-padded 10-character names,
// written into the ten bytes from index 145 of each unpacked voice; the import reads these back as
// the voice names. Returns the path of rom1a.syx in `dir`.
QString writeBank(const QTemporaryDir& dir) {
    std::vector<Dx7Unpacked> voices(32, dx7InitVoice());
    const char* names[] = {"E.PIANO 1 ", "BASS 1    ", "BRASS 1   "};
    for (size_t v = 0; v < 3; ++v)
        for (size_t c = 0; c < 10; ++c)
            voices[v][145 + c] = static_cast<uint8_t>(names[v][c]);
    const QString path = dir.filePath("rom1a.syx");
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // it. The file is complete before the path is returned.
    std::ofstream(path.toStdString(), std::ios::binary) << dx7BankSyx(voices);
    return path;
}

// Each slot builds its own Bench or LevelBench, so no test sees another's tab or store.
class FmlTabTest : public QObject {
    Q_OBJECT
  private slots:
    void presetLoadsAndStores() {
        Bench b;
        // findData gives -1 when the preset is absent. Requiring i > 0 also rules out entry 0,
        // which the picker returns to after a load.
        const int i = b.tab->presetPicker()->findData("Bell cascade");
        QVERIFY(i > 0);
        b.tab->presetPicker()->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // signal is emitted by hand.
        emit b.tab->presetPicker()->activated(i);
        QCOMPARE(b.tab->message(),
                 QString("Loaded \u201CBell cascade\u201D. Hold Drone (or play A\u2013K on your "
                         "keyboard) and drag the XY pad."));
        QCOMPARE(b.tab->presetPicker()->currentIndex(), 0);
        // The loaded preset is written to the store at once, so reading KEY_FMLAB shows operator
        // 2's "r" as 3.5.
        QCOMPARE(b.f.store->get(KEY_FMLAB)["ops"][1]["r"].get<double>(), 3.5);
    }

    void matrixDragAndDoubleClick() {
        Bench b;
        FmlMatrixView* m = b.tab->matrix();
        const QPoint c = m->cellRect(2, 1).center().toPoint(); // row 3, column 2: 2 -> 3
        QTest::mousePress(m, Qt::LeftButton, {}, c);
        // The move is built by hand so it carries the held left button and, below, the Shift
        // modifier. A 50 px upward drag leaves the cell at 3.
        QMouseEvent move(QEvent::MouseMove, QPointF(c.x(), c.y() - 50),
                         m->mapToGlobal(QPointF(c.x(), c.y() - 50)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(m, &move);
        QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(c.x(), c.y() - 50));
        QCOMPARE(b.tab->lab().patch()["m"][2][1].get<double>(), 3.0);
        QCOMPARE(b.tab->message(), QString("2 \u2192 3: 3"));
        // Shift moves a hundredth per pixel.
        QMouseEvent fine(QEvent::MouseMove, QPointF(c.x(), c.y() - 10),
                         m->mapToGlobal(QPointF(c.x(), c.y() - 10)), Qt::NoButton, Qt::LeftButton,
                         Qt::ShiftModifier);
        // Worked example: 10 px up with Shift at a hundredth per pixel adds 0.1, so 3.0 becomes
        // 3.1.
        QTest::mousePress(m, Qt::LeftButton, {}, c);
        QApplication::sendEvent(m, &fine);
        QTest::mouseRelease(m, Qt::LeftButton, {}, QPoint(c.x(), c.y() - 10));
        QCOMPARE(b.tab->lab().patch()["m"][2][1].get<double>(), 3.1);
        // A double click clears the cell to 0, and the store already holds the 0 with no loop
        // advance.
        QTest::mouseDClick(m, Qt::LeftButton, {}, c);
        QCOMPARE(b.tab->lab().patch()["m"][2][1].get<double>(), 0.0);
        QCOMPARE(b.f.store->get(KEY_FMLAB)["m"][2][1].get<double>(), 0.0);
    }

    // A plays 48 at the starting octave. After one X the octave is 4 and the keyboard spans
    // 60..84, which is 84 - 60 + 1 = 25 keys. K then plays 72, twelve above that start. Nine Z
    // presses from 4 reach 0 after four, so the last five show the octave stops at 0.
    void computerKeysPlayAndChangeOctave() {
        Bench b;
        b.tab->setFocus();
        QTest::keyPress(b.tab.get(), Qt::Key_A);
        QCOMPARE(b.tab->heldNotes(), std::vector<int>{48});
        QVERIFY(b.tab->keyboard()->isDown(48));
        QTest::keyRelease(b.tab.get(), Qt::Key_A);
        QVERIFY(b.tab->heldNotes().empty());
        QTest::keyClick(b.tab.get(), Qt::Key_X);
        QCOMPARE(b.tab->octave(), 4);
        QCOMPARE(b.tab->keyboard()->start(), 60);
        QCOMPARE(b.tab->keyboard()->end(), 84); // 25 keys
        QTest::keyPress(b.tab.get(), Qt::Key_K);
        QCOMPARE(b.tab->heldNotes(), std::vector<int>{72});
        QTest::keyRelease(b.tab.get(), Qt::Key_K);
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(b.tab.get(), Qt::Key_Z);
        QCOMPARE(b.tab->octave(), 0);
    }

    void importsABankAndSteppsThroughVoices() {
        Bench b;
        QVERIFY(b.tab->importHint()->isVisibleTo(b.tab.get()));
        QCOMPARE(b.tab->importHint()->text(),
                 QString("Free DX7 banks (.syx) are all over the web; Dexed users share thousands."));
        QTemporaryDir dir;
        const QString junk = dir.filePath("junk.syx");
        // "hello" is not DX7 SysEx, so the import must refuse it with DX7_NOT_A_VOICE and leave
        // the hint showing.
        std::ofstream(junk.toStdString()) << "hello";
        b.tab->importFile(junk);
        QCOMPARE(b.tab->message(), QString(DX7_NOT_A_VOICE));
        b.tab->importFile(writeBank(dir));
        QVERIFY(!b.tab->importHint()->isVisibleTo(b.tab.get()));
        QCOMPARE(b.tab->voicePicker()->count(), 32);
        // The item shows the 1-based number, two spaces and the name with its padding spaces
        // dropped.
        QCOMPARE(b.tab->voicePicker()->itemText(0), QString("1  E.PIANO 1"));
        QVERIFY(
            b.tab->message().startsWith("Loaded DX7 voice 1 \u201CE.PIANO 1\u201D (algorithm 1). Envelopes"));
        // Stepping wraps around both ends: -1 goes to the last voice (31), and 32 goes to the
        // first (0).
        b.tab->loadVoice(-1);
        QCOMPARE(b.tab->voicePicker()->currentIndex(), 31);
        b.tab->loadVoice(32);
        QCOMPARE(b.tab->voicePicker()->currentIndex(), 0);
        // The store keeps the imported bank's file name. The slot box then shows the 1-based slot
        // of voice index 0.
        QCOMPARE(QString::fromStdString(b.f.store->get(KEY_DX7_BANK)["n"].get<std::string>()),
                 QString("rom1a.syx"));
        QCOMPARE(b.tab->slotBox()->value(), 1);
    }

    void exportsThroughTheSavePath() {
        Bench b;
        QTemporaryDir dir;
        QString asked;
        // Stands in for the save dialog. It records the name the tab suggests and answers with
        // out.syx in the temporary dir. `asked` and `dir` are captured by reference and live
        // through every export below.
        b.f.services.saveDialog =
            [&](const host::SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
            asked = QString::fromStdString(r.suggestedName);
            return std::filesystem::path(dir.filePath("out.syx").toStdString());
        };
        b.tab->loadPreset("Classic 2-op");
        QVERIFY(b.tab->exportPreview()->text().startsWith("Preview: Algorithm "));
        b.tab->exportVoice();
        // The suggested file name comes from "Classic 2-op" upper-cased, with the space turned
        // into an underscore.
        QCOMPARE(asked, QString("CLASSIC_2-OP.syx"));
        QVERIFY2(
            b.tab->message().startsWith("Saved a single-voice DX7 SysEx file (155-byte voice, algorithm "),
            qPrintable(b.tab->message()));
        // Parsing the written file back checks it holds exactly one voice. The name read back,
        // "CLASSIC 2-", is the first ten characters.
        const auto voice = dx7Parse(slurp(dir.filePath("out.syx")));
        QCOMPARE(voice.size(), size_t(1));
        QCOMPARE(QString::fromStdString(voice[0].name), QString("CLASSIC 2-"));
        b.tab->slotBox()->setValue(7);
        b.tab->exportBank();
        // A bank export suggests bank_N.syx for the chosen slot. With no bank imported, all 32
        // parsed voices are copies of this one.
        QCOMPARE(asked, QString("bank_7.syx"));
        QVERIFY(
            b.tab->message().startsWith("Saved a 32-voice DX7 bank with this voice in slot 7 (no bank was "
                                        "imported, so all 32 slots hold this voice)."));
        QCOMPARE(dx7Parse(slurp(dir.filePath("out.syx"))).size(), size_t(32));
        // A dialog that returns nullopt counts as cancelled, and only the status line changes.
        b.f.services.saveDialog = [](const host::SaveDialogRequest&) -> std::optional<std::filesystem::path> {
            return std::nullopt;
        };
        b.tab->exportVoice();
        QCOMPARE(b.tab->message(), QString("Export was cancelled."));
    }

    void breedsSixChildren() {
        Bench b;
        b.tab->loadPreset("DX-ish e-piano");
        b.tab->breed();
        QCOMPARE(b.tab->childButtons().size(), size_t(6));
        QVERIFY(b.tab->childButtons()[0]->isVisibleTo(b.tab.get()));
        QVERIFY(b.tab->message().startsWith("Six children of the current patch (mutations only). Click one"));
        QVERIFY(b.tab->childButtons()[2]->toolTip().contains(" carriers \u00B7 "));
        // Index 2 is the third child, so the lab names it "Child 3". Picking it checks its button
        // and plays note 57 as an audition.
        b.tab->pickChild(2);
        QCOMPARE(b.tab->lab().name(), std::string("Child 3"));
        QVERIFY(b.tab->childButtons()[2]->isChecked());
        QCOMPARE(b.tab->heldNotes(), std::vector<int>{57});
        // After 1200 ms on the fixture loop the audition note has been released.
        b.f.loop.advance(1200);
        QVERIFY(b.tab->heldNotes().empty());
        b.tab->backToParent();
        QCOMPARE(b.tab->message(), QString("Back to the parent."));
    }

    void sendToSynthLinksAndTheLinkIsDropped() {
        Bench b;
        b.tab->loadPreset("Classic 2-op");
        b.tab->sendToSynth();
        QVERIFY(b.tab->message().startsWith("OSC 1 of the synth is now this FM Lab patch"));
        QVERIFY(b.tab->linkNote()->isVisibleTo(b.tab.get()));
        QCOMPARE(b.tab->linkNote()->text(),
                 QString("Editing OSC 1 of the synth patch: changes go straight into it. "));
        // After sending, OSC 1 of the stored main patch uses the "fmx" wave.
        Patch p = fromJson(b.f.store->get(KEY_PATCH));
        QCOMPARE(QString::fromStdString(p.osc[0].wave), QString("fmx"));
        // Edits go into the oscillator.
        b.tab->lab().edit()["index"] = 2;
        // Edits made through edit() reach the linked oscillator only once applied.
        b.tab->lab().apply(false);
        b.f.loop.advance(500); // the synth takes the copies once they settle, and stores its patch
        QCOMPARE(b.f.store->get(KEY_PATCH)["osc"][0]["fmx"]["index"].get<double>(), 2.0);
        // The oscillator becomes a saw: the link goes, with a status line.
        p = fromJson(b.f.store->get(KEY_PATCH));
        p.osc[0].wave = "sawtooth";
        // The tab reacts to the store write at once: the checks that follow run with no loop
        // advance.
        b.f.store->set(KEY_PATCH, toJson(p));
        QVERIFY(!b.tab->lab().link());
        QVERIFY(!b.tab->linkNote()->isVisibleTo(b.tab.get()));
        QCOMPARE(
            b.tab->message(),
            QString("The FM Lab is no longer linked to the synth: OSC 1 is no longer an FM Lab oscillator."));
        // Replacing the main patch drops it too.
        b.tab->sendToSynth();
        QVERIFY(b.tab->lab().link());
        // Changing only the stored patch name counts as replacing the main patch and drops the
        // link.
        b.f.store->set(KEY_PATCH_NAME, "Warm pad");
        QVERIFY(!b.tab->lab().link());
        QVERIFY(b.tab->message().startsWith(
            "The FM Lab is no longer linked to the synth: its patch was replaced"));
    }

    void bakesAWavetableAndUsesIt() {
        Bench b;
        // The wavetable list follows the library for this test and is emptied at the end, so the
        // baked table does not reach later tests.
        followUserWavetables(*b.f.lib);
        b.tab->loadPreset("Classic 2-op");
        QVERIFY(!b.tab->bakeUseButton()->isEnabled());
        QCOMPARE(b.tab->bakeSweep()->count(), 3);
        QCOMPARE(b.tab->bakeSweep()->itemText(0), QString("Index 0 → 2× current"));
        b.tab->startBake();
        QCOMPARE(b.tab->bakeStatus()->text(), QString("Rendering 16 frames…"));
        QVERIFY(!b.tab->bakeButton()->isEnabled());
        // Baking runs in the background. The test polls for up to 60 s until baking() turns false.
        QTRY_VERIFY_WITH_TIMEOUT(!b.tab->baking(), 60000);
        QCOMPARE(b.tab->bakeStatus()->text(),
                 QString("Saved as wavetable “★ FM · Classic 2-op” (index 0 → 2 across 16 "
                         "frames)."));
        QVERIFY(b.tab->bakeUseButton()->isEnabled());
        // The library key has no ★; the status line and the oscillator's wt name carry it.
        QVERIFY(b.f.lib->has("wt", "FM · Classic 2-op"));
        b.tab->useBaked();
        const Patch p = fromJson(b.f.store->get(KEY_PATCH));
        QCOMPARE(QString::fromStdString(p.osc[0].wave), QString("wt"));
        QCOMPARE(QString::fromStdString(p.osc[0].wt), QString("★ FM · Classic 2-op"));
        // Using the bake switches OSC 1 to "wt" with this table, turns it on and sets position
        // 0.3.
        QCOMPARE(p.osc[0].pos, 0.3);
        QVERIFY(p.osc[0].on);
        QCOMPARE(b.tab->bakeStatus()->text(),
                 QString("OSC 1 of the synth now plays “★ FM · Classic 2-op”. Sweep Position (or "
                         "modulate “Wavetable position”) to move through the index sweep."));
        // A typed name, and a silent patch stores nothing.
        b.tab->bakeName()->setText("My bell");
        b.tab->bakeSweep()->setCurrentIndex(2);
        // With every operator's "l" at 0 the render is silent. The bake reports it and stores
        // nothing under the typed name.
        for (Json& o : b.tab->lab().edit()["ops"])
            o["l"] = 0;
        b.tab->startBake();
        QTRY_VERIFY_WITH_TIMEOUT(!b.tab->baking(), 60000);
        QCOMPARE(b.tab->bakeStatus()->text(),
                 QString("Nothing came out: does any operator have an Out level?"));
        QVERIFY(!b.f.lib->has("wt", "My bell"));
        setUserWavetables({});
    }

    void sentPatchFadesInOnceMeasured() {
        LevelBench b;
        b.tab->loadPreset("Classic 2-op");
        // Requests already queued before the send are left unanswered, so only the new patch's
        // measurement is answered below.
        const size_t before = b.pending.size();
        b.tab->sendToSynth();
        QVERIFY(b.tab->waitingForLevel());
        QCOMPARE(b.fades(), 0);
        b.levelLoop.advance(100); // auto level starts measuring the new patch
        QVERIFY(b.pending.size() > before);
        QCOMPARE(b.fades(), 0);
        RenderResult r;
        r.momMax = -30;
        // The bound re-reads size() on each pass, so renders queued by an answer are answered too.
        // Each callback is copied first because push_back may reallocate and destroy the element
        // being called.
        for (size_t i = before; i < b.pending.size(); ++i) {
            auto answer = b.pending[i]; // answering may ask for more renders
            answer(r);
        }
        // QTRY_COMPARE keeps processing events until the fade-in arrives.
        QTRY_COMPARE(b.fades(), 1);
        QVERIFY(!b.tab->waitingForLevel());
        // A measurement that never answers holds the synth back 2.5 s at most.
        b.tab->sendToSynth();
        QVERIFY(b.tab->waitingForLevel());
        // Worked numbers: this advances the fixture loop, not levelLoop. At 2400 ms no fade has
        // come; the next 200 ms passes 2500, and the second fade-in follows.
        b.f.loop.advance(2400);
        QCOMPARE(b.fades(), 1);
        b.f.loop.advance(200);
        QTRY_COMPARE(b.fades(), 2);
    }

    void midiNotesPlayWhileShown() {
        Bench b;
        b.tab->midiNote(64, true, 127);
        QCOMPARE(b.tab->heldNotes(), std::vector<int>{64});
        b.tab->midiNote(64, false);
        QVERIFY(b.tab->heldNotes().empty());
        // Once hidden, the tab ignores incoming MIDI notes, so nothing is held.
        b.tab->hide();
        b.tab->midiNote(60, true, 100);
        QVERIFY(b.tab->heldNotes().empty());
    }

    void listenAndLookShowsTheLabBus() {
        Bench b;
        QVERIFY(b.tab->scope());
        QVERIFY(b.tab->scope()->isVisibleTo(b.tab.get()));
        // Pulling before anything is built must not crash.
        b.tab->scope()->pull(); // nothing built yet: nothing to read, nothing drawn
        const std::vector<float> rising{-0.5f, -0.1f, 0.2f, 0.6f, -0.3f, 0.4f, 0.1f, -0.2f};
        // The upward crossing from -0.1 to 0.2 gives index 2. The second list, whose only upward
        // crossing is at its last sample, gives 0.
        QCOMPARE(FmlScope::triggerAt(rising), 2);
        QCOMPARE(FmlScope::triggerAt({0.5f, 0.4f, 0.3f, 0.2f, -0.1f, 0.2f}), 0);
        // The ends 30 Hz and 20 kHz map to 0 and 1. Their geometric mean, about 774.6 Hz, maps to
        // 0.5, as on a logarithmic frequency axis.
        QCOMPARE(FmlScope::specX(30), 0.0);
        QCOMPARE(FmlScope::specX(20000), 1.0);
        QVERIFY(std::abs(FmlScope::specX(std::sqrt(30.0 * 20000)) - 0.5) < 1e-9);
    }

    void subtitlesWrapOnlyWhenTheyMust() {
        Bench b;
        b.tab->resize(1400, 900);
        QApplication::processEvents();
        QApplication::processEvents();
        int seen = 0;
        // Only visible, word-wrapping svModuleSub labels count. Each must be shorter than two line
        // spacings, so it sits on one line at 1400 px.
        for (QLabel* l : b.tab->findChildren<QLabel*>("svModuleSub")) {
            if (!l->isVisibleTo(b.tab.get()) || !l->wordWrap()) continue;
            ++seen;
            const int oneLine = l->fontMetrics().lineSpacing();
            QVERIFY2(l->height() < 2 * oneLine, qPrintable(l->text() + " wraps at 1400 px"));
        }
        // Requiring at least eight keeps the check from passing when no labels are found.
        QVERIFY(seen >= 8);
        // Narrow windows still wrap them rather than cut them.
        b.tab->resize(360, 900);
        QApplication::processEvents();
        QApplication::processEvents();
        bool wrapped = false;
        // At 360 px at least one such label must be two or more lines tall.
        for (QLabel* l : b.tab->findChildren<QLabel*>("svModuleSub"))
            if (l->isVisibleTo(b.tab.get()) && l->wordWrap() &&
                l->height() >= 2 * l->fontMetrics().lineSpacing())
                wrapped = true;
        QVERIFY(wrapped);
    }

    void picturesLightAndDark() {
        Bench b;
        QTemporaryDir dir;
        // A bank and six children are loaded first, so the pictures and edge checks include the
        // voice list and child buttons.
        b.tab->importFile(writeBank(dir));
        b.tab->breed();
        for (const bool dark : {false, true}) {
            // The dark theme is applied once and stays for both widths. applyAutomatic restores
            // the theme after the loop.
            if (dark) Theme::instance().apply(darkColours());
            for (const int width : {1400, 360}) {
                grabAt(b.tab.get(), width, 900,
                       QStringLiteral("fmlab_tab_%1_%2").arg(dark ? "dark" : "light").arg(width));
                // When grabbing is enabled, the inner svFmlPage is also saved as its own picture.
                if (const QByteArray d = qgetenv("SV_GRAB_DIR"); !d.isEmpty())
                    if (auto* page = b.tab->findChild<QWidget*>("svFmlPage"))
                        page->grab().save(QDir(QString::fromLocal8Bit(d))
                                              .filePath(QStringLiteral("fmlab_page_%1_%2.png")
                                                            .arg(dark ? "dark" : "light")
                                                            .arg(width)));
                const QStringList cut = cutOff(b.tab.get());
                // On failure the message names the width and at most the first six clipped
                // widgets.
                QVERIFY2(cut.isEmpty(), qPrintable(QString::number(width) + ": " + cut.mid(0, 6).join("; ")));
            }
        }
        Theme::instance().applyAutomatic();
    }
};

SV_QTEST(FmlTabTest)

} // namespace fmlab_tab_test

#include "fmlab_tab.moc"
