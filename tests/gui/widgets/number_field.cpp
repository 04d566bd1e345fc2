// Number fields pull typed values into their range: at once above the maximum, on commit below
// the minimum (at once when the minimum is 0 or less).
#include "gui/widgets/number_field.hpp"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>

using namespace sv::gui;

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
            {"abc", {1, 64}, false, 1},            // not a number: the minimum
            {"abc", {{}, 10}, false, 0},           // no minimum: 0
            {"", {1, 64}, false, std::nullopt},    // empty while typing
            {"", {1, 64}, true, 1},
            {"-", {1, 64}, false, std::nullopt},
            {"inf", {1, 64}, false, 1},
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

    void arrowKeysStepWithinTheRange() {
        NumberField f({0, 10}, 9);
        f.setStep(2);
        QTest::keyClick(&f, Qt::Key_Up);
        QCOMPARE(f.value(), 10.0);
        f.setValue(std::nan(""));
        QCOMPARE(f.value(), 0.0);
    }
};

QTEST_MAIN(NumberFieldTest)
#include "number_field.moc"
