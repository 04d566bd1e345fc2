// Options → "Audio & display" with a live sound on the null device: hearing safety, audio
// devices with the input monitor, audio buffer, level normalising; the auto-level chip and the
// "Patch level" slider.
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"
#include "core/audio/level/level_tools.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/sound.hpp"
#include "core/audio/synth/unified.hpp"
#include "gui/audio/device_lists.hpp"
#include "gui/level/level_chip.hpp"
#include "gui/level/level_store.hpp"
#include "gui/level/patch_level_slider.hpp"
#include "gui/shell/options_panel.hpp"
#include "gui/shell/registry.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/number_field.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <cmath>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace audio_options_test {

// Registers the DSP processors before any settings exist, so the Rig's Sound is built after
// registration. forceNullDevice lets the sound run with no audio hardware.
SoundSettings nullDevice() {
    registerDspProcessors();
    SoundSettings s;
    s.forceNullDevice = true;
    return s;
}

// The sound and auto level outlive the shell that shows them.
struct Rig {
    // Member order matters: the loop is built before the sound and level tools that take it, and
    // the fixture comes last because its lambda takes their addresses. Members are destroyed in
    // reverse order, so the shell goes first and the sound and levels outlive it.
    ManualLoop soundLoop;
    Sound sound{soundLoop, nullDevice()};
    // Read by the render lambda at each call, so a test can change it (as the chip test does with
    // -45) before it asks for a new measurement.
    double measured = -35; // what the fake renderer's notes read
    // The fake renderer ignores the patch, the int and the Rng. It only reports `measured` as the
    // momentary maximum, so every measurement reads whatever the test last set.
    LevelTools levels{soundLoop, [this](const Patch&, int, Rng&) {
                          RenderResult r;
                          r.momMax = measured;
                          return r;
                      }};
    // The shell is started with automation options, and its dependencies point at this rig's sound
    // and level tools instead of its own.
    ShellFixture f{ShellFixture::automation(), true, [this](ShellDeps& d) {
                       d.sound = &sound;
                       d.levels = &levels;
                   }};

    // Opens Options on the "audio" section at each call and returns that section's widget. Every
    // find() goes through this.
    QWidget* audio() {
        f.shell->openOptions("audio");
        return f.shell->optionsPanel()->findChild<OptionsPanel*>()->section("audio");
    }
    // Looks up a child of the audio section by object name. qFatal stops the test at once when the
    // widget is missing, instead of letting it use a null pointer.
    template <class T> T* find(const char* name) {
        T* w = audio()->findChild<T*>(name);
        if (!w) qFatal("missing %s", name);
        return w;
    }
};

// The headings of the section's parts, top to bottom.
QStringList headings(QWidget* section) {
    // Only labels with the "heading" property set count as headings.
    QList<QLabel*> labels;
    for (QLabel* l : section->findChildren<QLabel*>())
        if (l->property("heading").toBool()) labels.push_back(l);
    // findChildren gives no screen order, so the labels are sorted by their top edge mapped into
    // the section's coordinates.
    std::sort(labels.begin(), labels.end(), [section](QLabel* a, QLabel* b) {
        return a->mapTo(section, QPoint()).y() < b->mapTo(section, QPoint()).y();
    });
    QStringList out;
    for (QLabel* l : labels)
        out << english(l);
    return out;
}

class AudioOptionsTest : public QObject {
    Q_OBJECT
  private slots:
    // Checks that all six parts stand in this order under one section, and that "audio" is the
    // panel's first section key.
    void partsStandInTheirOrderUnderOneSection() {
        Rig r;
        QWidget* audio = r.audio();
        QApplication::processEvents();
        // processEvents above lets the layout settle, so the y positions the sort relies on are
        // final.
        QCOMPARE(headings(audio), (QStringList{"Hearing safety", "Audio devices", "Audio buffer",
                                               "Level normalising", "Background playback",
                                               "Synth engine (live playing)"}));
        QCOMPARE(r.f.shell->optionsPanel()->findChild<OptionsPanel*>()->sectionKeys().front(),
                 std::string("audio"));
    }

