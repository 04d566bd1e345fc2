// Automation lane canvas.
#include "gui/compose/sequencer/seq_lane.hpp"

#include "core/compose/sequencer/seq_auto.hpp"
#include "gui/compose/sequencer/seq_session.hpp"
#include "gui/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sv::gui {

// The canvas stretches only sideways; its height is pinned at 120 px, which matches the height in
// sizeHint.
SeqLaneCanvas::SeqLaneCanvas(SeqSession& s, QWidget* parent) : QWidget(parent), s_(s) {
    setObjectName("svSeqLane");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(120);
}

// Maps x over the full width onto the current pattern's steps, and y between TOP and height −
// BOTTOM onto 1 at the top down to 0 at the bottom. Example: width 600, len 16, x 300 gives
// floor(300 / 600 × 16) = step 8; the clamp keeps the right edge at step 15.
std::pair<int, double> SeqLaneCanvas::at(QPoint p) const {
    const SqTrack& t = s_.doc().tracks[size_t(ti_)];
    const int n = t.pats[size_t(t.pat)].len;
    const int step =
        std::clamp(static_cast<int>(std::floor(double(p.x()) / std::max(1, width()) * n)), 0, n - 1);
    // max(1, …) keeps the division defined when the widget is no taller than TOP + BOTTOM.
    const double h = std::max(1, height() - TOP - BOTTOM);
    const double v = std::clamp(1 - (p.y() - TOP) / h, 0.0, 1.0);
    return {step, v};
}

void SeqLaneCanvas::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), tc(Tok::panel2));
    const SqTrack& t = s_.doc().tracks[size_t(ti_)];
    const SqPattern& p = t.pats[size_t(t.pat)];
    // n is at least 1, so the column width cw never divides by zero.
    const int n = std::max(1, p.len);
    const double cw = double(width()) / n;
    const double h = height() - TOP - BOTTOM;
    const auto y = [&](double v) { return TOP + (1 - v) * h; };
    // head is −1 while stopped, so no column gets the playing highlight.
    const int head = s_.playing() ? s_.playhead(ti_) : -1;
    for (int i = 0; i < n; ++i) {
        const QRectF col(i * cw, TOP, cw, h);
        if (i == head) g.fillRect(col, tc(Tok::line));
        // Every fourth step line is drawn thicker than the rest.
        g.setPen(QPen(tc(Tok::line), i % 4 == 0 ? 1.5 : 0.5));
        g.drawLine(QPointF(i * cw, TOP), QPointF(i * cw, TOP + h));
    }
    // The dashed line shows the knob setting, normalised to 0..1. It only appears when key_ names
    // a parameter of this track.
    const auto param = sqAutoParam(t, key_);
    if (param) {
        QPen dash(tc(Tok::muted), 1, Qt::DashLine);
        g.setPen(dash);
        const double k = y(std::clamp(sqNorm(*param, sqKnob(t, *param)), 0.0, 1.0));
        g.drawLine(QPointF(0, k), QPointF(width(), k));
    }
    auto it = p.autos.find(key_);
    if (it != p.autos.end()) {
        QPainterPath path;
        for (int i = 0; i < n; ++i) {
            // sqLaneAt can give a value for a step that stores none. `set` tells stored steps
            // (alpha 0.85) from the rest (alpha 0.3).
            const auto v = sqLaneAt(it->second, i);
            if (!v) continue;
            const bool set = size_t(i) < it->second.v.size() && it->second.v[size_t(i)].has_value();
            QColor c = tc(Tok::accent);
            c.setAlphaF(set ? 0.85 : 0.3);
            // Each bar runs from the value down to the bottom of the drawing area.
            g.fillRect(QRectF(i * cw + 1, y(*v), std::max(1.0, cw - 2), TOP + h - y(*v)), c);
            const QPointF pt(i * cw + cw / 2, y(*v));
            if (path.elementCount() == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        // The path through the step centres is built for every lane but drawn only for smooth
        // ones.
        if (it->second.smooth) {
            g.setPen(QPen(tc(Tok::ink), 1.5));
            g.drawPath(path);
        }
    }
    g.setPen(tc(Tok::muted));
    QFont f = font();
    f.setPointSizeF(std::max(6.5, f.pointSizeF() - 2));
    g.setFont(f);
    // Labels are placed every 4 steps, or every 8 above 32 steps. For example, 64 steps are
    // labelled 1, 9, 17, and so on.
    const int every = n > 32 ? 8 : 4;
    for (int i = 0; i < n; i += every)
        g.drawText(QRectF(i * cw + 2, height() - BOTTOM, 40, BOTTOM), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(i + 1));
}

void SeqLaneCanvas::mousePressEvent(QMouseEvent* e) {
    // Erasing is chosen once per press: by the erase flag, the right button or Alt. It then holds
    // for the whole drag.
    erasing_ = erase || e->button() == Qt::RightButton || (e->modifiers() & Qt::AltModifier);
    const auto [step, v] = at(e->pos());
    SqTrack& t = s_.doc().tracks[size_t(ti_)];
    // A press paints a single point, because the segment's start and end are the same step and
    // value.
    sqDrawLane(t.pats[size_t(t.pat)], key_, step, v, step, v, erasing_);
    last_ = std::make_pair(step, v);
    update();
    emit drawn();
}

void SeqLaneCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (!last_) return;
    const auto [step, v] = at(e->pos());
    SqTrack& t = s_.doc().tracks[size_t(ti_)];
    // The previous point is passed as the segment start, so each move draws from where the last
    // one ended.
    sqDrawLane(t.pats[size_t(t.pat)], key_, last_->first, last_->second, step, v, erasing_);
    last_ = std::make_pair(step, v);
    update();
    emit drawn();
}

void SeqLaneCanvas::mouseReleaseEvent(QMouseEvent*) {
    // last_ is only set by a press on this canvas, so a release without one emits nothing.
    if (!last_) return;
    last_.reset();
    emit released();
}

} // namespace sv::gui
