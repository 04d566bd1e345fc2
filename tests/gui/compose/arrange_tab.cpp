// The Arrange Scenes tab: capture, templates, the section table and its confirmations, the
// song clock, the mixer panel's stored settings, and exports saved through the Save dialog.
#include "../qtest_registry.hpp"
#include "../shell/shell_fixture.hpp"

#include "core/compose/mixer.hpp"
#include "core/compose/song.hpp"
#include "core/store/store.hpp"
#include "gui/compose/arrange_tab.hpp"
#include "gui/compose/export_panel.hpp"
#include "gui/compose/mixer_panel.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>
#include <fstream>

using namespace sv;
using namespace sv::gui;

namespace arrange_tab_test {

// Bench replaces the save dialog with one that returns a file in the fixture's data directory
// under the suggested name. It records each such path in saved, then shows the tab at 1400×900.
struct Bench {
    test::ShellFixture f;
    std::unique_ptr<ArrangeTab> tab;
    std::vector<std::filesystem::path> saved;

    Bench() {
        f.services.saveDialog =
            [this](const host::SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
            auto p = std::filesystem::path(f.dataDir.path().toStdString()) / r.suggestedName;
            saved.push_back(p);
            return p;
        };
        tab = std::make_unique<ArrangeTab>(*f.shell);
        tab->resize(1400, 900);
        tab->show();
        settle();
    }
    // Three rounds of event processing let work queued by a change finish before a test checks the
    // result.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // Reads the song back from the store and normalizes it, so tests check what was saved rather
    // than what the widgets show.
    Song stored() const { return normalizeSong(f.store->get(SONG_KEY)); }
    // qobject_cast gives null when the control found for that row and name is not a T. The tests
    // look a control up again after each settle instead of reusing an earlier pointer.
    template <class T> T* ctl(size_t row, const std::string& what) {
        return qobject_cast<T*>(tab->sectionControl(row, what));
    }
};

class ArrangeTabTest final : public QObject {
    Q_OBJECT
  private slots:
    // The add button stays disabled until a scene exists. The picker's first item is its prompt
    // text, not a template.
    void emptySongShowsItsTexts() {
        Bench b;
        QCOMPARE(english(b.tab->playButton()), QString("Play song"));
        QCOMPARE(b.tab->summary(), QString("No sections yet"));
        QVERIFY(!b.tab->addButton()->isEnabled());
        QCOMPARE(b.tab->templatePicker()->itemText(0), QString::fromUtf8("Build song from a template\u2026"));
        QCOMPARE(b.tab->templatePicker()->count(), 5); // the planner entry waits for its page
        QVERIFY(b.tab->findChild<QLabel*>("svEmpty"));
    }

    // Template 3 yields 5 sections and 32 bars. At four beats a bar, that is 128 beats, and 128 ×
    // 60 / 122 ≈ 62.9 s, shown as 1:03.
    void captureTemplateAndSectionEditing() {
        Bench b;
        b.tab->captureButton()->click();
        b.settle();
        QCOMPARE(b.tab->message(),
                 QString::fromUtf8("Captured the Producer Helper loop as \u201cScene A\u201d."));
        QCOMPARE(b.stored().scenes.size(), size_t(1));
        QVERIFY(b.tab->addButton()->isEnabled());
        b.tab->buildFromTemplate(3); // Short loop song
        b.settle();
        QCOMPARE(b.tab->templatePicker()->currentIndex(), 0);
        QCOMPARE(b.tab->message(),
                 QString::fromUtf8(
                     "Built a \u201cShort loop song (1 min)\u201d arrangement. Change sections, scenes "
                     "and muted parts below."));
        Song s = b.stored();
        QCOMPARE(s.secs.size(), size_t(5));
        QCOMPARE(b.tab->summary(), QString::fromUtf8("32 bars \u00b7 1:03 at 122 bpm"));
        // A chip mutes and unmutes; its title says which.
        auto* chip = b.ctl<QPushButton>(1, "chip:melody");
        QVERIFY(chip->isChecked());
        QCOMPARE(english(chip).isEmpty(), false);
        chip->click();
        b.settle();
        QVERIFY(b.stored().secs[1].mutes.count("melody"));
        QVERIFY(!b.ctl<QPushButton>(1, "chip:melody")->isChecked());
        QCOMPARE(b.ctl<QPushButton>(1, "chip:melody")->toolTip(), QString("Muted in this section"));
        // Bars: an invalid entry counts as 1, large ones are held to 64.
        auto* bars = b.ctl<QLineEdit>(0, "bars");
        bars->setText("x");
        emit bars->editingFinished();
        b.settle();
        QCOMPARE(b.stored().secs[0].bars, 1);
        bars = b.ctl<QLineEdit>(0, "bars");
        bars->setText("300");
        emit bars->editingFinished();
        b.settle();
        QCOMPARE(b.stored().secs[0].bars, 64);
        // An empty name keeps the old one.
        auto* name = b.ctl<QLineEdit>(0, "name");
        name->setText("  ");
        emit name->editingFinished();
        b.settle();
        QCOMPARE(b.stored().secs[0].name, std::string("Intro"));
        // Up, down, duplicate and delete.
        const std::string first = b.stored().secs[0].id, second = b.stored().secs[1].id;
        QVERIFY(!b.ctl<QPushButton>(0, "up")->isEnabled());
        b.ctl<QPushButton>(0, "down")->click();
        b.settle();
        QCOMPARE(b.stored().secs[0].id, second);
        b.ctl<QPushButton>(0, "dup")->click();
        b.settle();
        s = b.stored();
        QCOMPARE(s.secs.size(), size_t(6));
        QCOMPARE(s.secs[1].name, s.secs[0].name);
        QVERIFY(s.secs[1].id != s.secs[0].id);
        b.ctl<QPushButton>(1, "del")->click();
        b.settle();
        QCOMPARE(b.stored().secs.size(), size_t(5));
        b.ctl<QPushButton>(4, "fill")->click();
        b.settle();
        QVERIFY(b.stored().secs[4].fill);
        b.tab->addButton()->click();
        b.settle();
        QCOMPARE(b.stored().secs.back().bars, 8);
        QCOMPARE(b.stored().secs.back().name, std::string("Section"));
    }