    // The status line follows the "patch" store key: a patch whose one oscillator uses the "va"
    // wave runs on the unified engine, and setting the filter type to "comb" makes it classic
    // only.
    void synthEngineChoiceIsStoredAndNamesTheCurrentPatch() {
        Rig r;
        auto* row = r.find<ChoiceRow>("svUEngine");
        auto* status = r.find<QLabel>("svUEngineStatus");
        QCOMPARE(english(row->buttonAt(0)), QString("Classic"));
        QCOMPARE(english(row->buttonAt(1)), QString("Auto (faster, beta)"));
        QCOMPARE(row->current(), 0); // a computer starts on Classic
        QVERIFY(english(r.find<QLabel>("svUEngineText")).startsWith("Auto runs every voice of a synth inside one audio process"));
        QVERIFY(english(r.find<QLabel>("svUEngineText")).endsWith("Exports always render with the classic engine."));
        QCOMPARE(status->text(),
                 QString("Current Synthesis patch: stays classic (plain waves and standard filters are already fastest there)."));

        // Choosing Auto stores uEngine as true; setting the store back to false later moves the
        // row back to Classic.
        row->buttonAt(1)->click();
        QCOMPARE(r.f.stored("uEngine"), std::string("true"));
        QCOMPARE(row->current(), 1);

        Json va = toJson(mkPatch({{"osc", Json::array({{{"on", true}, {"wave", "va"}}})}}));
        r.f.store->set("patch", va);
        QCOMPARE(status->text(), QString("Current Synthesis patch: runs on the unified engine in Auto."));
        va["filter"]["type"] = "comb";
        r.f.store->set("patch", va);
        QCOMPARE(status->text(), QString("Current Synthesis patch: classic only (comb filter)."));
        r.f.grab("audio_options_engine");

        r.f.store->set("uEngine", false);
        QCOMPARE(row->current(), 0);
    }

    // The cap defaults to on at Normal (-12 LUFS), and the status waits until the engine runs.
    void hearingSafetyStoresItsSettingsAndTellsWhatItDoes() {
        Rig r;
        auto* on = r.find<QCheckBox>("svCapOn");
        auto* levels = r.find<ChoiceRow>("svCapLevels");
        auto* status = r.find<QLabel>("svCapStatus");
        QVERIFY(on->isChecked());
        QCOMPARE(english(on), QString("Cap the output level (recommended)"));
        QCOMPARE(english(levels->buttonAt(0)), QString("Quiet (\u221216 LUFS)"));
        QCOMPARE(english(levels->buttonAt(1)), QString("Normal (\u221212 LUFS)"));
        QCOMPARE(english(levels->buttonAt(2)), QString("Loud (\u22128 LUFS)"));
        QCOMPARE(levels->current(), 1);
        QCOMPARE(status->text(), QString("Waiting for the audio engine."));

        // Loud stores -8 in outCap and also pushes it into the live sound settings.
        levels->buttonAt(2)->click();
        QCOMPARE(r.f.stored("outCap"), std::string(R"({"on":true,"lufs":-8})"));
        QCOMPARE(r.sound.settings().outCap.lufs, -8);
        QCOMPARE(levels->current(), 2);

        // Turning the cap off keeps the chosen -8 in the stored value, but disables the level
        // buttons.
        on->click();
        QCOMPARE(r.f.stored("outCap"), std::string(R"({"on":false,"lufs":-8})"));
        QVERIFY(!levels->buttonAt(0)->isEnabled());
        QCOMPARE(status->text(), QString("Off."));

        // The engine is started with r.sound.audio() before the cap comes back on. QTRY_COMPARE
        // then waits for the status, because the new status is not set within the click itself.
        r.sound.audio();
        on->click();
        QVERIFY(levels->buttonAt(0)->isEnabled());
        QTRY_COMPARE(status->text(), QString("Not turning anything down now."));
        r.soundLoop.advance(15); // the re-route waits for the dip
        // The route only reads "cap" after the loop has advanced.
        QCOMPARE(r.sound.outputCap().diagnostics()["route"].get<std::string>(), std::string("cap"));
        r.f.grab("audio_options_hearing");
    }

