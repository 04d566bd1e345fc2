// Number fields pull typed values into their range: at once above the maximum, on commit below
// the minimum (at once when the minimum is 0 or less). Text that is no number keeps the value.
#include "gui/widgets/number_field.hpp"
#include "../qtest_registry.hpp"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>

using namespace sv::gui;

namespace number_field_test {

class NumberFieldTest : public QObject {
    Q_OBJECT
private slots:
    void clampRuleTable() {
        struct Case {
            const char* text;
            NumberRange range;
            bool commit;
            std::optional<double> expect;
        } cases[] = {
            {"100000", {1, 64}, false, 64},
            {"-5", {1, 64}, false, std::nullopt}, // still typing: the minimum waits for commit
            {"-5", {1, 64}, true, 1},
            {"-5", {0, 64}, false, 0},             // a minimum of 0 or less applies at once
            {"-20", {-10, 10}, false, -10},
            {"30", {1, 64}, false, std::nullopt},
            {"abc", {1, 64}, false, std::nullopt}, // not a number: nothing to clamp
            {"abc", {-36, 0}, true, std::nullopt},
            {"", {1, 64}, false, std::nullopt},
            {"", {1, 64}, true, std::nullopt},
            {"-", {1, 64}, false, std::nullopt},
            {"inf", {1, 64}, true, std::nullopt},
            {"5", {{}, -3}, false, std::nullopt},  // a negative maximum is not applied while typing
            {"1e9", {{}, {}}, true, std::nullopt},
        };
        for (const auto& c : cases) {
            const auto got = clampTypedNumber(c.text, c.range, c.commit);
            QVERIFY2(got == c.expect, c.text);
        }
    }

    void typingIntoTheFieldCorrectsIt() {
        NumberField f({1, 64}, 8);
        f.show();
        QSignalSpy changed(&f, &NumberField::valueChanged);
        f.clear();
        QTest::keyClicks(&f, "100000");
        QCOMPARE(f.text(), QString("64"));
        QCOMPARE(f.value(), 64.0);
        QVERIFY(!changed.isEmpty());
        f.selectAll();
        QTest::keyClicks(&f, "-5");
        QCOMPARE(f.text(), QString("-5"));
        QTest::keyClick(&f, Qt::Key_Return);
        QCOMPARE(f.text(), QString("1"));
        QCOMPARE(changed.last().at(0).toDouble(), 1.0);
    }

    // Letters typed over a value leave the value alone, while typing and after commit.
    void invalidTextKeepsThePreviousValue() {
        struct Case {
            NumberRange range;
            double before;
            const char* typed;
        } cases[] = {{{-36, 0}, -16, "a"}, {{0, 24}, 12, "zz"}, {{40, 200}, 120, "fast"}, {{40, 200}, 90, ""}};
        for (const auto& c : cases) {
            NumberField f(c.range, c.before);
            f.show();
            QSignalSpy changed(&f, &NumberField::valueChanged);
            f.setFocus();
            f.selectAll();
            if (*c.typed) QTest::keyClicks(&f, c.typed);
            else QTest::keyClick(&f, Qt::Key_Delete);
            QCOMPARE(f.value(), c.before);
            QTest::keyClick(&f, Qt::Key_Return);
            QCOMPARE(f.value(), c.before);
            QCOMPARE(f.text(), QString::number(c.before));
            QVERIFY2(changed.isEmpty(), c.typed);
        }
    }

    // A number below a positive minimum waits while typing ("4" on the way to "45"), and is
    // pulled up on commit.
    void partNumbersWaitForCommit() {
        NumberField f({40, 200}, 120);
        f.show();
        QSignalSpy changed(&f, &NumberField::valueChanged);
        f.selectAll();
        QTest::keyClicks(&f, "4");
        QCOMPARE(f.value(), 120.0);
        QTest::keyClicks(&f, "5");
        QCOMPARE(f.value(), 45.0);
        f.selectAll();
        QTest::keyClicks(&f, "7");
        QTest::keyClick(&f, Qt::Key_Return);
        QCOMPARE(f.value(), 40.0);
        QCOMPARE(changed.last().at(0).toDouble(), 40.0);
    }

    void arrowKeysStepWithinTheRange() {
        NumberField f({0, 10}, 9);
        f.setStep(2);
        QTest::keyClick(&f, Qt::Key_Up);
        QCOMPARE(f.value(), 10.0);
        f.setValue(std::nan(""));
        QCOMPARE(f.value(), 0.0);
    }
};

SV_QTEST(NumberFieldTest)

} // namespace number_field_test

#include "number_field.moc"
