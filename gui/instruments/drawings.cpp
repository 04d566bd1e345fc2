// Painted views of the envelopes and the filter response, in the theme's colours.
#include "gui/instruments/drawings.hpp"

#include "core/instruments/filter_response.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sv::gui {

namespace {
// Sustain is drawn for 0.3 s or 0.3 × (A + D + R), whichever is longer: A 0.1, D 0.2, R 0.4 gives
// max(0.3, 0.21) = 0.3 s.
double sustainHold(const Env& e) { return std::max(0.3, 0.3 * (e.a + e.d + e.r)); }
// Time constant of a curved segment; the added 1 ms keeps a zero-length segment from dividing by
// zero.
double tau(double seg) { return seg / 4 + 0.001; }
} // namespace

double envDrawLength(const Env& e) { return e.a + e.d + sustainHold(e) + e.r; }

// Walks the segments in order, subtracting each one's length from t. Example A 0.1, D 0.2, S 0.5,
// R 0.4: tau(D) = 0.051, so decay ends at 0.5 + 0.5·e^(−3.92) ≈ 0.51 and holds there for 0.3 s.
// Release falls from that level, and t is capped at R, so the line stays flat after the drawing's
// length.
double envDrawLevel(const Env& e, double t) {
    // With zero attack no t ≥ 0 lands here; decay then starts at t = 0, where its curve is already
    // at 1.
    if (t < e.a) return e.a > 0 ? t / e.a : 1;
    t -= e.a;
    if (t < e.d) return e.s + (1 - e.s) * std::exp(-t / tau(e.d));
    const double atDecayEnd = e.s + (1 - e.s) * std::exp(-e.d / tau(e.d));
    t -= e.d;
    const double hold = sustainHold(e);
    if (t < hold) return atDecayEnd;
    t -= hold;
    return atDecayEnd * std::exp(-std::min(t, e.r) / tau(e.r));
}

EnvView::EnvView(std::function<const Env&()> env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Repaints when the theme changes so the colours follow it.
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void EnvView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // The inner rectangle leaves 14 px at the bottom for the A D S R letters.
    const QRectF r = QRectF(rect()).adjusted(2, 6, -2, -14);
    g.fillRect(rect(), tc(Tok::panel2));
    const Env& e = env_();
    const double total = envDrawLength(e);
    const auto x = [&](double t) { return r.left() + r.width() * t / total; };
    const auto y = [&](double lv) { return r.bottom() - r.height() * lv; };
    QPainterPath path(QPointF(x(0), y(0)));
    // At least 40 samples, or one per pixel of width on wider views.
    const int n = std::max(40, static_cast<int>(r.width()));
    for (int i = 1; i <= n; ++i) {
        const double t = total * i / n;
        path.lineTo(x(t), y(envDrawLevel(e, t)));
    }
    QPainterPath fill = path;
    fill.lineTo(x(total), r.bottom());
    fill.closeSubpath();
    QColor soft = tc(Tok::accent);
    soft.setAlphaF(0.18);
    g.fillPath(fill, soft);
    g.setPen(QPen(tc(Tok::accent), 2));
    g.drawPath(path);
    // Segment marks.
    g.setPen(tc(Tok::muted));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    g.setFont(f);
    // Five boundaries bound four segments; each letter is centred between its two boundaries.
    const double marks[] = {0, e.a, e.a + e.d, e.a + e.d + sustainHold(e), total};
    const char* names[] = {"A", "D", "S", "R"};
    for (int i = 0; i < 4; ++i) {
        const double mid = (x(marks[i]) + x(marks[i + 1])) / 2;
        g.drawText(QRectF(mid - 10, r.bottom() + 1, 20, 12), Qt::AlignCenter, tx(names[i]));
    }
}

FilterCurveView::FilterCurveView(std::function<const Filter&()> filter,
                                 QWidget* parent)
    : QWidget(parent), filter_(std::move(filter)) {
    setMinimumHeight(84);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void FilterCurveView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), tc(Tok::panel2));
    const QRectF r = QRectF(rect()).adjusted(2, 4, -2, -12);
    const auto y = [&](double db) {
        // Clamps dB into the plot range and maps CURVE_TOP_DB to the top edge and CURVE_BOTTOM_DB
        // to the bottom edge.
        const double t = (CURVE_TOP_DB - std::clamp(db, CURVE_BOTTOM_DB, CURVE_TOP_DB)) / (CURVE_TOP_DB - CURVE_BOTTOM_DB);
        return r.top() + r.height() * t;
    };
    const auto xOf = [&](double hz) {
        // Frequency on a log axis from CURVE_LOW_HZ at the left edge to CURVE_HIGH_HZ at the right
        // edge.
        return r.left() + r.width() * std::log(hz / CURVE_LOW_HZ) / std::log(CURVE_HIGH_HZ / CURVE_LOW_HZ);
    };
    g.setPen(QPen(tc(Tok::line), 1, Qt::DashLine));
    // Dashed line at 0 dB.
    g.drawLine(QPointF(r.left(), y(0)), QPointF(r.right(), y(0)));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    g.setFont(f);
    const std::pair<double, const char*> labels[] = {{100, "100"}, {1000, "1k"}, {10000, "10k"}};
    for (const auto& [hz, text] : labels) {
        g.setPen(QPen(tc(Tok::line), 1, Qt::DotLine));
        g.drawLine(QPointF(xOf(hz), r.top()), QPointF(xOf(hz), r.bottom()));
        g.setPen(tc(Tok::muted));
        g.drawText(QRectF(xOf(hz) - 16, r.bottom() + 1, 32, 11), Qt::AlignCenter, QString::fromLatin1(text));
    }
    const int n = curvePoints(width());
    const auto db = filterResponseDb(filter_(), n, true);
    QPainterPath path;
    for (int i = 0; i < n; ++i) {
        // The i-th response value is placed at an even step across the plot width, first at the
        // left edge and last at the right.
        const QPointF p(r.left() + r.width() * i / (n - 1), y(db[static_cast<size_t>(i)]));
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    QPainterPath fill = path;
    fill.lineTo(r.right(), r.bottom());
    fill.lineTo(r.left(), r.bottom());
    fill.closeSubpath();
    QColor soft = tc(Tok::hi);
    soft.setAlphaF(0.15);
    g.fillPath(fill, soft);
    g.setPen(QPen(tc(Tok::hi), 2));
    g.drawPath(path);
}

} // namespace sv::gui
