// Additive spectrum view: bars of √level over a 12-pixel top margin that holds the frame caption.
#include "gui/instruments/spectrum_view.hpp"

#include "core/instruments/add_phys_edit.hpp"
#include "core/util/number.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sv::gui {

// Both callbacks are called again on every paint and edit, so the view follows whatever oscillator
// and frame they return at that moment. A theme change repaints through the parameterless update
// overload.
SpectrumView::SpectrumView(std::function<const Osc&()> source, std::function<int()> frame, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), frame_(std::move(frame)) {
    setMinimumHeight(110);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

// While a drag is in progress the draft wins over the patch, so the bars follow the pointer before
// anything is committed. An oscillator with no frames yields a default-constructed SpecFrame.
SpecFrame SpectrumView::shown() const {
    if (draft_) return *draft_;
    const Osc& o = source_();
    if (o.spec.empty()) return SpecFrame{};
    return o.spec[static_cast<size_t>(clampFrame(o, frame_()))];
}

void SpectrumView::refresh() {
    const Osc& o = source_();
    // Adding one turns the clamped 0-based frame index into the 1-based number that the text
    // shows.
    const int f = clampFrame(o, frame_()) + 1;
    setAccessibleName(
        tx("Additive spectrum, frame {n}: drag up and down across the bars to draw partial levels")
            .replace("{n}", QString::number(f)));
    setToolTip(accessibleName());
    update();
}

void SpectrumView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), tc(Tok::panel2));
    const Osc& o = source_();
    // frames is at least 1, so the caption never reads "/0" for an oscillator without frames.
    const int frames = std::max(1, static_cast<int>(o.spec.size()));
    const int edited = clampFrame(o, frame_());
    const double w = width(), h = height(), span = h - SPECTRUM_TOP, bw = w / NPARTIALS;
    // The bar height grows with the square root of the level. With a height of 110 the span is 98,
    // so level 0.25 gives a top of 110 − 0.5·98 = 61. Negative levels clamp to the baseline.
    const auto barTop = [&](double level) { return h - std::sqrt(std::max(0.0, level)) * span; };
    g.setPen(QPen(tc(Tok::line), 1));
    g.drawLine(QPointF(0, SPECTRUM_TOP), QPointF(w, SPECTRUM_TOP));
    // The next frame (wrapping) behind, as thin bars, shows where a sweep goes.
    if (frames > 1) {
        // The index wraps around: with 4 frames and the last one (index 3) being edited, frame 0
        // is drawn behind.
        const SpecFrame& next = o.spec[static_cast<size_t>((edited + 1) % frames)];
        g.setPen(Qt::NoPen);
        g.setBrush(tc(Tok::muted, 0.55));
        for (int k = 0; k < NPARTIALS; ++k) {
            const double top = barTop(next[static_cast<size_t>(k)]);
            const double cx = (k + 0.5) * bw;
            g.drawRect(QRectF(cx - 0.75, top, 1.5, h - top));
        }
    }
    const SpecFrame levels = shown();
    g.setPen(Qt::NoPen);
    for (int k = 0; k < NPARTIALS; ++k) {
        const double top = barTop(levels[static_cast<size_t>(k)]);
        g.setBrush(k == 0 ? tc(Tok::accent) : tc(Tok::ink, 0.55));
        // Bars of 4 px or less get half-pixel gaps, and std::max below keeps every bar at least 1
        // px wide.
        const double gap = bw > 4 ? 1 : 0.5;
        g.drawRect(QRectF(k * bw + gap, top, std::max(1.0, bw - 2 * gap), h - top));
    }
    if (hasFocus()) {
        // The partial the arrow keys edit.
        g.setPen(QPen(tc(Tok::hi), 1.5));
        g.setBrush(Qt::NoBrush);
        g.drawRect(QRectF(cursor_ * bw + 0.75, SPECTRUM_TOP, bw - 1.5, span - 0.75));
        g.setPen(QPen(tc(Tok::accent), 1));
        g.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    QFont f = font();
    f.setPixelSize(10);
    g.setFont(f);
    g.setPen(tc(Tok::muted));
    const QString caption = tx("frame {i}/{n} \u00b7 bar height = \u221alevel")
                                .replace("{i}", QString::number(edited + 1))
                                .replace("{n}", QString::number(frames));
    g.drawText(QRectF(4, 0, w - 8, SPECTRUM_TOP), Qt::AlignRight | Qt::AlignVCenter, caption);
}

void SpectrumView::paintAt(QPointF p) {
    // Only paints during a drag; a move without a preceding left press has no draft to change.
    if (!draft_) return;
    // last_ is handed back in, so each call knows which partial the previous point painted. The
    // partial it returns also becomes the arrow-key cursor.
    last_ = paintPartial(*draft_, p.x(), p.y(), width(), height(), last_);
    cursor_ = *last_;
    update();
}

void SpectrumView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // The draft starts from the frame on screen. last_ is cleared so the first point is not joined
    // to the end of an earlier drag.
    draft_ = shown();
    last_.reset();
    paintAt(e->position());
}

void SpectrumView::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) paintAt(e->position());
}

void SpectrumView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !draft_) return;
    const SpecFrame drawn = *draft_;
    draft_.reset();
    last_.reset();
    // The draft is reset first so that shown() compares against the patch's frame rather than the
    // draft itself. A drag that changed nothing commits nothing.
    if (drawn != shown()) emit committed(drawn);
    update();
}

void SpectrumView::keyPressEvent(QKeyEvent* e) {
    const double steps = e->key() == Qt::Key_Up         ? 1
                         : e->key() == Qt::Key_Down     ? -1
                         : e->key() == Qt::Key_PageUp   ? 4
                         : e->key() == Qt::Key_PageDown ? -4
                                                        : 0;
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
        cursor_ = std::clamp(cursor_ + (e->key() == Qt::Key_Left ? -1 : 1), 0, NPARTIALS - 1);
        update();
        return;
    }
    if (e->key() == Qt::Key_Home || e->key() == Qt::Key_End) {
        cursor_ = e->key() == Qt::Key_Home ? 0 : NPARTIALS - 1;
        update();
        return;
    }
    // Keys that do not change a level go on to QWidget. Level keys are ignored while a drag draft
    // exists, so a key cannot commit underneath the drawing.
    if (steps == 0 || draft_) {
        QWidget::keyPressEvent(e);
        return;
    }
    // Steps of the bar height, so a key moves the drawing as evenly as the pointer does.
    SpecFrame f = shown();
    // The square root of the level is snapped to the KEY_STEP grid before stepping. For level 0.1,
    // √0.1 ≈ 0.316 and ×32 ≈ 10.1, which rounds to 10, so v = 10/32. Up gives 11/32, stored as
    // (11/32)² ≈ 0.11816, which rounds to 0.1182.
    const double v = std::round(std::sqrt(f[static_cast<size_t>(cursor_)]) / KEY_STEP) * KEY_STEP;
    const double nv = clamp(v + steps * KEY_STEP, 0, 1);
    f[static_cast<size_t>(cursor_)] = roundHalfUp(nv * nv * 10000) / 10000;
    // Unlike a drag, each key press is committed at once as its own edit.
    if (f != shown()) emit committed(f);
    update();
}

} // namespace sv::gui
