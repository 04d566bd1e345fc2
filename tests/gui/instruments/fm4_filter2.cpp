// The Synthesis tab's Filter 2 panel and the oscillator controls of the four-operator FM, physical
// model and additive kinds.
#include "../qtest_registry.hpp"
#include "tab_bench.hpp"

#include "core/audio/engine/audio_buffer.hpp"
#include "core/instruments/add_shapes.hpp"
#include "core/instruments/controls.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/spectrum_view.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QMenu>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace fm4_filter2_test {

// Adds lookups by module and English text on top of TabBench. tab, synth and patch() come from
// TabBench, and open() runs in the constructor, so each test starts with the tab already open.
struct Bench : test::TabBench {
    Bench() { open(); }
    // Clicks the button of a module by its English text and lets the queued rebuild run.
    void click(const QString& module, const QString& text) {
        QWidget* m = tab->module(module);
        QVERIFY2(m, qPrintable(module));
        QPushButton* hit = nullptr;
        // If several buttons match, the last match is kept. The QVERIFY2 reports the module or
        // text that was not found, and returns from click only.
        for (auto* b : m->findChildren<QPushButton*>())
            if (english(b) == text) hit = b;
        QVERIFY2(hit, qPrintable(text));
        hit->click();
        QApplication::processEvents();
    }
    // Chooses an entry of a patch-bound drop-down as a user would.
    void choose(const QString& path, int index) {
        // Takes the first combo box whose "path" property matches. QFAIL ends only this helper if
        // none does.
        for (auto* box : tab->findChildren<QComboBox*>())
            if (box->property("path").toString() == path) {
                box->setCurrentIndex(index);
                emit box->activated(index);
                QApplication::processEvents();
                return;
            }
        QFAIL(qPrintable("no drop-down for " + path));
    }
    QString subtitle(const QString& module) const {
        // Returns an empty string when the module has no "svModuleSub" label.
        auto* s = tab->module(module)->findChild<QLabel*>(QStringLiteral("svModuleSub"));
        return s ? s->text() : QString();
    }
    void useKind(const QString& label) {
        // Finds the box bound to "osc.0.wave", checks that the kind's label is offered, and
        // chooses it through choose() so the rebuild runs.
        QComboBox* wave = nullptr;
        for (auto* box : tab->findChildren<QComboBox*>())
            if (box->property("path").toString() == "osc.0.wave") wave = box;
        QVERIFY(wave);
        QVERIFY2(wave->findText(label) >= 0, qPrintable(label));
        choose("osc.0.wave", wave->findText(label));
    }
    void useFm4() { useKind("FM4"); }
    // The English texts of a module's labels, and whether a button with this text is there.
    bool hasLabel(const QString& module, const QString& text) const {
        // A label matches on either its english() text or its shown text. buttonOf below uses the
        // same rule.
        for (auto* l : tab->module(module)->findChildren<QLabel*>())
            if (english(l) == text || l->text() == text) return true;
        return false;
    }
    QPushButton* buttonOf(const QString& module, const QString& text) const {
        for (auto* b : tab->module(module)->findChildren<QPushButton*>())
            if (english(b) == text || b->text() == text) return b;
        return nullptr;
    }
    QString noteText(const QString& module) const {
        QString out;
        // Joins the texts of all "svNote" labels in the order findChildren returns them.
        for (auto* l : tab->module(module)->findChildren<QLabel*>(QStringLiteral("svNote")))
            out += l->text();
        return out;
    }
    SpectrumView* spectrum() const { return tab->module("OSC 1")->findChild<SpectrumView*>(); }
    const Osc& osc0() const { return patch().osc[0]; }
    // Analyse on oscillator 1 with this file, and the message once the work has run.
    QString analyse(const QString& file) {
        // The file-picker hook is replaced so no dialog opens. Three rounds of events let the
        // analysis and the rebuild finish. A missing or hidden message line returns a placeholder,
        // so a failing comparison still prints text.
        tab->pickSampleFile = [file] { return file; };
        tab->module("OSC 1")->findChild<QPushButton*>(QStringLiteral("svResynthSource"))->click();
        tab->module("OSC 1")->findChild<QPushButton*>(QStringLiteral("svResynthAnalyse"))->click();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        auto* line = tab->module("OSC 1")->findChild<QLabel*>(QStringLiteral("svResynthMessage"));
        return line && line->isVisible() ? line->text() : QString("(no message line)");
    }
    // "OP n" headings with their role lines and carrier marks, in order.
    std::vector<std::tuple<QString, QString, bool>> opBoxes() const {
        std::vector<std::tuple<QString, QString, bool>> out;
        // One tuple per operator box: the "svOpHead" text, the "svOpRole" text, and the box's
        // "carrier" property.
        for (auto* box : tab->module("OSC 1")->findChildren<QFrame*>(QStringLiteral("svOpBox")))
            out.emplace_back(box->findChild<QLabel*>(QStringLiteral("svOpHead"))->text(),
                             box->findChild<QLabel*>(QStringLiteral("svOpRole"))->text(),
                             box->property("carrier").toBool());
        return out;
    }
};