    // The null device has no input, so "Test input" shows MIC_NONE, its button keeps the start
    // text and the monitor does not run.
    void deviceListsAndTheInputMonitorWithoutAnInput() {
        Rig r;
        auto* out = r.find<QComboBox>("svAudioOut");
        auto* in = r.find<QComboBox>("svAudioIn");
        QCOMPARE(out->itemText(0), QString("System default output"));
        QCOMPARE(in->itemText(0), QString("System default input"));
        QCOMPARE(out->currentIndex(), 0);

        auto* test = r.find<QPushButton>("svInTest");
        QCOMPARE(test->text(), QString("\u25b6 Test input"));
        QCOMPARE(r.find<QLabel>("svInMeterText")->text(), QString("off"));
        test->click();
        QCOMPARE(r.find<QLabel>("svInMessage")->text(), QString(MIC_NONE));
        QCOMPARE(test->text(), QString("\u25b6 Test input"));
        QVERIFY(!r.sound.monitor().running());

        auto* hear = r.find<QCheckBox>("svInHear");
        QCOMPARE(english(hear), QString("Monitor (hear the input; use headphones)"));
        QCOMPARE(hear->toolTip(),
                 QString("Plays the input through your speakers. Use headphones or it will howl."));
        // The monitor switch writes inHear both to the store and to the sound settings.
        hear->click();
        QCOMPARE(r.f.stored("inHear"), std::string("true"));
        QVERIFY(r.sound.settings().inHear);
        // Turned off elsewhere ("Stop all"): the switch follows the store.
        r.f.store->set("inHear", false);
        QVERIFY(!hear->isChecked());
    }

    // Tests only the plain list builders, with no shell. Of the five devices, outputs keep three
    // entries: the unnamed "hw:2" is labelled "Device 2" but keeps its id. Inputs start with the
    // system default and end with "Mic".
    void deviceEntriesLeaveOutPseudoDevicesAndNameTheUnnamed() {
        std::vector<AudioDeviceInfo> devs = {{"default", "default", 2, 2},
                                             {"hw:1", "USB Interface", 2, 2},
                                             {"hw:2", "", 2, 0},
                                             {"communications", "communications", 2, 0},
                                             {"hw:3", "Mic", 0, 1}};
        const auto outs = outputEntries(devs);
        QCOMPARE(outs.size(), size_t(3));
        QCOMPARE(outs[1].label, std::string("USB Interface"));
        QCOMPARE(outs[2].label, std::string("Device 2"));
        QCOMPARE(outs[2].id, std::string("hw:2"));
        const auto ins = inputEntries(devs);
        QCOMPARE(ins.size(), size_t(4));
        QCOMPARE(ins[0].label, std::string("System default input"));
        QCOMPARE(ins[3].label, std::string("Mic"));
    }

    // Before the engine runs, the text has no "Current:" part. Choosing a buffer stores its key as
    // a JSON string and copies it into the sound settings.
    void audioBufferIsStoredAndRestartsARunningEngine() {
        Rig r;
        auto* text = r.find<QLabel>("svAudLatText");
        QVERIFY(text->text().endsWith(" Changing it restarts the audio engine."));
        QVERIFY(!text->text().contains("Current:"));
        QCOMPARE(english(r.find<QPushButton>("svAudLat_playback")), QString("Stable (bigger buffer)"));
        r.find<QPushButton>("svAudLat_balanced")->click();
        QCOMPARE(r.f.stored("audLat"), std::string("\"balanced\""));
        QCOMPARE(r.sound.settings().audLat, std::string("balanced"));

        r.sound.audio();
        // The generation counter shows whether the engine restarted: choosing another buffer while
        // the engine runs must raise it.
        const uint64_t gen = r.sound.generation();
        r.find<QPushButton>("svAudLat_playback")->click();
        QVERIFY(r.sound.generation() > gen);
        QCOMPARE(r.find<QLabel>("svAudLatStatus")->text(),
                 QString("Audio buffer set to Stable (bigger buffer)."));
        // 2048 frames at 48 kHz plus the cap's 10 ms.
        QVERIFY2(text->text().contains(" Current: about 53 ms."), qPrintable(text->text()));
    }

