// The Synthesis tab's wavetable tools and the PD, West, Chip, Noise and "Ring mod" controls.
#include "../qtest_registry.hpp"
#include "tab_bench.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/wavetable/wt_tables.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "core/instruments/fmlab/fmx_summary.hpp"
#include "core/instruments/wt_library.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "gui/instruments/fmlab/fmlab_tab.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/wt_panel.hpp"
#include "gui/widgets/texts.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <numbers>
#include <sndfile.h>

using namespace sv;
using namespace sv::gui;

namespace osc_extra_panels_test {

// Bench that registers its library's wavetables through followUserWavetables once the tab is open.
// The destructor sets the user wavetable list back to empty.
struct Bench : test::TabBench {
    Bench() {
        open();
        followUserWavetables(*f.lib);
    }
    ~Bench() { setUserWavetables({}); }
    // Builds a patch whose "osc" array holds just osc0, then copies in each top-level key of more,
    // replacing any key of the same name. The patch is loaded under the name "Test", which the
    // resample step later turns into "Resampled Test".
    void load(const Json& osc0, const Json& more = Json::object()) {
        Json j = {{"osc", Json::array({osc0})}};
        for (auto& [k, v] : more.items())
            j[k] = v;
        tab->loadPatch(mkPatch(j), "Test");
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    QString readOut(const std::string& path) {
        QLabel* l = tab->ctls().readOut(path);
        // When there is no readout for path, "(none)" is returned, so a failing comparison prints
        // a readable value instead of dereferencing null.
        return l ? l->text() : QString("(none)");
    }
    // Only buttons visible relative to w are matched, so buttons hidden for another oscillator
    // mode are ignored. Returns nullptr when nothing matches.
    QPushButton* buttonIn(QWidget* w, const QString& text) {
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(w)) return b;
        return nullptr;
    }
    // Matches on a prefix of a visible label's text, so the tests can check the start of a long
    // note.
    bool hasText(QWidget* w, const QString& start) {
        for (auto* l : w->findChildren<QLabel*>())
            if (l->text().startsWith(start) && l->isVisibleTo(w)) return true;
        return false;
    }
    WtTools* tools() { return tab->module("OSC 1")->findChild<WtTools*>(); }
};

// Writes a mono 32-bit float WAV at 44.1 kHz with amplitude 0.6. Each block of 2048 samples holds
// a sine with one more cycle than the block before, so 8192 frames make 4 blocks with 1 to 4
// cycles, which import as 4 frames. The result of sf_open is not checked.
QString writeWav(const QString& path, size_t frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(0.6 *
                                  std::sin(2 * std::numbers::pi * double(i % 2048) / 2048 * (1 + i / 2048)));
    sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    return path;
}

class OscExtraPanelsTest : public QObject {
    Q_OBJECT
  private slots:

