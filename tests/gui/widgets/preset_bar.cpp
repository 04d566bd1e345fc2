// The preset bar's list texts, messages, the replace question and the two-press delete.
#include "gui/widgets/preset_bar.hpp"
#include "../qtest_registry.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "gui/widgets/overlay.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace preset_bar_test {

class PresetBarTest : public QObject {
    Q_OBJECT
private slots:
    void plurals() {
        // Nouns ending in s, x, sh or ch take "es"; the others take "s".
        const std::pair<const char*, const char*> cases[] = {
            {"preset", "presets"}, {"patch", "patches"}, {"bass", "basses"}, {"mix", "mixes"}, {"wish", "wishes"},
            {"groove", "grooves"}};
        for (const auto& [noun, plural] : cases) QCOMPARE(pluralNoun(noun), QString(plural));
    }

    void saveLoadReplaceAndDelete() {
        // The library works on a store held in memory, so the test touches no files.
        auto store = Store::inMemory();
        Library lib(*store);
        QWidget host;
        host.resize(600, 400);
        host.show();
        Json current = Json{{"cutoff", 1}};
        std::vector<std::string> applied;
        PresetBarOptions o;
        o.noun = "patch";
        // get supplies what Save stores, and apply receives the loaded data and its name; writing
        // the data back into current makes a load visible.
        o.get = [&] { return current; };
        o.apply = [&](const Json& d, const std::string& n) {
            current = d;
            applied.push_back(n);
        };
        PresetBar bar(lib, "synth", o, &host, &host);
        // The empty list shows one placeholder row built from the plural noun, and Load and Delete
        // stay disabled until something is saved.
        QCOMPARE(bar.list()->itemText(0), QString("No saved patches yet"));
        QCOMPARE(bar.nameField()->placeholderText(), QString("Name this patch"));
        QVERIFY(!bar.loadButton()->isEnabled() && !bar.deleteButton()->isEnabled());
        // The limit of 60 is what the long-name case at the end relies on.
        QCOMPARE(bar.nameField()->maxLength(), 60);

        // Save with an empty name stores nothing and only sets the message.
        bar.pressSave();
        QCOMPARE(bar.message(), QString("Type a name first."));

        // Surrounding spaces are trimmed before saving; row 0 becomes a header with the count, and
        // the new item is chosen.
        bar.nameField()->setText("  Warm pad ");
        QTest::keyClick(bar.nameField(), Qt::Key_Return); // Enter saves
        QCOMPARE(bar.message(), QString("Saved “Warm pad”."));
        QCOMPARE(bar.list()->itemText(0), QString("Saved patches (1)"));
        QCOMPARE(bar.chosen(), std::string("Warm pad"));
        QVERIFY(bar.loadButton()->isEnabled());

        // Saving under an existing name asks first; Cancel keeps the old item.
        current = Json{{"cutoff", 2}};
        bar.nameField()->setText("Warm pad");
        bar.pressSave();
        // The question appears as an Overlay child of the host named svAsk, with buttons named
        // svAskOk and svAskCancel.
        auto* ask = host.findChild<Overlay*>("svAsk");
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskCancel"), Qt::LeftButton);
        QCOMPARE(bar.message(), QString("Not saved."));
        QCOMPARE(lib.get("synth", "Warm pad").dump(), std::string(R"({"cutoff":1})"));
        // Letting the first, cancelled question finish closing; a second Save may create another
        // svAsk overlay, so the loop below takes the visible one.
        QApplication::processEvents();
        bar.pressSave();
        ask = nullptr;
        for (auto* a : host.findChildren<Overlay*>("svAsk"))
            if (a->isVisible()) ask = a;
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskOk"), Qt::LeftButton);
        QCOMPARE(bar.message(), QString("Updated “Warm pad”."));
        QCOMPARE(lib.get("synth", "Warm pad").dump(), std::string(R"({"cutoff":2})"));

        current = Json{{"cutoff", 9}};
        bar.nameField()->clear();
        // With the name field empty, Load uses the chosen item, applies its stored data and writes
        // its name back into the field.
        bar.pressLoad();
        QCOMPARE(applied, std::vector<std::string>{"Warm pad"});
        QCOMPARE(current.dump(), std::string(R"({"cutoff":2})"));
        QCOMPARE(bar.nameField()->text(), QString("Warm pad"));
        QCOMPARE(bar.message(), QString("Loaded “Warm pad”."));

        // The first press only turns the button into a confirmation and deletes nothing; the
        // second deletes, empties the list and restores the label.
        bar.pressDelete();
        QCOMPARE(bar.deleteButton()->text(), QString("Confirm delete"));
        QVERIFY(lib.has("synth", "Warm pad"));
        bar.pressDelete();
        QCOMPARE(bar.message(), QString("Deleted."));
        QVERIFY(!lib.has("synth", "Warm pad"));
        QCOMPARE(bar.list()->itemText(0), QString("No saved patches yet"));
        QCOMPARE(bar.deleteButton()->text(), QString("Delete"));

        // A name typed past the limit says it was cut, and saving the cut name over an item asks.
        lib.save("synth", std::string(60, 'n'), Json{{"cutoff", 5}});
        bar.nameField()->clear();
        bar.nameField()->setFocus();
        QTest::keyClicks(bar.nameField(), QString(64, 'n'));
        QCOMPARE(bar.nameField()->text(), QString(60, 'n'));
        QCOMPARE(bar.message(), QString("Names are cut to 60 characters."));
        bar.pressSave();
        ask = nullptr;
        for (auto* a : host.findChildren<Overlay*>("svAsk"))
            if (a->isVisible()) ask = a;
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton*>("svAskCancel"), Qt::LeftButton);
        QCOMPARE(lib.get("synth", std::string(60, 'n')).dump(), std::string(R"({"cutoff":5})"));
    }

    // The bar refills when the library changes through other code, and it lists only its own kind:
    // "melody" adds nothing, so the header says (1) and one item follows.
    void refillsOnLibraryChangesFromElsewhere() {
        auto store = Store::inMemory();
        Library lib(*store);
        QWidget host;
        // With empty options the noun is "preset", as the header text shows.
        PresetBar bar(lib, "prog", {}, &host, &host);
        lib.save("prog", "ii V I", Json::array());
        lib.save("melody", "tune", Json::array()); // another kind
        QCOMPARE(bar.list()->count(), 2);
        QCOMPARE(bar.list()->itemText(0), QString("Saved presets (1)"));
        QCOMPARE(bar.list()->itemText(1), QString("ii V I"));
    }
};

SV_QTEST(PresetBarTest)

} // namespace preset_bar_test

#include "preset_bar.moc"
