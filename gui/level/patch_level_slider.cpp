// "Patch level" slider.
#include "gui/level/patch_level_slider.hpp"

#include "core/audio/fx/post_gain.hpp"
#include "core/util/number.hpp"
#include "gui/widgets/texts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

namespace sv::gui {

namespace {
// The slider counts half decibels.
int toTicks(double db) {
    // The value is clamped, then counted in half decibels: 1.3 dB gives 2.6, which rounds to 3
    // ticks, and fromTicks turns that into 1.5 dB.
    return static_cast<int>(roundHalfUp(clamp(db, TRIM_MIN, TRIM_MAX) / TRIM_STEP));
}
double fromTicks(int t) {
    return t * TRIM_STEP;
}
} // namespace

PatchLevelSlider::PatchLevelSlider(QWidget* parent) : QWidget(parent) {
    setObjectName("svPatchLevel");
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* name = label("Patch level");
    name->setMinimumWidth(name->sizeHint().width()); // never cut short
    lay->addWidget(name);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName("svPatchLevelSlider");
    // The header's -30..18 dB range becomes -60..36 ticks.
    slider_->setRange(toTicks(TRIM_MIN), toTicks(TRIM_MAX));
    slider_->setSingleStep(1);
    // A page step is 6 ticks, which is 3 dB.
    slider_->setPageStep(6);
    slider_->setValue(0);
    slider_->setMinimumWidth(90);
    lay->addWidget(slider_, 1);
    value_ = new QLabel;
    value_->setObjectName("svPatchLevelValue");
    value_->setTextFormat(Qt::PlainText);
    // Room for the widest readout ("−30.0 dB"), so the slider never runs under it.
    value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(readout(TRIM_MIN)) + 4);
    lay->addWidget(value_);
    setTip(this,
           "Output level of this patch, after its effects. Saved with the patch. The randomiser sets it so "
           "random patches come out at the same loudness.");
    setTip(slider_,
           "Output level of this patch, after its effects. Saved with the patch. The randomiser sets it so "
           "random patches come out at the same loudness.");
    value_->setText(readout(0));
    // This fires for drags, keys and the wheel, and moved follows every change.
    connect(slider_, &QSlider::valueChanged, this, [this](int t) {
        value_->setText(readout(fromTicks(t)));
        emit moved(fromTicks(t));
    });
    // Keyboard and wheel changes have no release: they count as released at once.
    connect(slider_, &QSlider::sliderReleased, this, [this] { emit released(trim()); });
    // actionTriggered comes before the slider's value is updated. Queuing the emit lets trim()
    // read the new value. SliderMove and a held handle are left to sliderReleased.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && !slider_->isSliderDown())
            QMetaObject::invokeMethod(
                this, [this] { emit released(trim()); }, Qt::QueuedConnection);
    });
}

double PatchLevelSlider::trim() const {
    return fromTicks(slider_->value());
}

void PatchLevelSlider::setTrim(double db) {
    const QSignalBlocker block(slider_);
    // A non-finite trim falls back to 0 dB. With signals blocked, loading a patch emits neither
    // moved nor released.
    slider_->setValue(toTicks(std::isfinite(db) ? db : 0));
    // The readout shows the rounded value, e.g. 1.3 shows "+1.5 dB".
    value_->setText(readout(trim()));
}

QString PatchLevelSlider::readout(double db) {
    // Zero gets a plus sign ("+0.0 dB"); negatives carry the sign fixedText gives them.
    return QString::fromStdString((db >= 0 ? "+" : "") + fixedText(db, 1) + " dB");
}

} // namespace sv::gui
