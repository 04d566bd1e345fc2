// Painting and dragging of the FM Lab's matrix, XY pad and envelope editor.
#include "gui/instruments/fmlab/fml_views.hpp"

#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/util/number.hpp"
#include "gui/widgets/theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sv::gui {

namespace {

constexpr double HEAD = 22; // px of the operator numbers along the edges

// Blank for 0, one decimal below magnitude 10, and a rounded integer above that: 2.5 gives "2.5",
// -0.4 gives "-0.4" and 12.4 gives "12".
QString cellText(double v) {
    if (v == 0) return {};
    return std::abs(v) < 10 ? QString::number(v, 'f', 1) : QString::number(std::lround(v));
}

} // namespace

// ---- Matrix ----

FmlMatrixView::FmlMatrixView(QWidget* parent) : QWidget(parent) {
    setObjectName("svFmlMatrix");
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FmlMatrixView::setPatch(const Json& fml) {
    // Keeps the matrix rows. An operator counts as a carrier when its output level "l" is above 0,
    // and carriers get accented headers.
    m_ = fml["m"];
    for (size_t k = 0; k < 6; ++k)
        carrier_[k] = fml["ops"][k]["l"].get<double>() > 0;
    update();
}

QRectF FmlMatrixView::cellRect(int i, int j) const {
    // The grid is a square from the smaller side minus the header strip, split six ways. At
    // 300x300 the side is 278 and each cell about 46.3 px, so cell (1, 2) starts at x = 22 + 92.7
    // and y = 22 + 46.3.
    const double side = std::min(width(), height()) - HEAD;
    const double c = side / 6;
    return {HEAD + j * c, HEAD + i * c, c, c};
}

QPoint FmlMatrixView::cellAt(QPointF pos) const {
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            if (cellRect(i, j).contains(pos)) return {j, i};
    return {-1, -1};
}

void FmlMatrixView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = Theme::instance();
    QFont f = font();
    // One point smaller than the widget font, but never below 7.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
    p.setFont(f);
    for (int k = 0; k < 6; ++k) {
        const QRectF col = cellRect(0, k), row = cellRect(k, 0);
        p.setPen(carrier_[static_cast<size_t>(k)] ? t.c(Tok::accent) : t.c(Tok::muted));
        p.drawText(QRectF(col.left(), 0, col.width(), HEAD), Qt::AlignCenter, QString::number(k + 1));
        const QString rowLabel = QString::number(k + 1) +
                                 (carrier_[static_cast<size_t>(k)] ? QStringLiteral("\u25B8") : QString());
        p.drawText(QRectF(0, row.top(), HEAD, row.height()), Qt::AlignCenter, rowLabel);
    }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            const QRectF r = cellRect(i, j).adjusted(1.5, 1.5, -1.5, -1.5);
            // Reads 0 when no matrix has been set, so an empty grid can be painted before
            // setPatch().
            const double v =
                m_.is_array() && m_.size() > size_t(i) ? m_[size_t(i)][size_t(j)].get<double>() : 0;
            // Diagonal cells, where an operator modulates itself, get the panel2 background.
            QColor fill = i == j ? t.c(Tok::panel2) : t.c(Tok::bg);
            if (v != 0) {
                QColor a = v > 0 ? t.c(Tok::accent) : t.c(Tok::warn);
                // Positive values are tinted with the accent colour and negative values with the
                // warn colour. Opacity grows with magnitude as 0.25 + |v|/12, clamped to
                // 0.25..0.95: v = 3 gives 0.5, and |v| of 8.4 or more gives 0.95.
                a.setAlphaF(std::clamp(0.25 + std::abs(v) / 12, 0.25, 0.95));
                fill = a;
            }
            p.setPen(QPen(t.c(Tok::line), 1));
            p.setBrush(fill);
            p.drawRoundedRect(r, 4, 4);
            if (v != 0) {
                p.setPen(t.c(Tok::ink));
                p.drawText(r, Qt::AlignCenter, cellText(v));
            }
        }
}

// A drag starts only on a cell; drag_.x() < 0 means no drag. The start height and the cell's value
// are kept for the relative moves that follow.
void FmlMatrixView::mousePressEvent(QMouseEvent* e) {
    const QPoint c = cellAt(e->position());
    if (c.x() < 0) return;
    drag_ = c;
    lastY_ = e->position().y();
    value_ = m_[size_t(c.y())][size_t(c.x())].get<double>();
}

