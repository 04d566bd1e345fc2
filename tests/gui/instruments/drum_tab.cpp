// The Drum Synth tab: kit panel texts, save/replace/delete, pads, keys 1..9, the editor's
// read-outs and the choke picker; pictures at 1400 x 900 and 360 px wide, light and dark.
#include "../shell/shell_fixture.hpp"

#include "core/instruments/drums/drum_kit_state.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/instruments/drum_tab.hpp"
#include "gui/instruments/drum_voice_editor.hpp"
#include "gui/widgets/overlay.hpp"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>

using namespace sv;
using namespace sv::gui;
using namespace sv::gui::test;

namespace {

struct Bench {
    ShellFixture f;
    std::unique_ptr<DrumTab> tab;
    Bench() {
        tab = std::make_unique<DrumTab>(*f.shell, *drumPlayers());
        tab->resize(1400, 900);
        tab->show();
        QApplication::setActiveWindow(tab.get());
        QApplication::processEvents();
    }
    DrumKitState& state() { return drumPlayers()->state(); }
    void pick(const QString& name) {
        QComboBox* k = tab->kitPicker();
        const int i = k->findData(name);
        QVERIFY(i >= 0);
        k->setCurrentIndex(i);
        emit k->activated(i);
    }
    QStringList kitItems() const {
        QStringList l;
        for (int i = 0; i < tab->kitPicker()->count(); ++i)
            l << tab->kitPicker()->itemText(i);
        return l;
    }
    Overlay* visibleAsk() {
        for (auto* a : f.shell->findChildren<Overlay*>("svAsk"))
            if (a->isVisible()) return a;
        return nullptr;
    }
};

// Lays the tab out at a size; saves a picture when SV_GRAB_DIR is set.
void grabAt(QWidget* w, int width, int height, const QString& name) {
    w->resize(width, height);
    QApplication::processEvents();
    QApplication::processEvents();
    const QByteArray dir = qgetenv("SV_GRAB_DIR");
    if (!dir.isEmpty()) w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
}

// Every shown widget lies inside the tab's width: nothing is cut off on the right.
QStringList cutOff(QWidget* tab) {
    QStringList out;
    for (QWidget* w : tab->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(tab) || qobject_cast<QScrollBar*>(w)) continue;
        const QPoint at = w->mapTo(tab, QPoint(0, 0));
        if (at.x() < 0 || at.x() + w->width() > tab->width())
            out << QStringLiteral("%1 '%2' %3..%4")
                       .arg(w->metaObject()->className(), w->objectName())
                       .arg(at.x())
                       .arg(at.x() + w->width());
    }
    return out;
}

} // namespace

class DrumTabTest : public QObject {
    Q_OBJECT
  private slots:
    void kitPanelTexts() {
        Bench b;
        const QStringList items = b.kitItems();
        QCOMPARE(items.size(), 19);
        QCOMPARE(items.first(), QString("Classic"));
        QCOMPARE(items.last(), QString("8-bit"));
        QCOMPARE(b.tab->aboutText(), QString("The original fixed sounds of this app."));
        QCOMPARE(b.tab->nameField()->maxLength(), 30);
        QCOMPARE(
            b.tab->editor()->classicNote(),
            QString("The Classic kit is the app\u2019s original fixed sound set and has no parameters. "));
        QVERIFY(b.tab->editor()->copyButton()->isVisible());
        QCOMPARE(b.tab->bpmBox()->minimum(), 50);
        QCOMPARE(b.tab->bpmBox()->maximum(), 200);
        QCOMPARE(b.tab->bpmBox()->value(), 92);
        QCOMPARE(b.tab->groovePicker()->currentText(), QString("Boom bap"));

        b.pick("808-style");
        QCOMPARE(b.tab->played().back(), std::string("kick"));
        QVERIFY(b.tab->aboutText().startsWith("Analogue drum-machine sounds in the 808 manner"));
        QVERIFY(b.tab->editor()->classicNote().isEmpty());
        // An edit marks the kit; a second edit adds no second mark.
        b.tab->editor()->slider(3)->setValue(900);
        b.tab->editor()->slider(3)->setValue(950);
        QCOMPARE(b.state().workName(), std::string("808-style (edited)"));
        QCOMPARE(b.kitItems().last(), QString("808-style (edited) (unsaved)"));
        QCOMPARE(b.tab->aboutText(), QString("Your kit."));
        // The kit state is stored 300 ms after the last change.
        b.f.loop.advance(299);
        QVERIFY(b.f.store->get("dsWorkName") != Json("808-style (edited)"));
        b.f.loop.advance(2);
        QVERIFY(b.f.store->get("dsWorkName") == Json("808-style (edited)"));
    }

