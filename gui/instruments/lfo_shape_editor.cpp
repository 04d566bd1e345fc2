// Drawn LFO editor: a polyline with a dot per point over a centre line.
#include "gui/instruments/lfo_shape_editor.hpp"

#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace sv::gui {

// Repaints whenever the theme changes, since every colour comes from theme tokens.
LfoShapeEditor::LfoShapeEditor(int lfo, const LfoShape& shape, QWidget* parent) : QWidget(parent), shape_(shape) {
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
    setAccessibleName(tx("LFO {n} shape: drag to draw").replace("{n}", QString::number(lfo)));
    setToolTip(accessibleName());
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void LfoShapeEditor::setShape(const LfoShape& s) {
    shape_ = s;
    update();
}

void LfoShapeEditor::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), tc(Tok::panel2));
    // A value v is drawn at y = mid - v*half*0.9; with height 84, v = 1 lands at 42 - 37.8 = 4.2.
    const double w = width(), mid = height() / 2.0, half = height() / 2.0;
    g.setPen(QPen(tc(Tok::line), 1));
    g.drawLine(QPointF(0, mid), QPointF(w, mid));
    // Points are spaced evenly, the first at x = 0 and the last at the right edge.
    const auto pt = [&](int i) {
        return QPointF(i / double(LFO_SHAPE_POINTS - 1) * w, mid - shape_[static_cast<size_t>(i)] * half * 0.9);
    };
    QPainterPath path(pt(0));
    for (int i = 1; i < LFO_SHAPE_POINTS; ++i) path.lineTo(pt(i));
    g.setPen(QPen(tc(Tok::accent), 2));
    g.drawPath(path);
    g.setPen(Qt::NoPen);
    g.setBrush(tc(Tok::accent));
    for (int i = 0; i < LFO_SHAPE_POINTS; ++i) g.drawEllipse(pt(i), 2.5, 2.5);
}

// paintShape gets the point painted last and returns the new one, which is kept for the next move.
void LfoShapeEditor::paintAt(QPointF p) {
    last_ = paintShape(shape_, p.x(), p.y(), width(), height(), last_);
    update();
}

// Clearing last_ keeps a new drag from continuing from the previous one.
void LfoShapeEditor::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    last_.reset();
    paintAt(e->position());
}

void LfoShapeEditor::mouseMoveEvent(QMouseEvent* e) {
    // Only a drag begun by a left press paints; last_ is set only after such a press.
    if (last_ && (e->buttons() & Qt::LeftButton)) paintAt(e->position());
}

void LfoShapeEditor::mouseReleaseEvent(QMouseEvent* e) {
    // Emits once per drag, on release, so the patch receives one edit.
    if (e->button() != Qt::LeftButton || !last_) return;
    last_.reset();
    emit committed(shape_);
}

} // namespace sv::gui