void FmlMatrixView::mouseMoveEvent(QMouseEvent* e) {
    if (drag_.x() < 0) return;
    const double step = (e->modifiers() & Qt::ShiftModifier) ? 0.01 : 0.06;
    // Dragging upwards raises the value by 0.06 per pixel, or 0.01 with Shift, clamped to ±32. The
    // running value stays unrounded, so slow drags are not lost to the two-decimal rounding that
    // follows. For example, 10 px up from 1.0 gives 1.6.
    value_ = std::clamp(value_ + (lastY_ - e->position().y()) * step, -32.0, 32.0);
    lastY_ = e->position().y();
    const double v = roundHalfUp(value_ * 100) / 100;
    m_[size_t(drag_.y())][size_t(drag_.x())] = v;
    update();
    // Sends done = false while dragging; the release sends the stored value again with done =
    // true.
    emit cellChanged(drag_.y(), drag_.x(), v, false);
}

void FmlMatrixView::mouseReleaseEvent(QMouseEvent*) {
    if (drag_.x() < 0) return;
    const QPoint c = drag_;
    drag_ = {-1, -1};
    emit cellChanged(c.y(), c.x(), m_[size_t(c.y())][size_t(c.x())].get<double>(), true);
}

void FmlMatrixView::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint c = cellAt(e->position());
    // Clears any drag begun by the press that came before the double-click, then sets the cell to
    // 0.
    drag_ = {-1, -1};
    if (c.x() < 0) return;
    m_[size_t(c.y())][size_t(c.x())] = 0;
    update();
    emit cellChanged(c.y(), c.x(), 0, true);
}

// ---- XY pad ----

FmlXYPad::FmlXYPad(QWidget* parent) : QWidget(parent) {
    setObjectName("svFmlXY");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FmlXYPad::setPoint(double u, double v) {
    u_ = std::clamp(u, 0.0, 1.0);
    v_ = std::clamp(v, 0.0, 1.0);
    update();
}

void FmlXYPad::setLabels(const QString& x, const QString& y) {
    x_ = x;
    y_ = y;
    update();
}

void FmlXYPad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = Theme::instance();
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(t.c(Tok::line), 1));
    p.setBrush(t.c(Tok::panel2));
    p.drawRoundedRect(r, 8, 8);
    QColor grid = t.c(Tok::line);
    grid.setAlphaF(0.5);
    p.setPen(QPen(grid, 1, Qt::DotLine));
    for (int k = 1; k < 4; ++k) {
        p.drawLine(QPointF(r.left() + r.width() * k / 4, r.top()),
                   QPointF(r.left() + r.width() * k / 4, r.bottom()));
        p.drawLine(QPointF(r.left(), r.top() + r.height() * k / 4),
                   QPointF(r.right(), r.top() + r.height() * k / 4));
    }
    p.setPen(t.c(Tok::muted));
    // The x label sits at the bottom right. The y label is rotated -90 degrees at the bottom left,
    // so it reads upwards.
    p.drawText(r.adjusted(8, 4, -8, -6), Qt::AlignBottom | Qt::AlignRight, x_ + QStringLiteral(" \u2192"));
    p.save();
    p.translate(r.left() + 14, r.bottom() - 8);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), y_ + QStringLiteral(" \u2192"));
    p.restore();
    // v runs upwards: v = 0 is the bottom edge.
    const QPointF dot(r.left() + u_ * r.width(), r.bottom() - v_ * r.height());
    p.setPen(Qt::NoPen);
    QColor halo = t.c(Tok::accent);
    halo.setAlphaF(0.25);
    p.setBrush(halo);
    p.drawEllipse(dot, 16, 16);
    p.setBrush(t.c(Tok::accent));
    p.drawEllipse(dot, 7, 7);
}

void FmlXYPad::emitAt(QPointF pos) {
    // Pixel position to 0..1, with v flipped so that up is larger. max(1, ...) avoids dividing by
    // a zero size, and points outside the pad clamp to its edges.
    const double u = std::clamp(pos.x() / std::max(1, width()), 0.0, 1.0);
    const double v = std::clamp(1 - pos.y() / std::max(1, height()), 0.0, 1.0);
    setPoint(u, v);
    emit moved(u, v);
}