    void saveReplaceAndDelete() {
        Bench b;
        b.pick("Techno");
        b.tab->editor()->slider(0)->setValue(500);
        b.tab->pressSave(); // no name typed: "Techno mine"
        QCOMPARE(b.tab->message(), QString("Saved kit \u201cTechno mine\u201d. It is now the global kit."));
        QCOMPARE(b.kitItems().last(), QString("Techno mine (yours)"));
        QVERIFY(b.tab->aboutText().startsWith("Your kit, saved "));

        b.tab->nameField()->setText("909-style");
        b.tab->pressSave();
        QCOMPARE(b.tab->message(), QString("That name belongs to a built-in kit; pick another."));

        // Saving another kit over a stored one asks first; Cancel keeps it.
        b.pick("Rock");
        b.tab->nameField()->setText("Techno mine");
        b.tab->pressSave();
        Overlay* ask = b.visibleAsk();
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskCancel"), Qt::LeftButton);
        QCOMPARE(b.tab->message(), QString("Not saved."));
        QCOMPARE(b.state().userKits().at("Techno mine").voices->at("kick").p.at("drive"), 0.65);
        b.tab->pressSave();
        ask = b.visibleAsk();
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskOk"), Qt::LeftButton);
        QCOMPARE(b.state().userKits().at("Techno mine").voices->at("kick").p.at("drive"), 0.25);

        b.pick("Rock");
        b.tab->pressDelete();
        QCOMPARE(b.tab->message(), QString("Built-in kits cannot be deleted."));
        b.pick("Techno mine");
        b.tab->pressDelete();
        QCOMPARE(b.tab->deleteButton()->text(), QString("Confirm delete"));
        QVERIFY(b.state().isUserKit("Techno mine"));
        b.tab->pressDelete();
        QCOMPARE(b.tab->message(), QString("Deleted \u201cTechno mine\u201d."));
        QCOMPARE(b.tab->kitPicker()->currentText(), QString("Classic"));
        QVERIFY(!b.state().isUserKit("Techno mine"));
        QVERIFY(b.f.store->get("dsKits").empty());
    }

    void padsAndKeys() {
        Bench b;
        QCOMPARE(b.tab->pad(2)->text(), QString("Snare"));
        QCOMPARE(b.tab->pad(0)->toolTip(), QString("1"));
        QCOMPARE(b.tab->pad(8)->toolTip(), QString("9"));
        QVERIFY(b.tab->pad(9)->toolTip().isEmpty());
        QTest::mouseClick(b.tab->pad(2), Qt::LeftButton);
        QCOMPARE(b.state().selected, std::string("snare"));
        QCOMPARE(b.tab->played().back(), std::string("snare"));

        b.tab->setFocus();
        QTest::keyClick(b.tab.get(), Qt::Key_4);
        QCOMPARE(b.state().selected, std::string("clap"));
        QTest::keyClick(b.tab.get(), Qt::Key_9);
        QCOMPARE(b.state().selected, std::string("ride"));
        QCOMPARE(b.tab->played().back(), std::string("ride"));
        // A held key plays once: its auto-repeat presses are not new strokes.
        const size_t struck = b.tab->played().size();
        QTest::keyPress(b.tab.get(), Qt::Key_3);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3", true);
        QApplication::sendEvent(b.tab.get(), &repeat);
        QApplication::sendEvent(b.tab.get(), &repeat);
        QTest::keyRelease(b.tab.get(), Qt::Key_3);
        b.f.loop.advance(50);
        QCOMPARE(b.tab->played().size(), struck + 1);
        QCOMPARE(b.state().selected, std::string("snare"));
        // Typing into the name field or a picker plays nothing.
        b.tab->nameField()->setFocus();
        const size_t before = b.tab->played().size();
        QTest::keyClick(b.tab->nameField(), Qt::Key_2);
        QCOMPARE(b.state().selected, std::string("snare"));
        QCOMPARE(b.tab->played().size(), before);
        QCOMPARE(b.tab->nameField()->text(), QString("2"));
    }

