// A labelled slider bound to one number of the patch.
#include "gui/fx/fx_slider.hpp"

#include "core/util/number.hpp"
#include "gui/widgets/texts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace sv::gui {

// A log slider spans 1000 positions. A linear one spans (max − min) / step positions; for example,
// 0 to 1 with step 0.01 gives 100. The parameter is copied into slider properties under its path.
// setValue runs before the connect, so the initial value emits no edited.
FxSlider::FxSlider(const FxParam& param, QString path, double value, QWidget* parent)
    : QWidget(parent), param_(param), path_(std::move(path)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* name = label(QString::fromStdString(param_.label), this);
    name->setMinimumWidth(110);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, param_.log ? 1000 : positionOf(param_.max));
    slider_->setProperty("path", path_);
    slider_->setProperty("min", param_.min);
    slider_->setProperty("max", param_.max);
    slider_->setProperty("step", param_.step);
    slider_->setProperty("log", param_.log);
    slider_->setProperty("label", QString::fromStdString(param_.label));
    slider_->setAccessibleName(QString::fromStdString(param_.label));
    readout_ = new QLabel(this);
    readout_->setTextFormat(Qt::PlainText);
    readout_->setMinimumWidth(70);
    row->addWidget(name);
    row->addWidget(slider_, 1);
    row->addWidget(readout_);
    setValue(value);
    connect(slider_, &QSlider::valueChanged, this, [this](int pos) {
        double v = valueAt(pos);
        // Linear parameters with a step of 1 or more are reported as whole numbers.
        if (!param_.log && param_.step >= 1) v = roundHalfUp(v);
        value_ = v;
        show(v);
        emit edited(v);
    });
}

// A log position is 1000 · ln(v / min) / ln(max / min). For example, on 0.05–8 Hz, v = 1 gives
// 1000 · ln 20 / ln 160, which rounds to 590. Values below min map to 0. A log parameter whose min
// is 0 or less falls back to linear steps.
int FxSlider::positionOf(double v) const {
    if (param_.log && param_.min > 0)
        return static_cast<int>(roundHalfUp(1000 * std::log(std::max(v, param_.min) / param_.min) /
                                            std::log(param_.max / param_.min)));
    return static_cast<int>(roundHalfUp((v - param_.min) / param_.step));
}

double FxSlider::valueAt(int position) const {
    if (param_.log && param_.min > 0) return param_.min * std::pow(param_.max / param_.min, position / 1000.0);
    // The result is capped at max because the last step can overshoot it.
    return std::min(param_.max, param_.min + position * param_.step);
}

void FxSlider::setValue(double v) {
    // A NaN or infinite value shows the default. Other values are clamped into range, and signals
    // are blocked so no edited is emitted.
    value_ = std::isfinite(v) ? std::clamp(v, param_.min, param_.max) : param_.def;
    const QSignalBlocker block(slider_);
    slider_->setValue(positionOf(value_));
    show(value_);
}

void FxSlider::setFormatter(std::function<QString(double)> fn) {
    format_ = std::move(fn);
    show(value_);
}

QString FxSlider::readout() const {
    return readout_->text();
}

void FxSlider::show(double v) {
    // A custom formatter takes precedence. Otherwise fxReadout formats the value from the
    // parameter.
    readout_->setText(format_ ? format_(v) : QString::fromStdString(fxReadout(param_, v)));
}

} // namespace sv::gui