void FmlXYPad::mousePressEvent(QMouseEvent* e) {
    // pressed() goes out before the first moved(), so listeners see the start of a gesture before
    // any position.
    emit pressed();
    emitAt(e->position());
}

void FmlXYPad::mouseMoveEvent(QMouseEvent* e) {
    // Moves count only while the left button is held.
    if (e->buttons() & Qt::LeftButton) emitAt(e->position());
}

void FmlXYPad::mouseReleaseEvent(QMouseEvent*) {
    emit released();
}

// ---- Envelope editor ----

namespace {
constexpr double PX_PER_ROOT_S = 95;
constexpr double HOLD_PX = 60;
constexpr double TOP = 12, BOTTOM = 18, LEFT = 10;

// Returns def, with each entry replaced by the matching number in o[key]. Short arrays,
// non-numbers or a missing key keep the defaults.
std::array<double, 4> four(const Json& o, const char* key, std::array<double, 4> def) {
    if (o.is_object() && o.contains(key) && o[key].is_array())
        for (size_t i = 0; i < 4 && i < o[key].size(); ++i)
            if (o[key][i].is_number()) def[i] = o[key][i].get<double>();
    return def;
}

// An operator uses the four-stage envelope exactly when it has an "eg" object; otherwise its
// a/d/s/rl fields apply.
bool dxOf(const Json& op) {
    return op.contains("eg") && op["eg"].is_object();
}
} // namespace

FmlEnvView::FmlEnvView(QWidget* parent) : QWidget(parent) {
    setObjectName("svFmlEnv");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(170);
}

void FmlEnvView::setPatch(const Json& fml, int selection) {
    fml_ = fml;
    // 0..5 select an operator and 6 the pitch envelope; anything else is pulled into that range.
    sel_ = std::clamp(selection, 0, 6);
    update();
}

// Simple: start, attack, decay (sustain), hold end, release end. DX: the same five places with
// levels L4 (start), L1, L2, L3 and L4. Seconds are segment durations laid end to end.
std::vector<FmlEnvView::Pt> FmlEnvView::shape(const Json& op) const {
    std::vector<Pt> pts;
    if (dxOf(op)) {
        const auto L = four(op["eg"], "L", {0, 0, 0, -96});
        const auto T = four(op["eg"], "T", {0.01, 0.3, 0.3, 0.3});
        double from = -96, t = 0;
        pts.push_back({0, 0});
        for (size_t j = 0; j < 3; ++j) {
            // Each segment's time is T scaled by the level distance in dB over 96, with at least 1
            // dB. With T = 0.3, a rise from -96 to 0 takes 0.3 s and a fall from 0 to -48 takes
            // 0.15 s. A level L maps to height 1 + L/96.
            t += T[j] * std::max(1.0, std::abs(L[j] - from)) / 96;
            pts.push_back({t, 1 + L[j] / 96});
            from = L[j];
        }
        // t = -1 marks the hold end: points() places it a fixed HOLD_PX after the point before it,
        // not by time.
        pts.push_back({-1, 1 + L[2] / 96}); // hold end: placed by x
        // The release point's t is the release duration alone, not a running total.
        pts.push_back({T[3] * std::max(1.0, std::abs(L[3] - L[2])) / 96, 1 + L[3] / 96});
        return pts;
    }
    const double a = op["a"].get<double>(), d = op["d"].get<double>(), s = op["s"].get<double>(),
                 rl = op["rl"].get<double>();
    // The attack and decay times add up from the start, while rl is the release duration alone, as
    // in the DX case.
    return {{0, 0}, {a, 1}, {a + d, s}, {-1, s}, {rl, 0}};
}

std::vector<FmlEnvView::Pt> FmlEnvView::pitchShape() const {
    const Json& e = fml_["peg"];
    const auto L = four(e, "L", {0, 0, 0, 0});
    const auto T = four(e, "T", {0.05, 0.2, 0.2, 0.3});
    // Semitones from -48 to +48 map to 0..1, so 0 st sits at mid-height. The shape starts and ends
    // at L4.
    auto y = [](double st) { return (st + 48) / 96; };
    return {{0, y(L[3])},  {T[0], y(L[0])}, {T[0] + T[1], y(L[1])}, {T[0] + T[1] + T[2], y(L[2])},
            {-1, y(L[2])}, {T[3], y(L[3])}};
}

