// The circle of fifths drawn as two rings of twelve segments, chosen by mouse or keys.
#include "gui/theory/circle_of_fifths.hpp"

#include "core/util/number.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv::gui {

namespace {
// Angular width of one segment, a twelfth of a turn (30 degrees). Position i is centred at i * SEG
// clockwise from the top, so each segment spans half a SEG to either side of that angle.
constexpr double SEG = 2 * std::numbers::pi / 12;

// Angle of a position's centre, clockwise from the top, in Qt's counter-clockwise degrees.
double qtDegrees(double clockwiseRad) {
    // Qt arcs measure degrees counter-clockwise from three o'clock, so a clockwise angle from the
    // top becomes 90 minus its degrees. For example, position 3 (pi/2) maps to 0 degrees, the
    // three o'clock direction.
    return 90.0 - clockwiseRad * 180.0 / std::numbers::pi;
}

// Blends each channel linearly, giving a at t = 0 and b at t = 1. With t = 0.22, each channel is
// 78% of a plus 22% of b. Alpha is not blended.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t),
                            float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

// Both 1 and 11 are accepted so that a step either way around the circle counts, including across
// the top between positions 11 and 0. A position is never its own neighbour, because d is then 0.
bool isNeighbour(int a, int b) {
    const int d = mod(a - b, 12);
    return d == 1 || d == 11;
}
} // namespace

// Strong focus lets both Tab and a click give the widget the arrow keys. Mouse tracking makes
// mouseMoveEvent fire with no button held, which drives the hover tint. A theme change repaints
// the widget with the new colours.
CircleOfFifths::CircleOfFifths(QWidget* parent) : QWidget(parent) {
    setObjectName("svCircleOfFifths");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    updateAccessibleText();
}

// Height follows width, clamped to 220..380; a width of 500 asks for 380. geometry() uses the
// smaller side, so the rings still fit when the box is not square.
int CircleOfFifths::heightForWidth(int w) const {
    return std::clamp(w, 220, 380);
}

void CircleOfFifths::setKey(const ThKey& k) {
    key_ = {mod(k.i, 12), k.minor};
    updateAccessibleText();
    update();
}

CircleOfFifths::Geometry CircleOfFifths::geometry() const {
    const double side = std::min(width(), height());
    const double r = side / 2.0 - 4;
    return {QPointF(width() / 2.0, height() / 2.0), r, r * 0.64, r * 0.36};
}

std::optional<ThKey> CircleOfFifths::keyAt(QPointF pos) const {
    const Geometry g = geometry();
    const QPointF d = pos - g.c;
    const double dist = std::hypot(d.x(), d.y());
    // Points inside the inner disc, where the accidental count is drawn, or beyond the outer ring
    // hit no segment.
    if (dist > g.rOuter || dist < g.rInner) return std::nullopt;
    // Clockwise from the top, each segment centred on its position.
    double a = std::atan2(d.x(), -d.y());
    // atan2 returns -pi..pi; shifting negatives by a full turn gives 0..2pi measured clockwise
    // from the top.
    if (a < 0) a += 2 * std::numbers::pi;
    // Adding half a segment before flooring centres each segment on its position. For a = 0.2,
    // (0.2 + 0.26) / 0.52 ≈ 0.88 floors to 0. An angle just under a full turn floors to 12, which
    // mod wraps back to 0.
    const int i = mod(static_cast<int>(std::floor((a + SEG / 2) / SEG)), 12);
    return ThKey{i, dist < g.rMid};
}

QPointF CircleOfFifths::segmentCentre(const ThKey& k) const {
    const Geometry g = geometry();
    // The label sits midway through the depth of its own ring.
    const double r = k.minor ? (g.rInner + g.rMid) / 2 : (g.rMid + g.rOuter) / 2;
    const double a = mod(k.i, 12) * SEG;
    // The y part is negated because screen y grows downward while the angle runs clockwise from
    // the top.
    return g.c + QPointF(std::sin(a) * r, -std::cos(a) * r);
}