    void editorReadOutsModelsAndChoke() {
        Bench b;
        b.pick("909-style");
        DrumVoiceEditor* e = b.tab->editor();
        QCOMPARE(e->sliderCount(), 8);
        QCOMPARE(e->paramLabel(0), QString("Pitch (end)"));
        QCOMPARE(e->readOut(0), QString("52 Hz"));
        QCOMPARE(e->readOut(2), QString("0.035 s"));
        QCOMPARE(e->readOut(6), QString("12000 Hz"));
        e->slider(0)->setValue(1000);
        QCOMPARE(e->readOut(0), QString("160 Hz"));
        QCOMPARE(b.state().voice("kick")->p.at("tune"), 160.0);
        emit e->slider(0)->sliderReleased();
        QCOMPARE(b.tab->played().back(), std::string("kick"));

        b.tab->selectVoice("perc", false);
        QCOMPARE(e->paramLabel(0), QString("Wave"));
        QCOMPARE(e->readOut(0), QString("sine"));
        const int chip = e->modelPicker()->findData("chip");
        e->modelPicker()->setCurrentIndex(chip);
        emit e->modelPicker()->activated(chip);
        QCOMPARE(b.state().voice("perc")->m, std::string("chip"));
        QCOMPARE(e->paramLabel(0), QString("Voice"));
        QCOMPARE(e->sliderCount(), 7);
        QCOMPARE(b.tab->played().back(), std::string("perc"));

        b.tab->selectVoice("crash", false);
        e->chokePicker()->setCurrentIndex(2);
        emit e->chokePicker()->activated(2);
        QCOMPARE(
            b.tab->message(),
            QString("Crash is in choke group 2: any other hit in group 2 cuts it off, and it cuts them."));
        e->chokePicker()->setCurrentIndex(0);
        emit e->chokePicker()->activated(0);
        QCOMPARE(b.tab->message(), QString("Crash rings out freely now."));
    }

    void classicCopyAndPictures() {
        Bench b;
        QTest::mouseClick(b.tab->editor()->copyButton(), Qt::LeftButton);
        QCOMPARE(b.state().workName(), std::string("Classic (edited)"));
        QCOMPARE(b.tab->message(),
                 QString("Classic sounds are fixed recordings of the old engine, so editing starts "
                         "from a neutral synthesized kit."));
        QCOMPARE(b.tab->editor()->sliderCount(), 8);
        b.pick("Jazz brushes");
        b.tab->selectVoice("snare", false);
        // Light and dark at the three widths; nothing sticks out of the tab at any of them.
        for (const bool dark : {false, true}) {
            if (dark) Theme::instance().apply(darkColours());
            for (const int width : {1400, 800, 360}) {
                b.tab->selectVoice(width == 800 ? "ohat" : dark ? "kick" : "snare", false);
                grabAt(b.tab.get(), width, 900,
                       QStringLiteral("drum_tab_%1_%2").arg(dark ? "dark" : "light").arg(width));
                QCOMPARE(cutOff(b.tab.get()), QStringList());
            }
        }
        Theme::instance().applyAutomatic();
        QVERIFY(b.tab->pad(13)->geometry().right() <= 360);
    }
};

QTEST_MAIN(DrumTabTest)
#include "drum_tab.moc"