    void fmxSummaryIndexWarpAndEditInTheLab() {
        Bench e;
        // The shell's own Synthesis tab: the one the FM Lab links to.
        e.f.shell->showTab("synth");
        auto* st = qobject_cast<SynthTab*>(e.f.shell->panel("synth"));
        QVERIFY(st);
        const Json fml = findFmlPreset("Classic 2-op")->patch;
        st->loadPatch(mkPatch({{"osc", Json::array({{{"on", true}, {"wave", "fmx"}, {"fmx", fml}}})}}),
                      "Test");
        QApplication::processEvents();
        QWidget* osc = st->module("OSC 1");
        auto* summary = osc->findChild<QLabel*>("svFmxSummary");
        QVERIFY(summary);
        QCOMPARE(summary->text(), QString::fromStdString(fmxSummary(fml)));
        QVERIFY(summary->text().startsWith("6 operators \u00B7 1 heard (1) \u00B7 1 modulation link"));
        auto* index = osc->findChild<QSlider*>("svFmxIndex");
        auto* warp = osc->findChild<QSlider*>("svFmxWarp");
        QVERIFY(index && warp);
        // The slider's integer position is the index position times 1000, rounded, so a position
        // of 500 maps back to an index of 0.4 and a readout of "0.4×". Likewise, a warp position
        // of 1500 gives a warp of 2.0, shown as "^2.000".
        QCOMPARE(index->value(), int(std::lround(fmxIndexPos(1) * 1000)));
        index->setValue(500);
        // Reads the oscillator's current fmx JSON on every call by dereferencing the optional, so
        // each check sees the latest edit.
        const auto fmx = [st] { return *st->controller().patch().osc[0].fmx; };
        QCOMPARE(fmx()["index"].get<double>(), 0.4);
        QVERIFY(e.hasText(osc, QString("0.4\u00D7")));
        warp->setValue(1500);
        QCOMPARE(fmx()["warp"].get<double>(), 2.0);
        QVERIFY(e.hasText(osc, "^2.000"));
        QVERIFY(e.hasText(osc, "Operator envelopes, ratios and the matrix live in the FM Lab tab."));
        // Unison does not apply to an FM Lab oscillator.
        QVERIFY(!st->ctls().slider("osc.0.uni"));
        QPushButton* edit = e.buttonIn(osc, "Edit in FM Lab");
        QVERIFY(edit);
        edit->click();
        QCOMPARE(e.f.shell->currentTab(), std::string("fmlab"));
        auto* lab = qobject_cast<FmlTab*>(e.f.shell->panel("fmlab"));
        QVERIFY(lab);
        // The lab is linked to oscillator 0 and receives that oscillator's index and warp as they
        // are after the slider edits.
        QCOMPARE(lab->lab().link(), std::optional<int>(0));
        QCOMPARE(lab->lab().patch()["index"].get<double>(), 0.4);
        QCOMPARE(lab->lab().patch()["warp"].get<double>(), 2.0);
        QCOMPARE(lab->lab().patch()["m"][0][1].get<double>(), 2.5);
        // A Lab edit reaches the oscillator and its summary line.
        lab->setMode(2);
        // The bench's loop is advanced by 200 before the oscillator and its summary line are
        // checked for the Lab's mode change.
        e.f.loop.advance(200);
        QCOMPARE(fmx()["mode"].get<int>(), 2);
        QVERIFY(summary->text().endsWith("Through-zero FM \u00B7 2\u00D7 oversampled"));
    }

    void pdControlsReadOutsAndNote() {
        Bench e;
        // In these readouts pos 0.4 shows as "40%", a dcwEnv of 0 shows as "off", a negative
        // amount shows with a Unicode minus sign, and dcwDec is in seconds, so 0.4 reads as "400
        // ms".
        e.load({{"wave", "pd"}, {"pos", 0.4}, {"dcwEnv", 0}, {"dcwDec", 0.4}});
        QWidget* osc = e.tab->module("OSC 1");
        QCOMPARE(e.readOut("osc.0.pos"), QString("40%"));
        QCOMPARE(e.readOut("osc.0.dcwEnv"), QString("off"));
        QVERIFY(e.tab->ctls().setFromUser("osc.0.dcwEnv", -0.25));
        QCOMPARE(e.readOut("osc.0.dcwEnv"), QString::fromUtf8("\u221225%"));
        QCOMPARE(e.readOut("osc.0.dcwDec"), QString("400 ms"));
        QVERIFY(e.hasText(osc, "Phase distortion, as in the Casio CZ synths"));
        // PD plays with unison; the west-coast and chip voices do not.
        QVERIFY(e.tab->ctls().slider("osc.0.uni"));
    }

    void westChipAndNoiseControls() {
        Bench e;
        // A wcratio of 2 reads "2.00×", and a wcsym of 0 reads "sine", while 0.4 reads "40% tri".
        // This voice has no unison slider.
        e.load({{"wave", "wc"}, {"wcratio", 2}, {"wcsym", 0}, {"wcfold", 0}});
        QCOMPARE(e.readOut("osc.0.wcratio"), QString::fromUtf8("2.00\u00d7"));
        QCOMPARE(e.readOut("osc.0.wcsym"), QString("sine"));
        QCOMPARE(e.readOut("osc.0.wcfold"), QString("off"));
        QVERIFY(e.tab->ctls().setFromUser("osc.0.wcsym", 0.4));
        QCOMPARE(e.readOut("osc.0.wcsym"), QString("40% tri"));
        QVERIFY(!e.tab->ctls().slider("osc.0.uni"));
        QVERIFY(e.buttonIn(e.tab->module("OSC 1"), "Strike"));
        QVERIFY(e.hasText(e.tab->module("OSC 1"), "A west-coast voice in the manner of Buchla synths"));

        e.load({{"wave", "chip"}, {"chipm", "pulse"}, {"pw", 0.25}});
        QWidget* osc = e.tab->module("OSC 1");
        QVERIFY(e.buttonIn(osc, "25%")->isChecked());
        QVERIFY(e.buttonIn(osc, "NES pitch steps"));
        QVERIFY(!e.buttonIn(osc, "Short (metallic)"));
        // The pulse-width buttons write the width as a fraction, so "12.5%" stores 0.125.
        e.buttonIn(osc, "12.5%")->click();
        QCOMPARE(e.patch().osc[0].pw, 0.125);
        // Each mode button rebuilds the panel, so osc is fetched again after settle(). Switching
        // to Wave removes the pulse-width and NES pitch buttons and shows the Wave RAM text.
        e.buttonIn(osc, "Wave")->click();
        e.settle();
        osc = e.tab->module("OSC 1");
        QVERIFY(!e.buttonIn(osc, "25%"));
        QVERIFY(!e.buttonIn(osc, "NES pitch steps"));
        QVERIFY(e.hasText(osc, "Wave RAM"));
        e.buttonIn(osc, "Noise")->click();
        e.settle();
        osc = e.tab->module("OSC 1");
        e.buttonIn(osc, "Short (metallic)")->click();
        QCOMPARE(e.patch().osc[0].chipshort, 1.0);

        e.load({{"wave", "noise"}});
        osc = e.tab->module("OSC 1");
        // White is the checked colour for a fresh noise oscillator, and "Vinyl crackle" is stored
        // as "crackle".
        QVERIFY(e.buttonIn(osc, "White")->isChecked());
        e.buttonIn(osc, "Vinyl crackle")->click();
        QCOMPARE(e.patch().osc[0].ncolor, std::string("crackle"));
    }