QString CircleOfFifths::segmentName(const ThKey& k) const {
    // Only the magnitude of the table's accidental count is printed; the word for sharps or flats
    // comes from accidentalWord.
    const int n = CIRCLE[static_cast<size_t>(mod(k.i, 12))].accidentals;
    QString acc =
        n == 0 ? tx("no accidentals") : QString::number(std::abs(n)) + " " + tx(q(accidentalWord(k.i)));
    QString s = q(keyName(k)) + ", " + acc;
    if (k.i == key_.i && k.minor == key_.minor) s += ", " + tx("selected");
    return s;
}

// Called on every key change so screen readers hear the current key. The change event is only
// posted when assistive technology is active.
void CircleOfFifths::updateAccessibleText() {
    setAccessibleName(tx("Circle of fifths"));
    setAccessibleDescription(
        segmentName(key_) + ". " +
        tx("Arrow keys move around the circle; up and down switch between major and minor."));
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

void CircleOfFifths::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry();
    const QColor panel = tc(Tok::panel2), line = tc(Tok::line), ink = tc(Tok::ink), muted = tc(Tok::muted);
    const QColor accent = tc(Tok::accent), hi = tc(Tok::hi);
    const QColor onAccent(inkOn(accent.name()));
    const QColor neighbour = mix(panel, accent, 0.22);

    // Builds one annular wedge. It starts at the segment's leading edge, sweeps 30 degrees
    // clockwise (a negative sweep) along the outer circle, returns counter-clockwise along the
    // inner circle, then closes the shape.
    auto ringPath = [&](double r0, double r1, int i) {
        const double start = qtDegrees(i * SEG - SEG / 2);
        const QRectF outer(g.c.x() - r1, g.c.y() - r1, 2 * r1, 2 * r1);
        const QRectF inner(g.c.x() - r0, g.c.y() - r0, 2 * r0, 2 * r0);
        QPainterPath path;
        path.arcMoveTo(outer, start);
        path.arcTo(outer, start, -30.0);
        path.arcTo(inner, start - 30.0, 30.0);
        path.closeSubpath();
        return path;
    };

    QFont base = font();
    for (bool minor : {false, true}) {
        const double r0 = minor ? g.rInner : g.rMid;
        const double r1 = minor ? g.rMid : g.rOuter;
        for (int i = 0; i < 12; ++i) {
            const bool selected = key_.i == i && key_.minor == minor;
            // The neighbour test compares positions only, so the segments beside the selected one
            // are tinted in both rings, whichever ring is selected.
            const bool near = isNeighbour(i, key_.i);
            const bool hovered = hover_ && hover_->i == i && hover_->minor == minor;
            QColor fill = selected ? accent : near ? neighbour : panel;
            // Hover lightens a segment by 18% toward the highlight colour; the selected segment
            // keeps its plain accent.
            if (hovered && !selected) fill = mix(fill, hi, 0.18);
            p.setPen(QPen(line, 1.2));
            p.setBrush(fill);
            p.drawPath(ringPath(r0, r1, i));

            const QPointF at = segmentCentre({i, minor});
            const QString text = q(circleLabel(i, minor));
            QFont f = base;
            const double ringDepth = r1 - r0;
            // Font size follows ring depth. A 52.6 px major ring gives 16.8, set as 16 px, with a
            // floor of 9 px.
            double px = ringDepth * (minor ? 0.30 : 0.32);
            if (i == 6) px *= 0.72; // two names share the segment
            f.setPixelSize(std::max(9, static_cast<int>(px)));
            f.setWeight(selected ? QFont::Bold : minor ? QFont::Normal : QFont::DemiBold);
            p.setFont(f);
            p.setPen(selected ? onAccent : minor ? muted : ink);
            // On neighbour segments the minor labels switch from the muted colour to full ink to
            // stand out on the tint.
            if (selected || near) p.setPen(selected ? onAccent : ink);
            const double w = ringDepth * 1.6;
            p.drawText(QRectF(at.x() - w / 2, at.y() - ringDepth / 2, w, ringDepth), Qt::AlignCenter, text);
        }
    }

    // The centre: how many accidentals the selected key has.
    p.setPen(QPen(line, 1.2));
    p.setBrush(tc(Tok::panel));
    // The centre disc is drawn 3 px inside the inner radius, leaving a gap before the minor ring.
    p.drawEllipse(g.c, g.rInner - 3, g.rInner - 3);
    QFont big = base;
    big.setPixelSize(std::max(12, static_cast<int>(g.rInner * 0.46)));
    big.setBold(true);
    p.setFont(big);
    p.setPen(accent);
    const double r = g.rInner;
    p.drawText(QRectF(g.c.x() - r, g.c.y() - r * 0.62, 2 * r, r * 0.75), Qt::AlignHCenter | Qt::AlignBottom,
               q(accidentalCount(key_.i)));
    QFont small = base;
    small.setPixelSize(std::max(9, static_cast<int>(g.rInner * 0.17)));
    p.setFont(small);
    p.setPen(muted);
    p.drawText(QRectF(g.c.x() - r * 0.9, g.c.y() + r * 0.14, 1.8 * r, r * 0.4),
               Qt::AlignHCenter | Qt::AlignTop, tx(q(accidentalWord(key_.i))));

    // The focus ring is drawn last so it sits on top, inset 1.5 px inside the selected segment's
    // ring.
    if (hasFocus()) {
        // The selected segment carries the focus ring.
        const double r0 = key_.minor ? g.rInner : g.rMid;
        const double r1 = key_.minor ? g.rMid : g.rOuter;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(hi, 2.5));
        p.drawPath(ringPath(r0 + 1.5, r1 - 1.5, key_.i));
    }
}

