// The effect panels: their texts, what each control writes into the patch, the rack's cards and
// their limits. Set SV_GRAB_DIR to save a picture of the panels.
#include "gui/fx/fx_panels.hpp"
#include "../qtest_registry.hpp"

#include "core/audio/fx/fx_types.hpp"
#include "gui/fx/fx_slider.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace fx_panels_test {

// Returns the first visible push button whose English text matches, or null if there is none.
// Hidden buttons are skipped.
QPushButton* buttonNamed(QWidget* root, const QString& english) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (sv::gui::english(b) == english && b->isVisibleTo(root)) return b;
    return nullptr;
}

// Gathers the English text of each visible label under root.
QStringList labelTexts(QWidget* root) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root)) out << english(l);
    return out;
}

// Finds a slider by its patch path, such as "fx.crush". Returns null if no slider has that path.
FxSlider* sliderAt(const FxPanel& p, const QString& path) {
    for (FxSlider* s : p.sliders())
        if (s->path() == path) return s;
    return nullptr;
}

class FxPanelsTest : public QObject {
    Q_OBJECT
private slots:
    // Each built-in panel must show its labels. Moving a slider must write the patch, update the
    // readout and emit one changed signal.
    void builtInPanelsShowTheirTextsAndWriteThePatch() {
        Patch patch;
        DriveCrushChorusPanel dcc(patch);
        QVERIFY(labelTexts(&dcc).contains("Drive · crush · chorus"));
        for (const char* t : {"Drive", "Bitcrush", "Chorus mix", "Chorus rate", "Chorus depth"})
            QVERIFY2(labelTexts(&dcc).contains(t), t);
        int changes = 0;
        // Counts changed signals, so the test can check that one slider move emits exactly one.
        connect(&dcc, &FxPanel::changed, [&] { ++changes; });
        FxSlider* crush = sliderAt(dcc, "fx.crush");
        QCOMPARE(crush->readout(), QString("off"));
        crush->slider()->setValue(50); // 0.5
        QCOMPARE(patch.fx.crush, 0.5);
        // Slider position 50 becomes 0.5 in the patch, and the readout shows it as a bit depth.
        QCOMPARE(crush->readout(), QString("9 bits"));
        QCOMPARE(changes, 1);
        // Chorus rate is logarithmic over positions 0..1000.
        FxSlider* rate = sliderAt(dcc, "fx.crate");
        QVERIFY(rate->param().log);
        rate->slider()->setValue(1000);
        QCOMPARE(patch.fx.crate, 8.0);
        // At the middle position 500, a log scale gives the geometric mean of its ends. Here that
        // is 0.05·√(8/0.05) = √(0.05·8) ≈ 0.632, so position 0 is 0.05 and position 1000 is 8.
        QCOMPARE(rate->positionOf(0.05 * std::sqrt(8 / 0.05)), 500);

        ReverbPanel rev(patch);
        for (const char* t : {"Reverb", "generated room", "Mix", "Decay", "Damping", "Pre-delay"})
            QVERIFY2(labelTexts(&rev).contains(t), t);
        QCOMPARE(sliderAt(rev, "fx.rsize")->readout(), QString("2.5 s"));
        QCOMPARE(sliderAt(rev, "fx.rmix")->slider()->property("max").toDouble(), 0.9);
        patch.fx.rsize = 6.25;
        // Writing the patch directly changes nothing shown until refresh rereads it. 6.25 then
        // reads as "6.3 s", with one decimal.
        rev.refresh();
        QCOMPARE(sliderAt(rev, "fx.rsize")->readout(), QString("6.3 s"));
    }

    void delayModesAndSyncButtons() {
        Patch patch;
        // The tempo source returns 120 BPM, so a quarter note lasts 0.5 s.
        DelayPanel delay(patch, [] { return 120.0; });
        for (const char* t : {"Delay", "Mix", "Time", "Feedback", "Tone", "Sync:"})
            QVERIFY2(labelTexts(&delay).contains(t), t);
        QCOMPARE(sliderAt(delay, "fx.fb")->slider()->property("max").toDouble(), 0.92);
        // Ping-pong sets ping to 1.0 and leaves Mono unchecked, as one choice of a pair.
        buttonNamed(&delay, "Ping-pong")->click();
        QCOMPARE(patch.fx.ping, 1.0);
        QVERIFY(buttonNamed(&delay, "Ping-pong")->isChecked());
        QVERIFY(!buttonNamed(&delay, "Mono")->isChecked());
        // At 120 BPM, 1/8 lasts 0.25 s. The dotted form is 1.5× that, 0.375 s. The triplet is 2/3
        // of it, compared as 0.1667.
        const std::pair<const char*, double> sync[] = {{"1/4", 0.5}, {"1/8", 0.25}, {"1/8.", 0.375}, {"1/8T", 0.1667}, {"1/16", 0.125}};
        for (const auto& [text, time] : sync) {
            buttonNamed(&delay, text)->click();
            QCOMPARE(patch.fx.dtime, time);
        }
        // The last sync clicked was 1/16, which is 0.125 s, shown as "125 ms".
        QCOMPARE(sliderAt(delay, "fx.dtime")->readout(), QString("125 ms"));
    }

