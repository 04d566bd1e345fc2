// The one numeric text field: what is typed is pulled into the field's range so that no code ever
// reads a value outside it.
#pragma once

#include <QLineEdit>
#include <optional>

namespace sv::gui {

struct NumberRange {
    std::optional<double> min;
    std::optional<double> max;
};

// The value a typed text must become, or nothing when it may stand. While typing (commit false):
// a text that is no number becomes the minimum (or 0) unless it is still being typed ("", "-",
// "."); a value above a non-negative maximum becomes the maximum; a value below the minimum becomes
// the minimum when that minimum is 0 or less. On commit a value below the minimum becomes it, and
// any text that is no finite number becomes the minimum (or 0).
std::optional<double> clampTypedNumber(const QString& text, const NumberRange& range, bool commit);

class NumberField final : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberField(NumberRange range = {}, double value = 0, QWidget* parent = nullptr);

    double value() const;
    void setValue(double v);
    void setRange(NumberRange range);
    const NumberRange& range() const { return range_; }
    void setStep(double step) { step_ = step; }

signals:
    // After every accepted edit (typing, commit, arrow keys, wheel).
    void valueChanged(double value);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void check(bool commit);
    void stepBy(int steps);
    NumberRange range_;
    double step_ = 1;
};

} // namespace sv::gui