    void ringModControlsAndNote() {
        Bench e;
        e.load({{"wave", "sine"}});
        QWidget* mixer = e.tab->module(QString::fromUtf8("Mixer \u00b7 FM \u00b7 glide"));
        // Ring mode starts at Off with no note shown. Choosing Ring rebuilds the mixer, which then
        // shows the note, shows "Modulator silent" as checked, and reads a mix of 100%.
        QVERIFY(e.buttonIn(mixer, "Off")->isChecked());
        QVERIFY(!e.hasText(mixer, "Ring modulation multiplies"));
        e.buttonIn(mixer, "Ring")->click();
        e.settle();
        mixer = e.tab->module(QString::fromUtf8("Mixer \u00b7 FM \u00b7 glide"));
        QVERIFY(e.hasText(mixer, "Ring modulation multiplies"));
        QVERIFY(e.buttonIn(mixer, "Modulator silent")->isChecked());
        QCOMPARE(e.readOut("ring.mix"), QString("100%"));
        // Carrier and modulator the same: the note asks for two.
        Json j = {{"osc", Json::array({{{"wave", "sine"}}})}, {"ring", {{"mode", "am"}, {"a", 1}, {"b", 1}}}};
        e.tab->loadPatch(mkPatch(j), "Same");
        e.settle();
        mixer = e.tab->module(QString::fromUtf8("Mixer \u00b7 FM \u00b7 glide"));
        QVERIFY(e.hasText(mixer, "Pick two different oscillators. Ring modulation multiplies"));
        QVERIFY(e.hasText(mixer, "Carrier"));
    }