// A mono float WAV of `seconds` at 44.1 kHz: a band-limited sawtooth at f0, or silence at f0 = 0.
QString writeWav(const QString& path, double f0, double seconds) {
    // The signal is a sum of sin(k·f0)/k over every harmonic below 22050 Hz. For f0 = 220 that is
    // k = 1..100, since 100 x 220 = 22000 but 101 x 220 = 22220. The sum is scaled by 0.3.
    constexpr double RATE = 44100;
    // The length is truncated to whole samples: 0.04 s gives 1764 samples and 0.6 s gives 26460.
    AudioBuffer b(1, static_cast<int64_t>(seconds * RATE), RATE);
    // With f0 = 0 the loop body never runs, so the buffer is written as built.
    for (int64_t i = 0; i < b.length() && f0 > 0; ++i) {
        double s = 0;
        for (int k = 1; k * f0 < RATE / 2; ++k)
            s += std::sin(2 * M_PI * k * f0 * double(i) / RATE) / k;
        b.channel(0)[i] = static_cast<float>(0.3 * s);
    }
    // An empty path is returned when writing fails.
    if (!writeWavFloat(path.toStdString(), b)) return {};
    return path;
}

class Fm4Filter2Test : public QObject {
    Q_OBJECT
  private slots:

    // Filter 2's module comes right after "Filter" in the title order and starts off. Only the
    // type and route choices are present, with no sliders, and a note explains serial routing and
    // its own modulation target.
    void filter2FollowsFilterAndStartsOff() {
        Bench e;
        const auto titles = e.tab->moduleTitles();
        const auto at = std::find(titles.begin(), titles.end(), QString("Filter"));
        QVERIFY(at != titles.end() && at + 1 != titles.end());
        QCOMPARE(*(at + 1), QString("Filter 2"));
        QCOMPARE(e.subtitle("Filter 2"), QString("off"));
        // Off: type and route are there to choose, the sliders are not.
        QVERIFY(!e.tab->ctls().slider("filter2.cutoff"));
        auto* note = e.tab->module("Filter 2")->findChild<QLabel*>(QStringLiteral("svNote"));
        QVERIFY(note);
        QVERIFY(note->text().startsWith("Serial: the sound goes through Filter 1 then Filter 2"));
        QVERIFY(note->text().endsWith(
            QString::fromUtf8("\u201cFilter 2 cutoff\u201d is its own modulation destination.")));
    }

    void switchingTypeAndRouteRebuild() {
        Bench e;
        // A latched note starts again when the filter chain changes.
        e.tab->setHold(true);
        emit e.tab->keyboard()->noteDown(48);
        e.synth.calls.clear();
        // The toggle is labelled with the current state: clicking "Off" switches Filter 2 on, and
        // clicking "On" later switches it off.
        e.click("Filter 2", "Off");
        QVERIFY(e.patch().filter2.on);
        QCOMPARE(e.synth.patch.filter2.on, true);
        QCOMPARE(e.subtitle("Filter 2"), QString("after Filter 1"));
        QCOMPARE(e.synth.calls.back(), std::string("on 48 0.8"));
        QVERIFY(std::find(e.synth.calls.begin(), e.synth.calls.end(), "off 48") != e.synth.calls.end());

        // Cutoff, res, env and track exist for every type. Drive exists for ladder, svf, ms20 and
        // acid, and morph only for svf. Drive's label is "Drive".
        struct Case {
            const char* button;
            std::string type;
            bool drive, morph;
        } cases[] = {
            {"LP", "lowpass", false, false},   {"Notch", "notch", false, false},
            {"Ladder", "ladder", true, false}, {"SVF", "svf", true, true},
            {"MS-20", "ms20", true, false},    {"Acid", "acid", true, false},
        };
        for (const auto& c : cases) {
            e.click("Filter 2", c.button);
            QCOMPARE(e.patch().filter2.type, c.type);
            auto& ctls = e.tab->ctls();
            for (const char* path : {"filter2.cutoff", "filter2.res", "filter2.env", "filter2.track"})
                QVERIFY2(ctls.slider(path), path);
            QCOMPARE(ctls.slider("filter2.drive") != nullptr, c.drive);
            QCOMPARE(ctls.slider("filter2.morph") != nullptr, c.morph);
            if (c.drive)
                QCOMPARE(ctls.slider("filter2.drive")->property("label").toString(), QString("Drive"));
        }
        // Filter 1's own controls stay bound to Filter 1.
        QCOMPARE(e.patch().filter.type, std::string("lowpass"));
        // Slope for the biquads and the mode for the ladder, as on Filter 1.
        e.click("Filter 2", "Ladder");
        e.click("Filter 2", "HP");
        QCOMPARE(e.patch().filter2.lmode, std::string("hp"));
        QCOMPARE(e.patch().filter2.type, std::string("ladder"));
        e.click("Filter 2", "LP");
        e.click("Filter 2", "24 dB");
        QCOMPARE(e.patch().filter2.slope, 24);
        QCOMPARE(e.patch().filter.slope, 12);

        e.click("Filter 2", "Parallel");
        QCOMPARE(e.patch().filter2.route, std::string("parallel"));
        QCOMPARE(e.subtitle("Filter 2"), QString("parallel with Filter 1"));
        e.click("Filter 2", "Serial");
        QCOMPARE(e.subtitle("Filter 2"), QString("after Filter 1"));
        // Switching off removes the sliders again, and the subtitle reads "off".
        e.click("Filter 2", "On");
        QVERIFY(!e.patch().filter2.on);
        QCOMPARE(e.subtitle("Filter 2"), QString("off"));
        QVERIFY(!e.tab->ctls().slider("filter2.cutoff"));
    }

