// The one numeric text field: what is typed is pulled into the field's range so that no code ever
// reads a value outside it, and text that is no number never replaces the value.
#pragma once

#include <QLineEdit>
#include <optional>

namespace sv::gui {

struct NumberRange {
    std::optional<double> min;
    std::optional<double> max;
};

// The value a typed number must become, or nothing when it may stand or is no number at all. While
// typing (commit false) a value above a non-negative maximum becomes the maximum and a value below
// the minimum becomes the minimum when that minimum is 0 or less; on commit a value below the
// minimum becomes it.
std::optional<double> clampTypedNumber(const QString& text, const NumberRange& range, bool commit);

// Whether text is a finite number.
bool isNumberText(const QString& text);

// The note shown when committed text is no number and the field goes back to its value.
inline constexpr const char* NOT_A_NUMBER = "Not a number; the value stays ";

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
    // After every accepted edit (typing, commit, arrow keys, wheel); never for text that is no number.
    void valueChanged(double value);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void check(bool commit);
    void stepBy(int steps);
    void accept(double v);
    NumberRange range_;
    double step_ = 1;
    double value_ = 0; // the last accepted value: what value() answers while the text is no number
};

} // namespace sv::gui