    void wavetableImportDrawResampleAndDelete() {
        Bench e;
        e.load({{"wave", "wt"}, {"wt", "Organ"}});
        WtTools* t = e.tools();
        QVERIFY(t);
        // Organ has no delete button, and the message printed on failure is the table name the
        // patch actually holds.
        QVERIFY2(!t->deleteButton(), e.patch().osc[0].wt.c_str());
        QCOMPARE(t->resampleButton()->toolTip(), QString("Render the current patch into a new table"));

        // Import: the oscillator switches to the new table and the message survives the rebuild.
        QTemporaryDir dir;
        const QString wav = writeWav(dir.filePath("Growl.wav"), 8192);
        // pickFile is replaced so the import reads the file written here instead of asking the
        // user. Imported tables are named with a leading "★ ".
        t->pickFile = [wav] { return wav; };
        t->importButton()->click();
        e.settle();
        QCOMPARE(e.patch().osc[0].wt, std::string("\u2605 Growl"));
        t = e.tools();
        QCOMPARE(
            t->status()->text(),
            QString::fromUtf8("Imported \u201cGrowl\u201d: 4 frames of 2048 samples, 64 harmonics each."));
        QVERIFY(t->deleteButton());

        // A too-short file: refused, nothing changes.
        const QString tiny = writeWav(dir.filePath("tiny.wav"), 2);
        t->pickFile = [tiny] { return tiny; };
        t->importButton()->click();
        QCOMPARE(
            t->status()->text(),
            QString("Could not import: File is too short. Use a WAV with one cycle, or 2048-sample frames."));
        QCOMPARE(e.patch().osc[0].wt, std::string("\u2605 Growl"));

        // Draw: the box opens, and a table saved under a taken name gets " 2".
        QVERIFY(t->drawBox()->isHidden());
        t->drawButton()->click();
        QVERIFY(!t->drawBox()->isHidden());
        QCOMPARE(t->nameField()->placeholderText(), QString("Table name"));
        // A line from the top-left to the bottom-right corner makes the first start-shape point
        // 1.0, so the top edge is the maximum value.
        t->startCanvas()->drawLine(QPointF(0, 0),
                                   QPointF(t->startCanvas()->width(), t->startCanvas()->height()));
        QCOMPARE(t->startCanvas()->points()[0], 1.0f);
        // "Growl" is already taken by the imported table, so the saved one becomes "Growl 2".
        t->nameField()->setText("Growl");
        t->saveButton()->click();
        e.settle();
        QCOMPARE(e.patch().osc[0].wt, std::string("\u2605 Growl 2"));
        QCOMPARE(
            e.tools()->status()->text(),
            QString::fromUtf8(
                "Saved \u201cGrowl 2\u201d: 16 frames morphing from your start shape to your end shape."));

        // Resample the patch.
        t = e.tools();
        t->resampleButton()->click();
        QCOMPARE(t->status()->text(), QString::fromUtf8("Rendering the current patch\u2026"));
        // finishResample is called directly to complete the render begun by the click. The result
        // is named after the loaded patch "Test".
        t->finishResample();
        e.settle();
        QCOMPARE(e.patch().osc[0].wt, std::string("\u2605 Resampled Test"));
        QVERIFY(e.tools()->status()->text().startsWith(
            QString::fromUtf8("Saved \u201cResampled Test\u201d: 16 frames")));

        // Delete: back to "Basic shapes".
        e.tools()->deleteButton()->click();
        e.settle();
        QCOMPARE(e.patch().osc[0].wt, std::string("Basic shapes"));
        QCOMPARE(e.tools()->status()->text(), QString::fromUtf8("Deleted \u201cResampled Test\u201d."));
        QVERIFY(!e.f.lib->has("wt", "Resampled Test"));
    }

    void frameViewSwitchesAndIsStored() {
        Bench e;
        e.load({{"wave", "wt"}, {"wt", "Vowels"}});
        WtTools* t = e.tools();
        // The button names the view it switches to. After the click, the stored "wtView" is "3d",
        // and the "2d" argument is the value returned when the key is unset.
        QCOMPARE(t->viewButton()->text(), QString("3D view"));
        t->viewButton()->click();
        QCOMPARE(t->viewButton()->text(), QString("2D view"));
        QCOMPARE(e.f.store->get("wtView", "2d"), Json("3d"));
    }

    // Saves oscillator and mixer screenshots into SV_GRAB_DIR for each scheme, and is skipped
    // without that variable.
    void grabs() {
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("SV_GRAB_DIR not set");
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench e;
            auto save = [&](const QString& module, const QString& name) {
                e.settle();
                e.tab->module(module)->grab().save(QString("%1/%2_%3.png").arg(QString(dir), name, scheme));
            };
            e.load({{"wave", "wt"}, {"wt", "Vowels"}, {"pos", 0.4}});
            e.tools()->drawButton()->click();
            save("OSC 1", "osc_wt");
            e.tools()->viewButton()->click();
            save("OSC 1", "osc_wt3d");
            // wtView is put back to "2d" after the 3D grab, so it does not carry over into the
            // next Bench.
            e.f.store->set("wtView", "2d");
            e.load({{"wave", "pd"}, {"pos", 0.3}});
            save("OSC 1", "osc_pd");
            e.load({{"wave", "wc"}});
            save("OSC 1", "osc_wc");
            e.load({{"wave", "chip"}, {"chipm", "pulse"}});
            save("OSC 1", "osc_chip");
            // The extra "ring" key is merged into the noise patch, so the mixer grab shows ring
            // mode with oscillators 0 and 1.
            e.load({{"wave", "noise"}}, {{"ring", {{"mode", "ring"}, {"a", 0}, {"b", 1}}}});
            save("OSC 1", "osc_noise");
            save(QString::fromUtf8("Mixer \u00b7 FM \u00b7 glide"), "mixer_ring");
        }
    }
};

SV_QTEST(OscExtraPanelsTest)

} // namespace osc_extra_panels_test

#include "osc_extra_panels.moc"