    void filter2SlidersReachThePatchAndHeldNotes() {
        Bench e;
        e.click("Filter 2", "Off");
        e.click("Filter 2", "SVF");
        auto& c = e.tab->ctls();
        // The cutoff slider is logarithmic from 30 to 18000 Hz and starts at the position for 1200
        // Hz.
        QSlider* cut = c.slider("filter2.cutoff");
        QVERIFY(cut);
        QCOMPARE(cut->property("log").toBool(), true);
        QCOMPARE(cut->property("min").toDouble(), 30.0);
        QCOMPARE(cut->property("max").toDouble(), 18000.0);
        QCOMPARE(cut->value(), logSliderPos(1200, 30, 18000));
        e.synth.calls.clear();
        QVERIFY(c.setFromUser("filter2.cutoff", 800));
        // A user edit of a value sends exactly one liveUpdate, with no setPatch and no note
        // restart.
        QCOMPARE(e.synth.calls, std::vector<std::string>{"liveUpdate"});
        // Log positions are 1/1000 of the range apart: about 0.6% in frequency.
        QVERIFY(std::abs(e.patch().filter2.cutoff - 800) < 800 * 0.004);
        QCOMPARE(e.synth.patch.filter2.cutoff, e.patch().filter2.cutoff);
        QCOMPARE(c.readOut("filter2.cutoff")->text(),
                 QString::fromStdString(fmtHz(e.patch().filter2.cutoff)));
        // Env -0.5 reads "-3.0 oct". Morph 0.8 reads "high-pass" and reaches the synth's patch.
        // Drive 0.4 reads "40%".
        QVERIFY(c.setFromUser("filter2.env", -0.5));
        QCOMPARE(c.readOut("filter2.env")->text(), QString("-3.0 oct"));
        QVERIFY(c.setFromUser("filter2.morph", 0.8));
        QCOMPARE(e.synth.patch.filter2.morph, 0.8);
        QCOMPARE(c.readOut("filter2.morph")->text(), QString("high-pass"));
        QVERIFY(c.setFromUser("filter2.drive", 0.4));
        QCOMPARE(c.readOut("filter2.drive")->text(), QString("40%"));
        // A value edit keeps the panel: no rebuild, no restart.
        QVERIFY(std::find(e.synth.calls.begin(), e.synth.calls.end(), "allOff") == e.synth.calls.end());
        // The same slider pointer after all the edits shows the panel was not rebuilt.
        QCOMPARE(c.slider("filter2.cutoff"), cut);
    }