void CircleOfFifths::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Clicks in the centre or outside the rings neither take focus nor choose. Clicking the
    // already selected segment still emits chosen.
    if (auto k = keyAt(e->position())) {
        setFocus(Qt::MouseFocusReason);
        setKey(*k);
        emit chosen(key_);
    }
}

void CircleOfFifths::mouseMoveEvent(QMouseEvent* e) {
    auto k = keyAt(e->position());
    // The widget repaints only when the hovered segment changes, so moving within one segment
    // costs nothing.
    const bool changed =
        k.has_value() != hover_.has_value() || (k && (k->i != hover_->i || k->minor != hover_->minor));
    if (!changed) return;
    hover_ = k;
    setCursor(k ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void CircleOfFifths::leaveEvent(QEvent*) {
    // Clearing hover here stops a highlight from lingering after the pointer leaves.
    hover_.reset();
    update();
}

void CircleOfFifths::keyPressEvent(QKeyEvent* e) {
    // A held key never chooses (and strums) again and again.
    if (e->isAutoRepeat()) return;
    // The keys edit a copy, so an unchanged result can be detected before anything is emitted.
    ThKey k = key_;
    switch (e->key()) {
    case Qt::Key_Right:
        k.i = mod(k.i + 1, 12);
        break;
    case Qt::Key_Left:
        k.i = mod(k.i - 1, 12);
        break;
    case Qt::Key_Up:
        k.minor = false;
        break;
    case Qt::Key_Down:
        k.minor = true;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit chosen(key_);
        return;
    default:
        // Unhandled keys go to QWidget, so focus navigation and shortcuts keep working.
        QWidget::keyPressEvent(e);
        return;
    }
    // Up on an already major key, or Down on a minor one, changes nothing and emits nothing.
    if (k.i == key_.i && k.minor == key_.minor) return;
    setKey(k);
    emit chosen(key_);
}

bool CircleOfFifths::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        // The tooltip names the segment under the pointer and hides over the centre. Returning
        // true consumes the event.
        auto* he = static_cast<QHelpEvent*>(e);
        if (auto k = keyAt(he->pos()))
            QToolTip::showText(he->globalPos(), segmentName(*k), this);
        else
            QToolTip::hideText();
        return true;
    }
    // Focus changes repaint the widget so the focus ring appears or disappears.
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) update();
    return QWidget::event(e);
}

} // namespace sv::gui