    // Clearing needs a second click within the confirm window. After 4001 ms, the label reverts
    // and nothing is cleared. A second click 3000 ms after the first does clear.
    void clearAndSceneDeletionNeedASecondClick() {
        Bench b;
        b.tab->buildFromTemplate(2); // Hip-hop beat, capturing Scene A first
        b.settle();
        QCOMPARE(b.stored().secs.size(), size_t(6));
        b.tab->clearButton()->click();
        QCOMPARE(english(b.tab->clearButton()), QString("Confirm clear"));
        b.f.loop.advance(4001);
        QCOMPARE(english(b.tab->clearButton()), QString("Clear sections"));
        QCOMPARE(b.stored().secs.size(), size_t(6));
        b.tab->clearButton()->click();
        b.f.loop.advance(3000);
        b.tab->clearButton()->click();
        b.settle();
        QVERIFY(b.stored().secs.empty());
        QCOMPARE(b.tab->summary(), QString("No sections yet"));

        // Deleting a scene that a section uses asks for confirmation first. The second click
        // removes the scene together with its sections.
        b.tab->addButton()->click();
        b.settle();
        auto* del = qobject_cast<QPushButton*>(b.tab->sceneControl(0, "delete"));
        del->click();
        b.settle();
        del = qobject_cast<QPushButton*>(b.tab->sceneControl(0, "delete"));
        QCOMPARE(english(del), QString("Used in song: confirm"));
        QCOMPARE(b.stored().scenes.size(), size_t(1));
        del->click();
        b.settle();
        QVERIFY(b.stored().scenes.empty());
        QVERIFY(b.stored().secs.empty()); // the sections that used it went with it
    }

    // One bar at 122 bpm is 4 × 60 / 122 ≈ 1.97 s, shown as 0:02. By 3.5 s the clock has stopped
    // unless the stored loop flag is on. stopClocks on the shell stops it either way.
    void songClockWalksTheSectionsAndStops() {
        Bench b;
        b.tab->captureScene();
        b.tab->addSection();
        auto s = b.stored();
        QCOMPARE(s.secs.size(), size_t(1));
        b.ctl<QLineEdit>(0, "bars")->setText("1");
        emit b.ctl<QLineEdit>(0, "bars")->editingFinished();
        b.settle();
        b.tab->playButton()->click();
        QCOMPARE(english(b.tab->playButton()), QString("Stop"));
        QVERIFY(b.tab->playing());
        b.f.loop.advance(500);
        b.settle();
        QVERIFY(b.tab->timeText().endsWith(" / 0:02"));
        b.f.loop.advance(3000); // one bar at 122 BPM is about 2 s
        b.settle();
        QVERIFY(!b.tab->playing());
        QCOMPARE(english(b.tab->playButton()), QString("Play song"));
        b.tab->loopToggle()->click();
        QVERIFY(b.stored().loop);
        b.tab->playButton()->click();
        b.f.loop.advance(5000);
        b.settle();
        QVERIFY(b.tab->playing()); // "Loop song" wraps to the start
        b.f.shell->stopClocks();
        QVERIFY(!b.tab->playing());
    }