    void fm4AlgorithmChangeRebuildsTheOperators() {
        Bench e;
        e.useFm4();
        QCOMPARE(e.patch().osc[0].wave, std::string("fm4"));
        // The FM4 module spans two columns. With the default algorithm the signal runs in a chain
        // 4→3→2→1, so only OP 1 is a carrier.
        QCOMPARE(e.tab->module("OSC 1")->property("span").toInt(), 2);
        auto* signal = e.tab->module("OSC 1")->findChild<QLabel*>(QStringLiteral("svFm4Signal"));
        QVERIFY(signal);
        QCOMPARE(signal->text(), QString::fromUtf8("Signal: (((4)\u21923)\u21922)\u21921  \u2192  out"));
        using Box = std::tuple<QString, QString, bool>;
        QCOMPARE(e.opBoxes(), (std::vector<Box>{{"OP 1", "carrier (heard)", true},
                                                {"OP 2", "modulates OP1", false},
                                                {"OP 3", "modulates OP2", false},
                                                {"OP 4", "modulates OP3", false}}));
        // A carrier's level slider is labelled "Level" and a modulator's "Mod index". The labels
        // follow the algorithm, as the checks after the change show.
        QCOMPARE(e.tab->ctls().slider("osc.0.ops.0.l")->property("label").toString(), QString("Level"));
        QCOMPARE(e.tab->ctls().slider("osc.0.ops.1.l")->property("label").toString(), QString("Mod index"));

        e.tab->setHold(true);
        emit e.tab->keyboard()->noteDown(52);
        e.synth.calls.clear();
        // The picker's index is 0-based, so index 4 is algorithm 5. The latched note 52 is played
        // again afterwards.
        e.choose("osc.0.alg", 4); // algorithm 5
        QCOMPARE(e.patch().osc[0].alg, 5);
        QCOMPARE(e.synth.calls.back(), std::string("on 52 0.8"));
        signal = e.tab->module("OSC 1")->findChild<QLabel*>(QStringLiteral("svFm4Signal"));
        QCOMPARE(signal->text(),
                 QString::fromUtf8("Signal: (4)\u21921  +  (4)\u21922  +  (4)\u21923  \u2192  out"));
        // In algorithm 5, OP 1–3 are carriers and OP 4 modulates all three, so OP 2's slider
        // becomes "Level" and OP 4's becomes "Mod index".
        QCOMPARE(e.opBoxes(), (std::vector<Box>{{"OP 1", "carrier (heard)", true},
                                                {"OP 2", "carrier (heard)", true},
                                                {"OP 3", "carrier (heard)", true},
                                                {"OP 4", "modulates OP1, OP2, OP3", false}}));
        QCOMPARE(e.tab->ctls().slider("osc.0.ops.1.l")->property("label").toString(), QString("Level"));
        QCOMPARE(e.tab->ctls().slider("osc.0.ops.3.l")->property("label").toString(), QString("Mod index"));
        // The picker shows the algorithm now chosen.
        for (auto* box : e.tab->findChildren<QComboBox*>())
            if (box->property("path").toString() == "osc.0.alg")
                QCOMPARE(box->currentText(),
                         QString::fromUtf8("Algorithm 5: 4\u21921, 2, 3 (one mod, three carriers)"));
    }

    void operatorBoxesReadInOrderTwoByTwoOrInAColumn() {
        Bench e;
        e.useFm4();
        const auto boxes = [&] {
            std::vector<QRect> r;
            for (auto* b : e.tab->module("OSC 1")->findChildren<QFrame*>(QStringLiteral("svOpBox")))
                r.push_back(b->geometry());
            return r;
        };
        // Wide: the module spans two columns and the operators sit OP 1 OP 2 over OP 3 OP 4, even
        // though the carrier's box is drawn taller.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        auto r = boxes();
        QCOMPARE(r.size(), size_t(4));
        QCOMPARE(r[0].top(), r[1].top());
        QVERIFY(r[0].left() < r[1].left());
        QCOMPARE(r[2].top(), r[3].top());
        QCOMPARE(r[2].left(), r[0].left());
        // The lower row starts below the bottom of the taller box of the upper pair.
        QVERIFY(r[2].top() >= std::max(r[0].bottom(), r[1].bottom()));
        // Narrow: one column, in order.
        e.tab->resize(360, 480);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        r = boxes();
        for (size_t i = 1; i < r.size(); ++i) {
            QCOMPARE(r[i].left(), r[0].left());
            QVERIFY(r[i].top() > r[i - 1].bottom());
        }
    }