QPointF FmlEnvView::toPx(const Pt& p) const {
    const double h = height() - TOP - BOTTOM;
    return {LEFT + PX_PER_ROOT_S * std::sqrt(std::max(0.0, p.t)), TOP + (1 - p.y) * h};
}

// Pixel positions: attack and decay points by cumulative root time of their segments, the hold
// end 60 px after, and the release end one segment further.
std::vector<QPointF> FmlEnvView::points() const {
    if (!fml_.is_object()) return {};
    // Middle points carry cumulative seconds, so each one advances x by the root of its own
    // segment (t - prevT), not the root of the total. With a = 0.04 and d = 0.25: the attack is at
    // 10 + 95*0.2 = 29, the decay at 29 + 95*sqrt(0.21) ≈ 72.5, the hold end at 132.5, and a
    // release of rl = 0.16 at about 170.5.
    std::vector<Pt> s = sel_ == 6 ? pitchShape() : shape(fml_["ops"][size_t(sel_)]);
    std::vector<QPointF> out;
    const double h = height() - TOP - BOTTOM;
    double x = LEFT, prevT = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 0) {
            x = LEFT;
        } else if (s[i].t < 0) {
            x += HOLD_PX;
        } else if (i + 1 == s.size()) {
            x += PX_PER_ROOT_S * std::sqrt(std::max(0.0, s[i].t));
        } else {
            x += PX_PER_ROOT_S * std::sqrt(std::max(0.0, s[i].t - prevT));
            prevT = s[i].t;
        }
        out.push_back({x, TOP + (1 - s[i].y) * h});
    }
    return out;
}

void FmlEnvView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = Theme::instance();
    p.setPen(QPen(t.c(Tok::line), 1));
    p.setBrush(t.c(Tok::panel2));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // With no patch, only the frame is drawn.
    if (!fml_.is_object()) return;
    // The other operators, faintly, when they are heard or modulate something.
    const int keep = sel_;
    // points() reads sel_, so painting switches sel_ to each other operator in turn through
    // const_cast and puts it back before drawing the selected curve. Any return added inside the
    // loop must restore sel_ first.
    auto* self = const_cast<FmlEnvView*>(this);
    if (sel_ < 6)
        for (int k = 0; k < 6; ++k) {
            if (k == keep) continue;
            // An operator is drawn faintly when it is heard (l > 0) or when another operator's row
            // has a non-zero entry in its column.
            bool matters = fml_["ops"][size_t(k)]["l"].get<double>() > 0;
            for (size_t i = 0; i < 6; ++i)
                matters = matters || (i != size_t(k) && fml_["m"][i][size_t(k)].get<double>() != 0);
            if (!matters) continue;
            self->sel_ = k;
            const auto pts = points();
            QColor c = t.c(Tok::muted);
            c.setAlphaF(0.35);
            p.setPen(QPen(c, 1));
            for (size_t i = 1; i < pts.size(); ++i)
                p.drawLine(pts[i - 1], pts[i]);
        }
    self->sel_ = keep;
    const auto pts = points();
    p.setPen(QPen(t.c(Tok::accent), 2));
    for (size_t i = 1; i < pts.size(); ++i)
        p.drawLine(pts[i - 1], pts[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(t.c(Tok::accent));
    // The start point gets no handle except on the pitch envelope, where its level can be dragged.
    for (size_t i = 1; i < pts.size(); ++i)
        p.drawEllipse(pts[i], 5, 5);
    if (sel_ == 6) {
        p.setBrush(t.c(Tok::accent));
        p.drawEllipse(pts[0], 5, 5);
    }
}

void FmlEnvView::mousePressEvent(QMouseEvent* e) {
    const auto pts = points();
    drag_ = -1;
    // Picks the nearest handle within 14 px; when none is that close, drag_ stays -1 and moves do
    // nothing.
    double best = 14;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i == 0 && sel_ != 6) continue;
        // In a simple envelope the hold end takes its level from the decay point's sustain, so it
        // is not draggable. In a DX envelope it is draggable and sets L3.
        if (sel_ < 6 && !dxOf(fml_["ops"][size_t(sel_)]) && i == 3) continue; // the hold end follows
        const double d = std::hypot(pts[i].x() - e->position().x(), pts[i].y() - e->position().y());
        if (d < best) {
            best = d;
            drag_ = int(i);
        }
    }
}

