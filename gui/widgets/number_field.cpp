// The one numeric text field: what is typed is pulled into the field's range so that no code ever
// reads a value outside it, and text that is no number never replaces the value.
#include "gui/widgets/number_field.hpp"

#include "core/util/number.hpp"

#include "gui/widgets/texts.hpp"

#include <QKeyEvent>
#include <QToolTip>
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
} // namespace

bool isNumberText(const QString& text) { return parseNumber(text).has_value(); }

std::optional<double> clampTypedNumber(const QString& text, const NumberRange& range, bool commit) {
    const auto v = parseNumber(text);
    if (!v) return std::nullopt;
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

double NumberField::value() const { return value_; }

void NumberField::setValue(double v) {
    if (!std::isfinite(v)) v = range_.min.value_or(0);
    if (range_.max && v > *range_.max) v = *range_.max;
    if (range_.min && v < *range_.min) v = *range_.min;
    value_ = v;
    setText(QString::fromStdString(numText(v)));
}

void NumberField::accept(double v) {
    value_ = v;
    emit valueChanged(v);
}

void NumberField::setRange(NumberRange range) {
    range_ = range;
    check(true);
}

void NumberField::check(bool commit) {
    if (auto fixed = clampTypedNumber(text(), range_, commit)) {
        setText(QString::fromStdString(numText(*fixed)));
        accept(*fixed);
        return;
    }
    if (auto v = parseNumber(text())) {
        // A number outside the range may still be on its way (typing "-5" towards "-50").
        const bool inside = (!range_.min || *v >= *range_.min) && (!range_.max || *v <= *range_.max);
        if (inside) {
            accept(*v);
        } else if (commit) {
            setValue(*v);
            accept(value_);
        }
        return;
    }
    // Letters or a half-typed number may stand while typing; once committed the field shows its
    // value again and says why.
    if (!commit) return;
    const QString kept = QString::fromStdString(numText(value_));
    const bool wasBlank = text().trimmed().isEmpty();
    setText(kept);
    if (!wasBlank && isVisible())
        QToolTip::showText(mapToGlobal(QPoint(0, height())), tx(NOT_A_NUMBER) + kept + ".", this);
}

void NumberField::stepBy(int steps) {
    setValue(value() + steps * step_);
    accept(value());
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