    void operatorReadOutsAndFeedback() {
        Bench e;
        e.useFm4();
        auto& c = e.tab->ctls();
        e.synth.calls.clear();
        // OP 2 is a modulator in the default algorithm, so 0.305 reads as a mod index of "3.05".
        // OP 1 is the carrier, so 0.25 reads "25%".
        QVERIFY(c.setFromUser("osc.0.ops.1.l", 0.305));
        QCOMPARE(e.patch().osc[0].ops[1].l, 0.305);
        QCOMPARE(c.readOut("osc.0.ops.1.l")->text(), QString("3.05"));
        QCOMPARE(e.synth.calls, std::vector<std::string>{"liveUpdate"});
        QCOMPARE(e.synth.patch.osc[0].ops[1].l, 0.305);
        QVERIFY(c.setFromUser("osc.0.ops.0.l", 0.25));
        QCOMPARE(c.readOut("osc.0.ops.0.l")->text(), QString("25%"));
        QVERIFY(c.setFromUser("osc.0.ops.2.r", 3.5));
        QCOMPARE(c.readOut("osc.0.ops.2.r")->text(),
                 QString::fromStdString(fmtRatio(e.patch().osc[0].ops[2].r)));
        // The ratio slider has 1000 positions, and its read-out is fmtRatio of the stored ratio.
        QCOMPARE(c.slider("osc.0.ops.2.r")->maximum(), 1000);
        QVERIFY(c.setFromUser("osc.0.ops.2.f", 12));
        QCOMPARE(c.readOut("osc.0.ops.2.f")->text(), QString("+12 ct"));
        QVERIFY(c.setFromUser("osc.0.ops.3.a", 0.02));
        QCOMPARE(c.readOut("osc.0.ops.3.a")->text(),
                 QString::fromStdString(fmtSeconds(e.patch().osc[0].ops[3].a)));
        // The attack is checked to within 1% of 0.02, and its read-out is fmtSeconds of the stored
        // value.
        QVERIFY(std::abs(e.patch().osc[0].ops[3].a - 0.02) < 0.02 * 0.01);

        // Feedback: "off" below 1%, and operator 4's heading says it feeds itself once it is on.
        QCOMPARE(c.readOut("osc.0.ofb")->text(), QString("off"));
        // Feedback at 0.3 reads "30%" and adds "+ itself" to OP 4's role line. Setting it back to
        // 0 removes that again.
        QVERIFY(c.setFromUser("osc.0.ofb", 0.3));
        QCOMPARE(c.readOut("osc.0.ofb")->text(), QString("30%"));
        QCOMPARE(std::get<1>(e.opBoxes()[3]), QString("modulates OP3 + itself"));
        QVERIFY(c.setFromUser("osc.0.ofb", 0));
        QCOMPARE(std::get<1>(e.opBoxes()[3]), QString("modulates OP3"));
    }

    // Each model button rebuilds the panel with that model's controls and explanation.
    void physModelsChangeThePatchAndTheControls() {
        Bench e;
        // The Phys kind starts on the string model. It shows hardness and pick-position sliders,
        // no breath-noise slider, and a decay of "1.50 s".
        e.useKind("Phys");
        QCOMPARE(e.osc0().wave, std::string("phys"));
        PatchCtls& c = e.tab->ctls();
        QVERIFY(e.noteText("OSC 1").startsWith("A plucked or struck string"));
        QVERIFY(c.slider("osc.0.phard") && c.slider("osc.0.ppos") && !c.slider("osc.0.pnoise"));
        QCOMPARE(c.readOut("osc.0.pdecay")->text(), QString("1.50 s"));
        QVERIFY(e.hasLabel("OSC 1", "Pick position"));
        struct Case {
            QString button;
            std::string model, exc;
            bool hardness, position, breath;
            QString pressure, help;
        };
        // Each button sets either the model or the excitation, not both. So "Bow / breath" keeps
        // bell and switches to bow, "Membrane" keeps bow, and "Strike" brings the string back from
        // bow. Each row therefore depends on the state left by the row before it.
        const Case cases[] = {
            {"Bell", "bell", "pluck", true, true, false, {}, "Church-bell partials"},
            {"Bow / breath", "bell", "bow", false, true, true, "Bow pressure", "Church-bell partials"},
            {"Membrane", "drum", "bow", false, true, true, "Bow pressure", "A circular membrane"},
            {"Reed", "reed", "bow", false, false, true, "Breath", "A blown reed"},
            {"String", "string", "bow", false, true, true, "Bow pressure", "A plucked or struck string"},
            {"Strike", "string", "strike", true, true, false, {}, "A plucked or struck string"},
        };
        for (const Case& k : cases) {
            QPushButton* b = e.buttonOf("OSC 1", k.button);
            QVERIFY2(b, qPrintable(k.button));
            b->click();
            QApplication::processEvents();
            QCOMPARE(e.osc0().pmodel, k.model);
            QCOMPARE(e.osc0().pexc, k.exc);
            QCOMPARE(c.slider("osc.0.phard") != nullptr, k.hardness);
            QCOMPARE(c.slider("osc.0.ppos") != nullptr, k.position);
            // The pressure slider appears exactly when the position slider does not, which in this
            // table happens only for the reed.
            QCOMPARE(c.slider("osc.0.ppress") != nullptr, !k.position); // the reed's pressure instead
            QCOMPARE(c.slider("osc.0.pstiff") != nullptr, k.model != "reed");
            QCOMPARE(c.slider("osc.0.pnoise") != nullptr, k.breath);
            if (k.breath) QVERIFY(e.hasLabel("OSC 1", k.pressure));
            QVERIFY2(e.noteText("OSC 1").contains(k.help), qPrintable(k.button));
            // The reed has no excitation to choose.
            QCOMPARE(e.buttonOf("OSC 1", "Pluck") == nullptr, k.model == "reed");
            QCOMPARE(e.hasLabel("OSC 1", "The reed is always blown; excitation choice does not apply."),
                     k.model == "reed");
        }
        // The string model has no "Strike position" label. The Plate model adds one.
        QVERIFY(e.hasLabel("OSC 1", "Strike position") == false);
        e.buttonOf("OSC 1", "Plate")->click();
        QApplication::processEvents();
        QVERIFY(e.hasLabel("OSC 1", "Strike position"));
        // Decay reads in ms, then seconds with two decimals, then one from 10 s; the synth hears it.
        QVERIFY(c.setFromUser("osc.0.pdecay", 12));
        // A decay of 12 s reads with one decimal and reaches the synth. 0.05 s reads "50 ms".
        QCOMPARE(c.readOut("osc.0.pdecay")->text(), QString("12.0 s"));
        QCOMPARE(e.synth.patch.osc[0].pdecay, 12.0);
        QVERIFY(c.setFromUser("osc.0.pdecay", 0.05));
        QCOMPARE(c.readOut("osc.0.pdecay")->text(), QString("50 ms"));
    }