    // Channel 0 has no duck control, so it has no slider and an empty value text. Each slider move
    // and solo click is written to the store at once, as MIX_KEY read back shows. The top of the
    // volume slider is +6 dB, and pan 0 is hard left.
    void mixerPanelStoresEveryChange() {
        Bench b;
        MixerPanel* m = b.tab->mixer();
        QCOMPARE(m->valueText(1, "vol"), QString("-4.0 dB"));
        QCOMPARE(m->valueText(4, "pan"), QString("R 25%"));
        QCOMPARE(m->valueText(2, "duck"), QString("60%"));
        QCOMPARE(m->valueText(0, "duck"), QString());
        QVERIFY(!m->slider(0, "duck"));
        QCOMPARE(m->valueText(0, "rel"), QString("180 ms"));
        m->slider(3, "vol")->setValue(m->slider(3, "vol")->maximum());
        QCOMPARE(m->valueText(3, "vol"), QString("+6.0 dB"));
        QCOMPARE(normalizeMix(b.f.store->get(MIX_KEY)).ch[3].vol, 6.0);
        m->slider(1, "pan")->setValue(0);
        QCOMPARE(m->valueText(1, "pan"), QString("L 100%"));
        m->soloButton(2)->click();
        QVERIFY(normalizeMix(b.f.store->get(MIX_KEY)).ch[2].solo);
        // Double-click returns the channel default (0 dB, not the first-run -4 dB).
        QTest::mouseDClick(m->slider(1, "vol"), Qt::LeftButton);
        QCOMPARE(normalizeMix(b.f.store->get(MIX_KEY)).ch[1].vol, 0.0);
        m->slider(5, "duck")->setValue(0);
        QCOMPARE(m->valueText(5, "duck"), tx("off"));
        // Without audio the meters read silence.
        m->updateMeters();
        QCOMPARE(m->meterText(0), QString::fromUtf8("\u2212\u221e"));
        QCOMPARE(m->meter(0)->fraction(), 0.0);
    }

    // A song export with no sections only shows a message. The loop MIDI starts with the "MThd"
    // header. The WAV render stays in progress, with its button disabled and cancel visible, until
    // finishRender. A file larger than 44 bytes, the canonical WAV header size, holds sample data.
    void exportsGoThroughTheSaveDialog() {
        Bench b;
        ExportPanel* e = b.tab->exporter();
        QCOMPARE(e->loopLength()->currentText(), QString("4 loops"));
        e->button("song", "midi")->click();
        QCOMPARE(e->message(), QString("Add sections to the song first."));
        e->loopLength()->setCurrentIndex(0);
        e->button("loop", "midi")->click();
        QVERIFY(e->message().startsWith("Saved sonorvale-A-122bpm-loop.mid ("));
        QCOMPARE(b.saved.back().filename().string(), std::string("sonorvale-A-122bpm-loop.mid"));
        std::ifstream in(b.saved.back(), std::ios::binary);
        char head[4] = {};
        in.read(head, 4);
        QCOMPARE(QByteArray(head, 4), QByteArray("MThd"));

        e->button("loop", "wav")->click();
        QVERIFY(e->rendering());
        QVERIFY(!e->button("loop", "wav")->isEnabled());
        QVERIFY(e->cancelButton()->isVisibleTo(e));
        QCOMPARE(e->message(), QString::fromUtf8("Rendering audio\u2026 longer songs take a while."));
        e->finishRender();
        QVERIFY(!e->rendering());
        QVERIFY(e->button("loop", "wav")->isEnabled());
        QVERIFY2(e->message().startsWith("Saved sonorvale-A-122bpm-loop.wav ("), qPrintable(e->message()));
        QVERIFY(e->message().contains("44.1 kHz 16-bit stereo, rendered in "));
        QVERIFY(std::filesystem::file_size(b.saved.back()) > 44);

        // A dialog that returns an empty optional counts as cancelled, and the panel says so.
        b.f.services.saveDialog = [](const host::SaveDialogRequest&) {
            return std::optional<std::filesystem::path>();
        };
        e->button("loop", "midi")->click();
        QCOMPARE(e->message(), tx("Save cancelled."));
    }

    // This test runs only when SV_GRAB_DIR is set. For each colour scheme, the scheme variable is
    // set before that Bench is built. The tab, and its scroll page when present, are saved as PNGs
    // at a desktop size and at a narrow size.
    void grabs() {
        const QByteArray dir = qgetenv("SV_GRAB_DIR");
        if (dir.isEmpty()) QSKIP("SV_GRAB_DIR not set");
        for (const char* scheme : {"light", "dark"}) {
            qputenv("SONORVALE_COLOR_SCHEME", scheme);
            Bench b;
            b.tab->captureScene();
            b.tab->captureScene();
            b.tab->buildFromTemplate(0);
            b.ctl<QPushButton>(1, "chip:bass")->click();
            b.settle();
            for (const auto& [w, h] : {std::pair{1400, 900}, std::pair{360, 800}}) {
                b.tab->resize(w, h);
                b.settle();
                const QString name =
                    QString("%1/arrange_%2x%3_%4").arg(QString(dir)).arg(w).arg(h).arg(scheme);
                b.tab->grab().save(name + ".png");
                if (auto* scroll = b.tab->findChild<QScrollArea*>())
                    scroll->widget()->grab().save(name + "_page.png");
            }
        }
    }
};

SV_QTEST(ArrangeTabTest)

} // namespace arrange_tab_test

#include "arrange_tab.moc"
