// The Synthesis tab's Filter 2 panel and the four-operator FM controls of an oscillator module.
#include "tab_bench.hpp"

#include "core/instruments/controls.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace {

struct Bench : test::TabBench {
    Bench() { open(); }
    // Clicks the button of a module by its English text and lets the queued rebuild run.
    void click(const QString& module, const QString& text) {
        QWidget* m = tab->module(module);
        QVERIFY2(m, qPrintable(module));
        QPushButton* hit = nullptr;
        for (auto* b : m->findChildren<QPushButton*>())
            if (english(b) == text) hit = b;
        QVERIFY2(hit, qPrintable(text));
        hit->click();
        QApplication::processEvents();
    }
    // Chooses an entry of a patch-bound drop-down as a user would.
    void choose(const QString& path, int index) {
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
        auto* s = tab->module(module)->findChild<QLabel*>(QStringLiteral("svModuleSub"));
        return s ? s->text() : QString();
    }
    void useFm4() {
        QComboBox* wave = nullptr;
        for (auto* box : tab->findChildren<QComboBox*>())
            if (box->property("path").toString() == "osc.0.wave") wave = box;
        QVERIFY(wave);
        choose("osc.0.wave", wave->findText("FM4"));
    }
    // "OP n" headings with their role lines and carrier marks, in order.
    std::vector<std::tuple<QString, QString, bool>> opBoxes() const {
        std::vector<std::tuple<QString, QString, bool>> out;
        for (auto* box : tab->module("OSC 1")->findChildren<QFrame*>(QStringLiteral("svOpBox")))
            out.emplace_back(box->findChild<QLabel*>(QStringLiteral("svOpHead"))->text(),
                             box->findChild<QLabel*>(QStringLiteral("svOpRole"))->text(),
                             box->property("carrier").toBool());
        return out;
    }
};

} // namespace