    // Drawing changes the levels of the frame being edited and nothing else; keys draw too.
    void drawingOnTheSpectrumEditsTheSelectedFrame() {
        Bench e;
        // The additive kind starts with one frame. "+" adds a copy, and the copy (index 1) becomes
        // the frame being edited.
        e.useKind("Add");
        QCOMPARE(e.osc0().spec.size(), size_t(1));
        e.buttonOf("OSC 1", "+")->click();
        QApplication::processEvents();
        QCOMPARE(e.osc0().spec.size(), size_t(2));
        QCOMPARE(e.tab->addFrame(0), 1); // the copy is edited
        SpectrumView* v = e.spectrum();
        QVERIFY(v);
        QVERIFY(v->accessibleName().startsWith("Additive spectrum, frame 2:"));
        const SpecFrame saw = sawSpectrum();
        // Partial 11 (index 10), halfway up the drawable area: a quarter level.
        const int x = static_cast<int>((10.5 / 64) * v->width());
        const int span = v->height() - 12;
        QVERIFY(span % 2 == 0);
        QTest::mousePress(v, Qt::LeftButton, {}, QPoint(x, 12 + span / 2));
        QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(x, 12 + span / 2));
        QCOMPARE(e.osc0().spec[1][10], 0.25);
        QCOMPARE(e.osc0().spec[0][10], saw[10]);
        QCOMPARE(e.synth.patch.osc[0].spec[1][10], 0.25);
        // Frame 1 again: the position goes to its place and drawing edits it.
        e.buttonOf("OSC 1", "1")->click();
        QCOMPARE(e.tab->addFrame(0), 0);
        QCOMPARE(e.osc0().pos, 0.0);
        e.buttonOf("OSC 1", "2")->click();
        QCOMPARE(e.osc0().pos, 1.0);
        QCOMPARE(e.tab->ctls().readOut("osc.0.pos")->text(), QString("frame 2.0"));
        e.buttonOf("OSC 1", "1")->click();
        v = e.spectrum();
        v->setFocus();
        // Keys: the cursor walks the partials; Up raises the bar by a step of its height.
        QTest::keyClick(v, Qt::Key_Home);
        QTest::keyClick(v, Qt::Key_Right);
        QTest::keyClick(v, Qt::Key_Right);
        QCOMPARE(v->keyPartial(), 2);
        // The saw's third partial has level 1/3, so its bar is √(1/3) ≈ 0.577 ≈ 18/32. Page Up
        // raises it to 22/32, and the stored level is (22/32)² = 0.47265625, rounded to 0.4727.
        // Frame 1 is untouched.
        QTest::keyClick(v, Qt::Key_PageUp); // a bar of √(1/3) ≈ 18/32 rises to 22/32
        QCOMPARE(e.osc0().spec[0][2], std::round(std::pow(22.0 / 32, 2) * 1e4) / 1e4);
        QCOMPARE(e.osc0().spec[1][2], saw[2]);
        // Forty Down steps are more than enough to take the bar from 22/32 to zero.
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(v, Qt::Key_Down);
        QCOMPARE(e.osc0().spec[0][2], 0.0);
    }

    void framesStopAtEightAndAtOne() {
        Bench e;
        e.useKind("Add");
        // Ten attempts: "+" turns disabled once there are 8 frames, and the frame just added
        // (index 7) is the one checked.
        for (int i = 0; i < 10; ++i) {
            QPushButton* plus = e.buttonOf("OSC 1", "+");
            if (plus->isEnabled()) plus->click();
            else QVERIFY(e.osc0().spec.size() == 8);
            QApplication::processEvents();
        }
        QCOMPARE(e.osc0().spec.size(), size_t(8));
        QVERIFY(!e.buttonOf("OSC 1", "+")->isEnabled());
        QCOMPARE(e.tab->addFrame(0), 7);
        QVERIFY(e.buttonOf("OSC 1", "8")->isChecked());
        // A click that still reaches a disabled "+" changes nothing.
        emit e.buttonOf("OSC 1", "+")->clicked();
        QApplication::processEvents();
        QCOMPARE(e.osc0().spec.size(), size_t(8));
        // The button text is U+2212, the minus sign, not an ASCII hyphen. Removing frames down to
        // one puts editing back on frame 0, and the position reads "single frame".
        while (e.buttonOf("OSC 1", QStringLiteral("\u2212"))->isEnabled()) {
            e.buttonOf("OSC 1", QStringLiteral("\u2212"))->click();
            QApplication::processEvents();
        }
        QCOMPARE(e.osc0().spec.size(), size_t(1));
        QCOMPARE(e.tab->addFrame(0), 0);
        QCOMPARE(e.tab->ctls().readOut("osc.0.pos")->text(), QString("single frame"));
    }

    void shapesAndSweepsReplaceFrames() {
        Bench e;
        e.useKind("Add");
        // Finds a menu button by object name and picks the action whose data matches the entry.
        auto pick = [&](const char* button, const QString& entry) {
            auto* b = e.tab->module("OSC 1")->findChild<QPushButton*>(button);
            QVERIFY(b && b->menu());
            QAction* hit = nullptr;
            for (QAction* a : b->menu()->actions())
                if (a->data().toString() == entry) hit = a;
            QVERIFY2(hit, qPrintable(entry));
            hit->trigger();
            QApplication::processEvents();
        };
        // The harmonic sweep replaces the frames with eight and puts editing back on frame 0.
        pick("svAddSweep", QStringLiteral("Harmonic sweep"));
        QCOMPARE(e.osc0().spec.size(), size_t(8));
        QCOMPARE(e.tab->addFrame(0), 0);
        e.buttonOf("OSC 1", "3")->click();
        pick("svAddShape", QStringLiteral("Square"));
        Rng rng(1);
        // "Square" replaces only the selected frame (index 2). It equals specOf with an Rng seeded
        // with 1, and frame 1 stays different.
        QCOMPARE(e.osc0().spec[2], specOf(findAddShape("Square")->fn, rng));
        QVERIFY(e.osc0().spec[1] != e.osc0().spec[2]);
        QCOMPARE(e.tab->addFrame(0), 2);
        // Saving as a wavetable is offered only where wavetables can be saved.
        QVERIFY(!e.buttonOf("OSC 1", "Save as wavetable"));
    }

    // What Analyse says about files it cannot use; the patch stays as it was.
    void resynthRefusalsShowOnTheMessageLine() {
        Bench e;
        e.useKind("Add");
        QTemporaryDir dir;
        const Patch before = e.patch();
        // 0.04 s is under the 50 ms minimum. f0 = 0 gives the silent file. A text file saved as
        // .wav gives "Could not analyse: ". After all three, the patch is unchanged.
        QCOMPARE(e.analyse(writeWav(dir.filePath("short.wav"), 220, 0.04)),
                 QString("The sample is too short to analyse (needs at least 50 ms)."));
        QCOMPARE(e.analyse(writeWav(dir.filePath("silent.wav"), 0, 0.5)), QString("The sample is silent."));
        QFile text(dir.filePath("notes.wav"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not audio at all");
        text.close();
        QVERIFY(e.analyse(text.fileName()).startsWith("Could not analyse: "));
        QCOMPARE(e.patch(), before);
        // The chosen file's name shows on the source button, as the user named it.
        QCOMPARE(e.tab->module("OSC 1")->findChild<QPushButton*>(QStringLiteral("svResynthSource"))->text(),
                 QString("notes.wav"));
    }

    // A measured note fills the frames; the MSEG sweeps them unless it is busy elsewhere.
    void resynthRoutesTheMsegOnlyWhenItIsFree() {
        Bench e;
        e.useKind("Add");
        QTemporaryDir dir;
        const QString saw = writeWav(dir.filePath("saw110.wav"), 110, 0.6);
        Patch& p = e.tab->controller().edit();
        // Slot 3 already routes the MSEG to cutoff, so this analysis must leave both the slot and
        // the MSEG curve alone.
        p.mods[3] = ModSlot{"mseg", "cutoff", 0.5, "lin", {}};
        const Mseg mseg = p.mseg;
        QString msg = e.analyse(saw);
        // The saw at 110 Hz, which is A2, gives 8 frames. Its third partial has 1/k = 1/3 of the
        // level of the first, so spec[0][2] ≈ 1/3 within 0.03, and the synth gets the same frames.
        QVERIFY2(msg.startsWith(QString::fromUtf8("\u201csaw110\u201d: pitch \u2248 1")), qPrintable(msg));
        QVERIFY2(msg.contains(" Hz (A2), 8 frames, "), qPrintable(msg));
        QVERIFY2(msg.endsWith(" MSEG is already used elsewhere, so the frame sweep was not routed."), qPrintable(msg));
        QCOMPARE(e.patch().mseg, mseg);
        QCOMPARE(e.osc0().spec.size(), size_t(8));
        QVERIFY(std::abs(e.osc0().spec[0][2] - 1.0 / 3) < 0.03);
        QCOMPARE(e.synth.patch.osc[0].spec, e.osc0().spec);
        // The message survives the panel rebuild that followed.
        QCOMPARE(e.tab->addMessage(0), msg);

        // With slot 3 free again, the sweep is routed into slot 0 as mseg→wtpos at depth 1. The
        // 2-point MSEG with sustain point 1 spans 0.60 s, the file's length.
        e.tab->controller().edit().mods[3] = ModSlot{};
        auto* frames = e.tab->module("OSC 1")->findChild<QComboBox*>(QStringLiteral("svResynthFrames"));
        QCOMPARE(frames->currentData().toInt(), 8);
        msg = e.analyse(saw);
        QVERIFY2(msg.endsWith(" MSEG now sweeps the frames over 0.60 s, like the original."), qPrintable(msg));
        QCOMPARE(e.patch().mods[0], (ModSlot{"mseg", "wtpos", 1, "lin", {}}));
        QCOMPARE(e.patch().mseg.pts.size(), size_t(2));
        QCOMPARE(e.patch().mseg.sus, 1);
        // The MSEG panel shows the new curve.
        QVERIFY(e.tab->module("MSEG envelope"));

        // Unchecked, or a single frame: no routing.
        e.tab->controller().edit().mods[0] = ModSlot{};
        // The sweep box was checked for the routed run, so this click unchecks it. The analysis
        // then routes nothing, and slot 0 stays "none".
        e.tab->module("OSC 1")->findChild<QCheckBox*>(QStringLiteral("svResynthSweep"))->click();
        msg = e.analyse(saw);
        QVERIFY2(!msg.contains("MSEG"), qPrintable(msg));
        QCOMPARE(e.patch().mods[0].src, std::string("none"));
    }

    void grabs() {
        // Skipped unless SV_GRAB_DIR names a folder. The colour scheme variable is set before each
        // Bench is built.
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("SV_GRAB_DIR not set");
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench e;
            e.useFm4();
            e.click("Filter 2", "Off");
            e.click("Filter 2", "SVF");
            for (const auto& [w, h] : {std::pair{1400, 900}, std::pair{360, 480}}) {
                e.tab->resize(w, h);
                for (int i = 0; i < 3; ++i)
                    QApplication::processEvents();
                const auto name = [&](const char* what) {
                    // Pictures are named <dir>/<what>_<w>x<h>_<scheme>.png, at 1400x900 and
                    // 360x480.
                    return QString("%1/%2_%3x%4_%5.png").arg(QString(dir), what).arg(w).arg(h).arg(scheme);
                };
                e.tab->module("OSC 1")->grab().save(name("fm4"));
                e.tab->module("Filter 2")->grab().save(name("filter2"));
                if (auto* scroll = e.tab->findChild<QScrollArea*>())
                    scroll->widget()->grab().save(name("page"));
            }
        }
        // The Phys and Add panels, the tab at full size and at 360 px wide.
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench e;
            QTemporaryDir tmp;
            for (const QString kind : {"Phys", "Add"}) {
                e.useKind(kind);
                // For Add, a second frame is added and the short file is analysed, so the pictures
                // also show the frame buttons and the refusal message.
                if (kind == "Add") {
                    e.buttonOf("OSC 1", "+")->click();
                    QApplication::processEvents();
                    e.analyse(writeWav(tmp.filePath("short.wav"), 220, 0.04));
                }
                for (const auto& [w, h] : {std::pair{1400, 900}, std::pair{360, 900}}) {
                    e.tab->resize(w, h);
                    for (int i = 0; i < 3; ++i)
                        QApplication::processEvents();
                    const QString name =
                        QString("%1/%2_%3x%4_%5").arg(QString(dir), kind.toLower()).arg(w).arg(h).arg(scheme);
                    // The tab scrolled to the module, as a user would see it.
                    if (auto* scroll = e.tab->findChild<QScrollArea*>()) {
                        scroll->ensureWidgetVisible(e.tab->module("OSC 1"), 0, 0);
                        QApplication::processEvents();
                    }
                    e.tab->grab().save(name + "_tab.png");
                    e.tab->module("OSC 1")->grab().save(name + ".png");
                }
            }
        }
    }
};

SV_QTEST(Fm4Filter2Test)

} // namespace fm4_filter2_test

#include "fm4_filter2.moc"
