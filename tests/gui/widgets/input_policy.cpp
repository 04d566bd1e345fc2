// The input rules every control follows: the wheel edits only a focused control and otherwise
// scrolls the page; what counts as a text field for computer-key playing.
#include "gui/widgets/input_policy.hpp"
#include "../qtest_registry.hpp"
#include "gui/widgets/number_field.hpp"

#include "core/util/manual_loop.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace sv;
using namespace sv::gui;

namespace input_policy_test {
// A wheel turn over the middle of w; answers whether w kept it (an event left unaccepted travels
// on to the parents, so the page scrolls).
bool wheel(QWidget* w, int notches) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

class InputPolicyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installInputPolicy(); }

    // A page taller than its view with one control of each kind: the wheel over an unfocused
    // control leaves the value and passes the wheel on (to the page); once the control has focus
    // it takes the wheel.
    void wheelEditsOnlyAFocusedControl() {
        QScrollArea area;
        auto* page = new QWidget;
        auto* col = new QVBoxLayout(page);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(1, 16);
        slider->setValue(10);
        auto* spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        auto* combo = new QComboBox;
        combo->addItems({"one", "two", "three"});
        combo->setCurrentIndex(1);
        auto* field = new NumberField({0, 10}, 5);
        for (QWidget* w : std::initializer_list<QWidget*>{slider, spin, combo, field}) {
            col->addWidget(w);
            col->addSpacing(400);
        }
        area.setWidget(page);
        area.resize(300, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QApplication::setActiveWindow(&area);
        // The wheel never gives these controls focus.
        QCOMPARE(spin->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);

        QScrollBar* bar = area.verticalScrollBar();
        // A scroll bar always takes the wheel.
        bar->setValue(0);
        wheel(bar, -1);
        QVERIFY(bar->value() > 0);
        struct Case {
            QWidget* w;
            std::function<int()> value;
        } cases[] = {{slider, [&] { return slider->value(); }},
                     {spin, [&] { return spin->value(); }},
                     {combo, [&] { return combo->currentIndex(); }},
                     {field, [&] { return int(field->value()); }}};
        for (const auto& c : cases) {
            area.ensureWidgetVisible(c.w);
            area.setFocus(); // the window gave its first control focus when it opened
            const int before = c.value();
            QVERIFY(!c.w->hasFocus());
            QVERIFY2(!wheel(c.w, -1), c.w->metaObject()->className());
            QCOMPARE(c.value(), before);
            QVERIFY(!c.w->hasFocus());
            c.w->setFocus();
            QVERIFY(c.w->hasFocus());
            QVERIFY2(wheel(c.w, -1), c.w->metaObject()->className());
            QVERIFY2(c.value() != before, c.w->metaObject()->className());
        }
    }

    void textFieldsAreWhatTakesTyping() {
        QLineEdit line;
        QLineEdit readOnly;
        readOnly.setReadOnly(true);
        QPlainTextEdit text;
        QComboBox closed;
        QComboBox editable;
        editable.setEditable(true);
        QSpinBox spin;
        QSlider slider;
        NumberField number;
        struct Case {
            QWidget* w;
            bool text;
        } cases[] = {{&line, true},    {&readOnly, false}, {&text, true},  {text.viewport(), true},
                     {&closed, false}, {&editable, true},  {&spin, true},  {&slider, false},
                     {&number, true},  {nullptr, false}};
        for (const auto& c : cases) QCOMPARE(isTextField(c.w), c.text);
    }

    // The stroke rules without a window: repeats in every form, a real release after the window.
    void heldKeysGiveOneStroke() {
        ManualLoop loop;
        HeldKeys keys(loop);
        std::vector<int> ups;
        keys.onUp = [&](int k) { ups.push_back(k); };
        QVERIFY(keys.press(1, false, 100));
        QVERIFY(!keys.press(1, false, 140)); // unflagged repeat
        QVERIFY(!keys.press(1, true, 180));  // flagged repeat
        keys.release(1, false, 220);          // X11 pair
        QVERIFY(!keys.press(1, false, 220));
        keys.release(1, true, 260);           // a flagged release is ignored
        loop.advance(100);
        QVERIFY(ups.empty());
        QVERIFY(keys.isDown(1));
        keys.release(1, false, 400);
        loop.advance(HeldKeys::REPEAT_WINDOW_MS - 1);
        QVERIFY(ups.empty());
        loop.advance(1);
        QCOMPARE(ups, std::vector<int>{1});
        QVERIFY(!keys.isDown(1));
        QVERIFY(!keys.press(2, true, 500)); // down before anyone listened
        keys.release(2, false, 510);
        loop.advance(100);
        QCOMPARE(ups, std::vector<int>{1});
    }
};

SV_QTEST(InputPolicyTest)

} // namespace input_policy_test

#include "input_policy.moc"
