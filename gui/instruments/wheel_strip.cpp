// Wheel strips: pointer position to value, keys in tenths, the bend's spring back to centre.
#include "gui/instruments/wheel_strip.hpp"

#include "core/util/number.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace sv::gui {

namespace {

// Room kept at the bottom of the widget for the caption. stripRect leaves it out of the playing
// area, and paintEvent draws the caption text inside it.
constexpr double CAPTION_HEIGHT = 16;
// The move made by one arrow-key press; it is also reported as the accessible minimum step.
constexpr double KEY_STEP = 0.1;

// Screen readers see a slider whose value is the wheel's position.
class WheelAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit WheelAccessible(WheelStrip* w) : QAccessibleWidget(w, QAccessible::Slider) {}
    WheelStrip* strip() const { return static_cast<WheelStrip*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return strip()->valueText();
        if (t == QAccessible::Name) return strip()->kindName();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return strip()->value(); }
    void setCurrentValue(const QVariant&) override {} // moved by playing only
    QVariant maximumValue() const override { return 1.0; }
    // Matches low(): the bend spans -1..1 and the mod wheel 0..1, with 1 as the maximum for both.
    QVariant minimumValue() const override { return strip()->kind() == WheelStrip::Kind::Bend ? -1.0 : 0.0; }
    QVariant minimumStepSize() const override { return KEY_STEP; }
};

// Qt asks each installed factory for an interface. This one answers only for widgets whose
// meta-object class name is WheelStrip and returns nullptr otherwise, so other objects get their
// usual interface.
QAccessibleInterface* wheelAccessible(const QString& className, QObject* o) {
    if (className == QLatin1String("sv::gui::WheelStrip") && o && o->isWidgetType())
        return new WheelAccessible(static_cast<WheelStrip*>(o));
    return nullptr;
}

} // namespace

WheelStrip::WheelStrip(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    // The function-local static runs this lambda once, on the first construction, so the factory
    // is installed a single time however many strips exist.
    static const bool factory = [] {
        QAccessible::installFactory(wheelAccessible);
        return true;
    }();
    (void)factory;
    setObjectName(kind == Kind::Bend ? "svBendWheel" : "svModWheel");
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(30);
    setMinimumHeight(84);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAccessibleName(kindName());
    setTip(this, kind == Kind::Bend ? "Pitch bend: drag, or focus and hold Arrow Up / Down"
                                    : "Mod wheel: drag, or focus and press Arrow Up / Down");
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QString WheelStrip::kindName() const {
    return kind_ == Kind::Bend ? QStringLiteral("bend") : QStringLiteral("mw");
}

// The top of the strip gives 1 and the bottom gives 0, clamped, and the bend rescales that to
// -1..1. Example: top 0, height 100, y 25 gives f 0.75, so the mod wheel reads 0.75 and the bend
// 0.5. A height of zero or less gives f 0, so the mod wheel reads 0 and the bend -1.
double WheelStrip::valueAt(Kind kind, double y, double top, double height) {
    const double f = height > 0 ? clamp(1.0 - (y - top) / height, 0, 1) : 0;
    return kind == Kind::Bend ? 2 * f - 1 : f;
}

QString WheelStrip::valueText() const {
    return QString::fromStdString(fixedText(value_, 2));
}

// Clamps to the kind's range. An unchanged value returns early, with no repaint and no
// accessibility event. Nothing is emitted here.
void WheelStrip::wheelShow(double v) {
    v = clamp(v, low(), 1);
    if (v == value_) return;
    value_ = v;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, value_);
        QAccessible::updateAccessibility(&ev);
    }
}

// Emits moved even when the clamped value equals the current one, because wheelShow returning
// early does not stop the emit.
void WheelStrip::set(double v) {
    wheelShow(v);
    emit moved(value_);
}

// Ends a drag. Only the bend springs back to 0 and sends that; the mod wheel keeps its position.
void WheelStrip::letGo() {
    dragging_ = false;
    if (kind_ == Kind::Bend) set(0);
}

QRectF WheelStrip::stripRect() const {
    // A 2-pixel margin on each side, with the caption height taken off the bottom as well.
    return QRectF(rect()).adjusted(2, 2, -2, -2 - CAPTION_HEIGHT);
}

// The mod wheel's bar rises from the bottom. The bend's bar grows from the centre line, upward for
// positive values and downward for negative ones. Example: strip height 100 and bend -0.5 give h
// 25, a bar from mid to mid + 25.
QRectF WheelStrip::barRect() const {
    const QRectF s = stripRect();
    if (kind_ == Kind::MW) {
        const double h = value_ * s.height();
        return {s.left(), s.bottom() - h, s.width(), h};
    }
    const double h = std::abs(value_) * s.height() / 2;
    const double mid = s.center().y();
    return value_ >= 0 ? QRectF(s.left(), mid - h, s.width(), h) : QRectF(s.left(), mid, s.width(), h);
}

void WheelStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF s = stripRect();
    p.setPen(QPen(hasFocus() ? tc(Tok::accent) : tc(Tok::line), 1));
    p.setBrush(tc(Tok::panel2));
    p.drawRoundedRect(s.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (kind_ == Kind::Bend) {
        p.setPen(QPen(tc(Tok::muted), 1));
        p.drawLine(QPointF(s.left() + 4, s.center().y()), QPointF(s.right() - 4, s.center().y()));
    }
    // save/restore limits the clip to the bar, so the caption drawn afterwards below the strip is
    // not clipped.
    p.save();
    p.setClipRect(s.adjusted(1, 1, -1, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(tc(Tok::accent));
    p.drawRect(barRect());
    p.restore();
    QFont small = font();
    // The caption uses 80% of the widget's font size, never below 6 points.
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.8));
    p.setFont(small);
    p.setPen(tc(Tok::muted));
    p.drawText(QRectF(0, height() - CAPTION_HEIGHT, width(), CAPTION_HEIGHT), Qt::AlignCenter,
               tx(kindName()));
}

void WheelStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    setFocus(Qt::MouseFocusReason);
    const QRectF s = stripRect();
    set(valueAt(kind_, e->position().y(), s.top(), s.height()));
}

void WheelStrip::mouseMoveEvent(QMouseEvent* e) {
    // Pointer moves count only during a drag begun by a left press, and only while the left button
    // is still down.
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    const QRectF s = stripRect();
    set(valueAt(kind_, e->position().y(), s.top(), s.height()));
}

void WheelStrip::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && dragging_) letGo();
}

void WheelStrip::keyPressEvent(QKeyEvent* e) {
    // Up gives +1 and Down gives -1. Any other key goes to QWidget. set clamps, so Up with the mod
    // wheel at 1 stays at 1 but still emits moved.
    const int dir = e->key() == Qt::Key_Up ? 1 : e->key() == Qt::Key_Down ? -1 : 0;
    if (!dir) return QWidget::keyPressEvent(e);
    // Tenths stay tenths: 0.1 + 0.2 shows and sends 0.3.
    set(roundHalfUp((value_ + dir * KEY_STEP) * 1e6) / 1e6);
    e->accept();
}

void WheelStrip::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Up && e->key() != Qt::Key_Down) return QWidget::keyReleaseEvent(e);
    // Auto-repeat releases are ignored, so holding an arrow keeps the bend where it is. Only the
    // real release sends the bend back to 0. The mod wheel stays where the keys left it.
    if (!e->isAutoRepeat() && kind_ == Kind::Bend) set(0);
    e->accept();
}

void WheelStrip::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A drag cut off by the strip going away is a cancelled pointer: the bend springs back.
    if (dragging_) letGo();
}

} // namespace sv::gui