    void rackAddsMovesSwitchesAndRemovesEffects() {
        Patch patch;
        RackPanel rack(patch);
        QVERIFY(labelTexts(&rack).contains("FX rack"));
        QVERIFY(labelTexts(&rack).contains("0 of 8 · runs before drive · chorus · delay · reverb"));
        QVERIFY(labelTexts(&rack).contains("Insert effects run in order from top to bottom. Try Distortion then "
                                           "Phaser, then swap them with ▲▼ to hear why order matters."));
        // The picker holds 10 effect types, with Distortion first.
        QCOMPARE(rack.picker()->count(), 10);
        QCOMPARE(rack.picker()->itemText(0), QString("Distortion"));
        QCOMPARE(rack.picker()->toolTip(), QString("Effect to add"));
        int changes = 0;
        connect(&rack, &FxPanel::changed, [&] { ++changes; });

        rack.picker()->setCurrentIndex(0);
        buttonNamed(&rack, "Add")->click();
        rack.picker()->setCurrentIndex(1);
        buttonNamed(&rack, "Add")->click();
        QCOMPARE(patch.rack.size(), size_t(2));
        QCOMPARE(patch.rack[0], fxDefaults("dist"));
        QCOMPARE(changes, 2);
        // Pending deleteLater calls are run here, so labelTexts sees only the cards as they are
        // now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(labelTexts(&rack).contains("1 · Distortion"));
        QVERIFY(labelTexts(&rack).contains("2 · Phaser"));

        // Sliders carry their paths; moving one writes the entry.
        FxSlider* drive = sliderAt(rack, "rack.0.drive");
        QVERIFY(drive);
        drive->slider()->setValue(80);
        QCOMPARE(patch.rack[0]["drive"].get<double>(), 0.8);
        // Choice rows: the phaser's stage count.
        buttonNamed(&rack, "8")->click();
        QCOMPARE(patch.rack[1]["stages"], Json(8));

        // ▼ on the first card swaps the two.
        QList<QPushButton*> downs;
        // One ▼ per card, so two cards give two buttons.
        for (auto* b : rack.findChildren<QPushButton*>())
            if (english(b) == "▼" && b->isVisibleTo(&rack)) downs << b;
        QCOMPARE(downs.size(), 2);
        QCOMPARE(downs[0]->toolTip(), QString("Move down"));
        downs[0]->click();
        QCOMPARE(fxTypeKey(patch.rack[0]), std::string("phaser"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(labelTexts(&rack).contains("1 · Phaser"));

        // On/Off.
        buttonNamed(&rack, "On")->click();
        QCOMPARE(patch.rack[0]["on"], Json(false));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(buttonNamed(&rack, "Off"));

        // Full at eight: Add does nothing more and says so.
        QVERIFY(!labelTexts(&rack).contains("Rack full"));
        // Add is pressed until there are eight effects. One more press must leave the size at 8
        // and show "Rack full".
        while (patch.rack.size() < 8)
            buttonNamed(&rack, "Add")->click();
        buttonNamed(&rack, "Add")->click();
        QCOMPARE(patch.rack.size(), size_t(8));
        QVERIFY(labelTexts(&rack).contains("Rack full"));
        QVERIFY(labelTexts(&rack).contains("8 of 8 · runs before drive · chorus · delay · reverb"));

        // ✕ removes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After the swap the rack starts phaser, dist, so removing the first card leaves dist at
        // index 0.
        QPushButton* remove = buttonNamed(&rack, "✕");
        QCOMPARE(remove->toolTip(), QString("Remove"));
        remove->click();
        QCOMPARE(patch.rack.size(), size_t(7));
        QCOMPARE(fxTypeKey(patch.rack[0]), std::string("dist"));
    }

    // Lays out the rack and all three built-in panels in a themed window. The picture is saved
    // only when SV_GRAB_DIR is set, but the grab must never be empty.
    void grabPicture() {
        Patch patch;
        patch.rack = {fxDefaults("dist"), fxDefaults("trem")};
        patch.fx.dmix = 0.2;
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* rack = new RackPanel(patch);
        row->addWidget(rack, 2);
        auto* col = new QVBoxLayout;
        col->addWidget(new DriveCrushChorusPanel(patch));
        col->addWidget(new DelayPanel(patch, [] { return 100.0; }));
        col->addWidget(new ReverbPanel(patch));
        row->addLayout(col, 1);
        qApp->setStyleSheet(Theme::instance().styleSheet());
        window.resize(1100, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        if (!dir.isEmpty()) QVERIFY(window.grab().save(QString::fromUtf8(dir) + "/fx_panels.png"));
        QVERIFY(!window.grab().isNull());
    }
};

SV_QTEST(FxPanelsTest)

} // namespace fx_panels_test

#include "fx_panels.moc"
