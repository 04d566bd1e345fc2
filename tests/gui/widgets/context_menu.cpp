// Right-click: nothing on sliders, "Cut" "Copy" "Paste" on text fields with the enabling rules.
#include "gui/widgets/context_menu.hpp"
#include "../qtest_registry.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QtTest>

using namespace sv::gui;

namespace context_menu_test {
// Collects the texts of the menu's enabled actions in menu order, so one comparison checks both
// which entries are enabled and their order; disabled entries are left out, so the full entry
// count is checked on its own.
QStringList enabledEntries(QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions())
        if (a->isEnabled()) out << a->text();
    return out;
}

class ContextMenuTest : public QObject {
    Q_OBJECT
private slots:
    void sliderGetsNoMenu() {
        QString said;
        ContextMenuPolicy policy([&](const QString& t, int) { said = t; });
        QSlider slider;
        slider.show();
        QVERIFY(policy.buildMenu(&slider, {}) == nullptr);
        // The policy swallows the event, so no widget's own menu shows.
        qApp->installEventFilter(&policy);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(2, 2), slider.mapToGlobal(QPoint(2, 2)));
        // eventFilter is called directly rather than through sendEvent, so the result is the
        // filter's own answer; true means the event goes no further and the slider's default menu
        // never opens.
        QVERIFY(policy.eventFilter(&slider, &ev));
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        // Removing the filter here keeps this policy out of the event path for the other tests run
        // in the same application.
        qApp->removeEventFilter(&policy);
    }

    void enablingRules() {
        ContextMenuPolicy policy({});
        QLineEdit empty;
        QMenu* m = policy.buildMenu(&empty, {}); // owned by the field
        // A field always gets the same three entries; only which of them are enabled changes from
        // case to case.
        QCOMPARE(m->actions().size(), 3);
        QCOMPARE(enabledEntries(m), QStringList{"Paste"});

        QLineEdit selected("hello");
        selected.selectAll();
        m = policy.buildMenu(&selected, {});
        QCOMPARE(enabledEntries(m), (QStringList{"Cut", "Copy", "Paste"}));

        // Even with all of the text selected, a password field keeps Cut and Copy disabled, so the
        // hidden text cannot be put on the clipboard.
        QLineEdit password("secret");
        password.setEchoMode(QLineEdit::Password);
        password.selectAll();
        m = policy.buildMenu(&password, {});
        QCOMPARE(enabledEntries(m), QStringList{"Paste"});

        QPlainTextEdit readOnly("text");
        readOnly.setReadOnly(true);
        readOnly.selectAll();
        // The menu is built for the viewport, the child that receives the mouse inside a
        // QPlainTextEdit, and it still follows the editor's rules: read-only leaves Copy as the
        // only enabled entry.
        m = policy.buildMenu(readOnly.viewport(), {});
        QCOMPARE(enabledEntries(m), QStringList{"Copy"});
    }

    void pasteInsertsAndCountsAsTyping() {
        ContextMenuPolicy policy({});
        QApplication::clipboard()->setText("pasted");
        QLineEdit field;
        QSignalSpy edited(&field, &QLineEdit::textEdited);
        QMenu* m = policy.buildMenu(&field, {});
        // Index 2 is Paste, the third entry in the Cut, Copy, Paste order checked above.
        m->actions().at(2)->trigger();
        QCOMPARE(field.text(), QString("pasted"));
        // QLineEdit emits textEdited only for user edits, not for setText, so exactly one emission
        // shows the paste counts as typing.
        QCOMPARE(edited.size(), 1);
    }
};

SV_QTEST(ContextMenuTest)

} // namespace context_menu_test

#include "context_menu.moc"
