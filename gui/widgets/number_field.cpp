// The one numeric text field: what is typed is pulled into the field's range so that no code ever
// reads a value outside it.
#include "gui/widgets/number_field.hpp"

#include "core/util/number.hpp"

#include <QKeyEvent>
#include <QWheelEvent>
#include <cmath>

namespace sv::gui {

namespace {
std::optional<double> parseNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool stillTyping(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() || t == "-" || t == "." || t == "-." || t == "+";
}
} // namespace

std::optional<double> clampTypedNumber(const QString& text, const NumberRange& range, bool commit) {
    const double floor = range.min.value_or(0);
    const auto v = parseNumber(text);
    if (!v) {
        if (!commit && stillTyping(text)) return std::nullopt;
        return floor;
    }
    if (range.max && *range.max >= 0 && *v > *range.max) return *range.max;
    if (range.min && *v < *range.min && (commit || *range.min <= 0)) return *range.min;
    return std::nullopt;
}

NumberField::NumberField(NumberRange range, double value, QWidget* parent)
    : QLineEdit(parent), range_(range) {
    setValue(value);
    connect(this, &QLineEdit::textEdited, this, [this] { check(false); });
    connect(this, &QLineEdit::editingFinished, this, [this] { check(true); });
}

double NumberField::value() const {
    if (auto v = parseNumber(text())) return *v;
    return range_.min.value_or(0);
}

void NumberField::setValue(double v) {
    if (!std::isfinite(v)) v = range_.min.value_or(0);
    if (range_.max && v > *range_.max) v = *range_.max;
    if (range_.min && v < *range_.min) v = *range_.min;
    setText(QString::fromStdString(numText(v)));
}

void NumberField::setRange(NumberRange range) {
    range_ = range;
    check(true);
}

void NumberField::check(bool commit) {
    if (auto fixed = clampTypedNumber(text(), range_, commit)) {
        setText(QString::fromStdString(numText(*fixed)));
        emit valueChanged(*fixed);
        return;
    }
    if (parseNumber(text())) emit valueChanged(value());
}

void NumberField::stepBy(int steps) {
    setValue(value() + steps * step_);
    emit valueChanged(value());
}

void NumberField::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        stepBy(e->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void NumberField::wheelEvent(QWheelEvent* e) {
    if (!hasFocus()) {
        e->ignore(); // scrolling a page never changes a field that was not chosen
        return;
    }
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0) stepBy(steps);
    e->accept();
}

} // namespace sv::gui