class Fm4Filter2Test : public QObject {
    Q_OBJECT
  private slots:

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
        e.click("Filter 2", "Off");
        QVERIFY(e.patch().filter2.on);
        QCOMPARE(e.synth.patch.filter2.on, true);
        QCOMPARE(e.subtitle("Filter 2"), QString("after Filter 1"));
        QCOMPARE(e.synth.calls.back(), std::string("on 48 0.8"));
        QVERIFY(std::find(e.synth.calls.begin(), e.synth.calls.end(), "off 48") != e.synth.calls.end());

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
        QSlider* cut = c.slider("filter2.cutoff");
        QVERIFY(cut);
        QCOMPARE(cut->property("log").toBool(), true);
        QCOMPARE(cut->property("min").toDouble(), 30.0);
        QCOMPARE(cut->property("max").toDouble(), 18000.0);
        QCOMPARE(cut->value(), logSliderPos(1200, 30, 18000));
        e.synth.calls.clear();
        QVERIFY(c.setFromUser("filter2.cutoff", 800));
        QCOMPARE(e.synth.calls, std::vector<std::string>{"liveUpdate"});
        // Log positions are 1/1000 of the range apart: about 0.6% in frequency.
        QVERIFY(std::abs(e.patch().filter2.cutoff - 800) < 800 * 0.004);
        QCOMPARE(e.synth.patch.filter2.cutoff, e.patch().filter2.cutoff);
        QCOMPARE(c.readOut("filter2.cutoff")->text(),
                 QString::fromStdString(fmtHz(e.patch().filter2.cutoff)));
        QVERIFY(c.setFromUser("filter2.env", -0.5));
        QCOMPARE(c.readOut("filter2.env")->text(), QString("-3.0 oct"));
        QVERIFY(c.setFromUser("filter2.morph", 0.8));
        QCOMPARE(e.synth.patch.filter2.morph, 0.8);
        QCOMPARE(c.readOut("filter2.morph")->text(), QString("high-pass"));
        QVERIFY(c.setFromUser("filter2.drive", 0.4));
        QCOMPARE(c.readOut("filter2.drive")->text(), QString("40%"));
        // A value edit keeps the panel: no rebuild, no restart.
        QVERIFY(std::find(e.synth.calls.begin(), e.synth.calls.end(), "allOff") == e.synth.calls.end());
        QCOMPARE(c.slider("filter2.cutoff"), cut);
    }

    void fm4AlgorithmChangeRebuildsTheOperators() {
        Bench e;
        e.useFm4();
        QCOMPARE(e.patch().osc[0].wave, std::string("fm4"));
        QCOMPARE(e.tab->module("OSC 1")->property("span").toInt(), 2);
        auto* signal = e.tab->module("OSC 1")->findChild<QLabel*>(QStringLiteral("svFm4Signal"));
        QVERIFY(signal);
        QCOMPARE(signal->text(), QString::fromUtf8("Signal: (((4)\u21923)\u21922)\u21921  \u2192  out"));
        using Box = std::tuple<QString, QString, bool>;
        QCOMPARE(e.opBoxes(), (std::vector<Box>{{"OP 1", "carrier (heard)", true},
                                                {"OP 2", "modulates OP1", false},
                                                {"OP 3", "modulates OP2", false},
                                                {"OP 4", "modulates OP3", false}}));
        QCOMPARE(e.tab->ctls().slider("osc.0.ops.0.l")->property("label").toString(), QString("Level"));
        QCOMPARE(e.tab->ctls().slider("osc.0.ops.1.l")->property("label").toString(), QString("Mod index"));

        e.tab->setHold(true);
        emit e.tab->keyboard()->noteDown(52);
        e.synth.calls.clear();
        e.choose("osc.0.alg", 4); // algorithm 5
        QCOMPARE(e.patch().osc[0].alg, 5);
        QCOMPARE(e.synth.calls.back(), std::string("on 52 0.8"));
        signal = e.tab->module("OSC 1")->findChild<QLabel*>(QStringLiteral("svFm4Signal"));
        QCOMPARE(signal->text(),
                 QString::fromUtf8("Signal: (4)\u21921  +  (4)\u21922  +  (4)\u21923  \u2192  out"));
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
        QCOMPARE(c.slider("osc.0.ops.2.r")->maximum(), 1000);
        QVERIFY(c.setFromUser("osc.0.ops.2.f", 12));
        QCOMPARE(c.readOut("osc.0.ops.2.f")->text(), QString("+12 ct"));
        QVERIFY(c.setFromUser("osc.0.ops.3.a", 0.02));
        QCOMPARE(c.readOut("osc.0.ops.3.a")->text(),
                 QString::fromStdString(fmtSeconds(e.patch().osc[0].ops[3].a)));
        QVERIFY(std::abs(e.patch().osc[0].ops[3].a - 0.02) < 0.02 * 0.01);

        // Feedback: "off" below 1%, and operator 4's heading says it feeds itself once it is on.
        QCOMPARE(c.readOut("osc.0.ofb")->text(), QString("off"));
        QVERIFY(c.setFromUser("osc.0.ofb", 0.3));
        QCOMPARE(c.readOut("osc.0.ofb")->text(), QString("30%"));
        QCOMPARE(std::get<1>(e.opBoxes()[3]), QString("modulates OP3 + itself"));
        QVERIFY(c.setFromUser("osc.0.ofb", 0));
        QCOMPARE(std::get<1>(e.opBoxes()[3]), QString("modulates OP3"));
    }

    void grabs() {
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
                    return QString("%1/%2_%3x%4_%5.png").arg(QString(dir), what).arg(w).arg(h).arg(scheme);
                };
                e.tab->module("OSC 1")->grab().save(name("fm4"));
                e.tab->module("Filter 2")->grab().save(name("filter2"));
                if (auto* scroll = e.tab->findChild<QScrollArea*>())
                    scroll->widget()->grab().save(name("page"));
            }
        }
    }
};

QTEST_MAIN(Fm4Filter2Test)
#include "fm4_filter2.moc"