    // Range checks on the synth's normalising fields: a target of -50 is clamped to -36 and an
    // "up" limit of 40 to 36. Both the level tools' config and the "normCfg" store key get the
    // clamped values.
    void levelNormalisingClampsStoresAndMeasures() {
        Rig r;
        auto* target = r.find<NumberField>("svNorm_synth_target");
        auto* up = r.find<NumberField>("svNorm_synth_up");
        auto* on = r.find<QCheckBox>("svNorm_synth_on");
        QCOMPARE(english(on), QString("Synthesis"));
        // Only tools whose tab this build has get a row.
        QCOMPARE(r.audio()->findChild<QCheckBox*>("svNorm_fmlab_on") != nullptr, findTab("fmlab") != nullptr);
        QCOMPARE(target->value(), -20.0);

        target->setText("-50");
        // Calls editingFinished() directly so that the typed text is taken in, as it would be when
        // focus leaves the field.
        target->editingFinished();
        QCOMPARE(target->value(), -36.0);
        QCOMPARE(r.levels.synth().cfg().target, -36.0);
        up->setValue(40);
        // The test emits valueChanged() itself, so the field's change handler runs on the new
        // value.
        emit up->valueChanged(up->value());
        QCOMPARE(r.levels.synth().cfg().up, 36.0);
        const Json stored = r.f.store->get("normCfg");
        QCOMPARE(stored["synth"]["target"].get<double>(), -36.0);
        QCOMPARE(stored["synth"]["up"].get<double>(), 36.0);

        // The change re-measures: -35 LUFS against -36 is a cut of 1 dB.
        r.soundLoop.advance(NORM_SOON_MS);
        QCOMPARE(r.levels.synth().chipText(), std::string("auto level -1.0 dB"));

        // Unchecking Synthesis turns auto level off: the chip reads "as designed" and
        // normCfg.synth.on is stored as false.
        on->click();
        QCOMPARE(r.levels.synth().chipText(), std::string("level: as designed"));
        QCOMPARE(r.f.store->get("normCfg")["synth"]["on"], Json(false));
    }

    // Quit and start again on the same data: the kept measurement of the loaded patch applies
    // before any new measurement; a different patch is measured anew and gets no kept gain.
    void autoLevelGainSurvivesARestart() {
        // Every start() opens a store in this same folder, so a later run sees what an earlier run
        // kept.
        QTemporaryDir dir;
        ManualLoop loop;
        double measured = -3.2; // LUFS: a cut of 16.8 dB against the default target of -20
        int renders = 0;
        // Counts renders, so the test can prove the second run measured nothing.
        auto render = [&](const Patch&, int, Rng&) {
            ++renders;
            RenderResult r;
            r.momMax = measured;
            return r;
        };
        Patch loaded;
        double applied = 0;
        // Holds one program run. The destructor removes the keepAutoLevel listener while both
        // members are still alive. The levels member is declared after the store, so it is
        // destroyed before the store.
        struct Run {
            std::unique_ptr<Store> store;
            std::unique_ptr<LevelTools> levels;
            uint64_t kept = 0;
            ~Run() { levels->synth().unlisten(kept); }
        };
        // applied is reset before keepAutoLevel, so any gain seen right after start() was applied
        // by restoring the kept measurement.
        auto start = [&] {
            auto run = std::make_unique<Run>();
            run->store = Store::open(dir.path().toStdString()).value();
            run->levels = std::make_unique<LevelTools>(loop, render);
            AutoLevel& al = run->levels->synth();
            // Captures `loaded` by reference, so changing loaded.trim later gives the third run a
            // different patch.
            al.patch = [&] { return loaded; };
            al.apply = [&](double g, bool) { applied = g; };
            applied = 0;
            run->kept = keepAutoLevel(*run->store, al);
            return run;
        };

        // The chip only shows a gain once the after-load delay has passed. Here -3.2 against -20
        // gives -16.8 dB, about 0.1445 as a linear factor.
        auto first = start();
        QCOMPARE(first->levels->synth().chipText(), std::string("level: auto"));
        loop.advance(NORM_AFTER_LOAD_MS);
        QCOMPARE(first->levels->synth().chipText(), std::string("auto level -16.8 dB"));
        QVERIFY(qAbs(applied - std::pow(10.0, -16.8 / 20)) < 1e-9);
        // Destroying the run stands in for quitting; the store on disk keeps the measurement.
        first.reset();

        measured = -10; // a new measurement would read otherwise: the kept one must be what applies
        renders = 0;
        // The kept -16.8 dB shows and applies at once, and no render happens even after a full
        // second.
        auto second = start();
        QCOMPARE(second->levels->synth().chipText(), std::string("auto level -16.8 dB"));
        QVERIFY(qAbs(applied - std::pow(10.0, -16.8 / 20)) < 1e-9);
        loop.advance(1000);
        QCOMPARE(renders, 0);
        second.reset();

        loaded.trim = 3; // another sound
        auto third = start();
        QCOMPARE(third->levels->synth().chipText(), std::string("level: auto"));
        QCOMPARE(applied, 0.0); // nothing applied until measured
        loop.advance(NORM_AFTER_LOAD_MS);
        // The new patch is measured afresh: -10 against the target of -20 gives -10.0 dB.
        QCOMPARE(third->levels->synth().chipText(), std::string("auto level -10.0 dB"));
    }