double FmlEnvView::yLevel(double y01, bool dx) const {
    y01 = std::clamp(y01, 0.0, 1.0);
    // DX levels map 0..1 to -96..0 dB; simple levels stay 0..1.
    return dx ? -96 * (1 - y01) : y01;
}

void FmlEnvView::dragTo(QPointF pos) {
    const auto pts = points();
    if (drag_ < 0 || drag_ >= int(pts.size())) return;
    const double h = height() - TOP - BOTTOM;
    const double y01 = std::clamp(1 - (pos.y() - TOP) / h, 0.0, 1.0);
    const double prevX = drag_ == 0 ? LEFT : pts[size_t(drag_ - 1)].x();
    // This undoes the root-time scale, measuring from the previous drawn point: 95 px gives 1 s
    // and 47.5 px gives 0.25 s. A pointer left of that point gives 0 before the per-field minimums
    // apply.
    const double secs = std::pow(std::max(0.0, pos.x() - prevX) / PX_PER_ROOT_S, 2);
    Json p = fml_;
    if (sel_ == 6) {
        Json& e = p["peg"];
        e["on"] = true;
        const double st = fmlRound(-48 + 96 * y01, 3);
        const size_t i = size_t(drag_);
        // Pitch handles: 0 and 5 both set L4, because the shape starts and ends there. Handles 1
        // to 3 set L1..L3 with T1..T3, handle 4 sets only L3, and handle 5 also sets the release
        // time T4.
        if (i == 0 || i == 5) e["L"][3] = st;
        if (i >= 1 && i <= 3) {
            e["L"][i - 1] = st;
            e["T"][i - 1] = std::clamp(secs, 0.001, 30.0);
        }
        if (i == 4) e["L"][2] = st;
        if (i == 5) e["T"][3] = std::clamp(secs, 0.001, 30.0);
    } else {
        Json& op = p["ops"][size_t(sel_)];
        if (dxOf(op)) {
            Json& eg = op["eg"];
            const auto L = four(eg, "L", {0, 0, 0, -96});
            const size_t i = size_t(drag_);
            const double db = fmlRound(yLevel(y01, true), 2);
            // DX handles 1 to 3 set L1..L3, handle 4 sets only L3, and handle 5 sets L4. The time
            // inverts the level scaling in shape(): 0.15 s dragged over a 48 dB fall stores T =
            // 0.3.
            const size_t li = i == 5 ? 3 : std::min<size_t>(i, 4) - 1;
            if (i == 4) {
                eg["L"][2] = db;
            } else {
                // The level the segment starts from: -96 for the first, L3 for the release, and
                // the previous level otherwise.
                const double from = li == 0 ? -96 : (li == 3 ? L[2] : L[li - 1]);
                eg["L"][li] = db;
                eg["T"][li] =
                    fmlRound(std::clamp(secs * 96 / std::max(1.0, std::abs(db - from)), 0.0005, 120.0), 4);
            }
        } else {
            // Simple handles: 1 sets the attack, 2 sets the decay time and the sustain level from
            // its height, and 4 sets the release.
            if (drag_ == 1) op["a"] = fmlRound(std::clamp(secs, 0.0005, 10.0), 4);
            if (drag_ == 2) {
                op["d"] = fmlRound(std::clamp(secs, 0.001, 20.0), 4);
                op["s"] = fmlRound(y01, 3);
            }
            if (drag_ == 4) op["rl"] = fmlRound(std::clamp(secs, 0.001, 20.0), 4);
        }
    }
    // The edited copy is normalised before it replaces the shown patch. It is sent whole with done
    // = false on each move.
    fml_ = fmxNorm(p);
    update();
    emit edited(fml_, false);
}

void FmlEnvView::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ >= 0) dragTo(e->position());
}

void FmlEnvView::mouseReleaseEvent(QMouseEvent*) {
    if (drag_ < 0) return;
    drag_ = -1;
    // The done = true edit goes out once per drag, and only when a handle was held.
    emit edited(fml_, true);
}

} // namespace sv::gui