    // -35 LUFS against the -20 target gives +15 dB. At -45 the fmlab tool would need +25 dB, but
    // its chip stops at +18 and says "(limit)".
    void chipShowsAutoLevelAndSwitchesIt() {
        Rig r;
        LevelChip chip(r.levels, "synth", *r.f.store);
        QCOMPARE(chip.text(), QString("level: auto"));
        r.levels.synth().normRun();
        QCOMPARE(chip.text(), QString("auto level +15.0 dB"));
        QVERIFY(chip.toolTip().startsWith("This patch measured -35.0 LUFS; target -20 LUFS."));
        r.measured = -45;
        r.levels.fmlab().normRun();
        QCOMPARE(QString::fromStdString(r.levels.fmlab().chipText()), QString("auto level +18.0 dB (limit)"));
        // Clicking the chip turns synth auto level off and stores that in normCfg.
        chip.click();
        QCOMPARE(chip.text(), QString("level: as designed"));
        QCOMPARE(r.f.store->get("normCfg")["synth"]["on"], Json(false));
        // The chip is only shown and saved as a picture when SV_GRAB_DIR is set.
        if (qEnvironmentVariableIsSet("SV_GRAB_DIR")) {
            chip.show();
            chip.grab().save(qEnvironmentVariable("SV_GRAB_DIR") + "/level_chip.png");
        }
    }

    // setTrim clamps to +18 and snaps to half-decibel steps: -7.3 becomes -7.5, and one Right key
    // press moves to -7.0.
    void patchLevelSliderReadsOutAndReportsMovesAndReleases() {
        PatchLevelSlider s;
        QSignalSpy moved(&s, &PatchLevelSlider::moved);
        QSignalSpy released(&s, &PatchLevelSlider::released);
        QCOMPARE(s.findChild<QLabel*>("svPatchLevelValue")->text(), QString("+0.0 dB"));
        QCOMPARE(s.slider()->toolTip(),
                 QString("Output level of this patch, after its effects. Saved with the patch. "
                         "The randomiser sets it so random patches come out at the same "
                         "loudness."));
        s.setTrim(-3.5);
        QCOMPARE(s.trim(), -3.5);
        QCOMPARE(s.findChild<QLabel*>("svPatchLevelValue")->text(), QString("-3.5 dB"));
        // Only user moves emit moved; setTrim does not.
        QCOMPARE(moved.count(), 0); // loading a patch is not a move
        s.setTrim(99);
        QCOMPARE(s.trim(), 18.0);
        s.setTrim(-7.3);
        QCOMPARE(s.trim(), -7.5);
        s.slider()->setFocus();
        QTest::keyClick(s.slider(), Qt::Key_Right);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.last().at(0).toDouble(), -7.0);
        // released arrives after the key press rather than within it, so the test waits for it.
        QTRY_COMPARE(released.count(), 1);
        // The readout always shows a sign and one decimal.
        QCOMPARE(PatchLevelSlider::readout(12), QString("+12.0 dB"));
        QCOMPARE(PatchLevelSlider::readout(-30), QString("-30.0 dB"));
    }
};

// Registers the class so the shared test binary can run it by name.
SV_QTEST(AudioOptionsTest)

} // namespace audio_options_test

#include "audio_options.moc"
