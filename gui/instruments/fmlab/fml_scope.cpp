// The Lab's waveform and spectrum view.
#include "gui/instruments/fmlab/fml_scope.hpp"

#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/context.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace sv::gui {

// The 33 ms timer runs only between showEvent and hideEvent. rate_ starts from the argument and is
// replaced by the analyser context's rate whenever pull() finds one.
FmlScope::FmlScope(std::function<AnalyserNode*()> source, double sampleRate, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), rate_(sampleRate), timer_(new QTimer(this)) {
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, &FmlScope::pull);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(160);
}

// Returns the first upward zero crossing in the first half of the buffer, so at least half the
// samples remain after it; 0 when there is none. For {-0.2, 0.1, ...} the result is 1.
int FmlScope::triggerAt(const std::vector<float>& x) {
    const size_t half = x.size() / 2;
    for (size_t i = 1; i < half; ++i)
        if (x[i - 1] <= 0 && x[i] > 0) return static_cast<int>(i);
    return 0;
}

double FmlScope::specX(double hz) {
    // The negated test also catches NaN. The result is a log position: SPEC_LO maps to 0, SPEC_HI
    // to 1, and their geometric mean to 0.5.
    if (!(hz > SPEC_LO)) return 0;
    return std::clamp(std::log(hz / SPEC_LO) / std::log(SPEC_HI / SPEC_LO), 0.0, 1.0);
}

void FmlScope::pull() {
    AnalyserNode* a = source_ ? source_() : nullptr;
    if (!a) {
        // With no analyser the buffers are cleared, and a repaint happens only if they held data,
        // so an idle scope does not repaint every tick.
        if (!wave_.empty() || !db_.empty()) {
            wave_.clear();
            db_.clear();
            update();
        }
        return;
    }
    if (a->context()) rate_ = a->context()->sampleRate();
    std::vector<float> t(static_cast<size_t>(a->fftSize()));
    a->getFloatTimeDomainData(t);
    const int at = triggerAt(t);
    // at is below half the size, so n is positive for any buffer of 2 samples or more; it keeps at
    // most WAVE_SAMPLES samples from the trigger on.
    const int n = std::min<int>(WAVE_SAMPLES, static_cast<int>(t.size()) - at);
    wave_.assign(t.begin() + at, t.begin() + at + std::max(0, n));
    db_.resize(static_cast<size_t>(a->frequencyBinCount()));
    a->getFloatFrequencyData(db_);
    update();
}

void FmlScope::showEvent(QShowEvent* e) {
    timer_->start();
    QWidget::showEvent(e);
}

void FmlScope::hideEvent(QHideEvent* e) {
    timer_->stop();
    QWidget::hideEvent(e);
}

void FmlScope::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& th = Theme::instance();
    const QRectF all = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double gap = 8;
    // The waveform takes the left half and the spectrum the right, with an 8 px gap between them.
    const QRectF wr(all.left(), all.top(), (all.width() - gap) / 2, all.height());
    const QRectF sr(wr.right() + gap, all.top(), wr.width(), all.height());
    QColor grid = th.c(Tok::line);
    grid.setAlphaF(0.55);
    for (const QRectF& r : {wr, sr}) {
        p.setPen(QPen(th.c(Tok::line), 1));
        p.setBrush(th.c(Tok::panel2));
        p.drawRoundedRect(r, 8, 8);
    }
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    p.setFont(small);

    // Waveform: the zero line and one stretch of samples from the trigger.
    p.setPen(QPen(grid, 1, Qt::DotLine));
    p.drawLine(QPointF(wr.left() + 6, wr.center().y()), QPointF(wr.right() - 6, wr.center().y()));
    if (wave_.size() > 1) {
        QPainterPath path;
        const double h = wr.height() / 2 - 8;
        for (size_t i = 0; i < wave_.size(); ++i) {
            // x is scaled by WAVE_SAMPLES - 1 rather than wave_.size(), so a shorter stretch keeps
            // the same time scale and covers only part of the width.
            const double x = wr.left() + 6 + (wr.width() - 12) * i / double(WAVE_SAMPLES - 1);
            // Samples are clamped to ±1; h leaves an 8 px margin at top and bottom.
            const double y = wr.center().y() - std::clamp<double>(wave_[i], -1, 1) * h;
            if (i == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        p.setPen(QPen(th.c(Tok::accent), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(th.c(Tok::muted));
    p.drawText(wr.adjusted(8, 4, -8, -4), Qt::AlignTop | Qt::AlignLeft, tx("waveform"));

    // Spectrum: octave lines at 100 Hz, 1 kHz and 10 kHz, bins as one line.
    const QRectF plot = sr.adjusted(6, 6, -6, -16);
    p.setPen(QPen(grid, 1, Qt::DotLine));
    for (double f : {100.0, 1000.0, 10000.0}) {
        const double x = plot.left() + plot.width() * specX(f);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    p.setPen(th.c(Tok::muted));
    for (auto [f, text] : {std::pair{100.0, "100"}, std::pair{1000.0, "1k"}, std::pair{10000.0, "10k"}})
        p.drawText(QPointF(plot.left() + plot.width() * specX(f) + 3, sr.bottom() - 4),
                   QString::fromLatin1(text));
    if (db_.size() > 1 && rate_ > 0) {
        QPainterPath path;
        bool started = false;
        // Each bin spans rate / (2 × bins); at 48000 Hz with 1024 bins that is 23.4375 Hz. Bin 0
        // is skipped.
        const double binHz = rate_ / (2.0 * static_cast<double>(db_.size()));
        for (size_t k = 1; k < db_.size(); ++k) {
            const double hz = k * binHz;
            if (hz < SPEC_LO || hz > SPEC_HI) continue;
            // Non-finite values such as -inf from silence are drawn at the DB_LO floor.
            const double d = std::isfinite(db_[k]) ? std::clamp<double>(db_[k], DB_LO, DB_HI) : DB_LO;
            const double x = plot.left() + plot.width() * specX(hz);
            // DB_HI sits at the top of the plot and DB_LO at its bottom.
            const double y = plot.top() + plot.height() * (DB_HI - d) / (DB_HI - DB_LO);
            if (!started)
                path.moveTo(x, y), started = true;
            else
                path.lineTo(x, y);
        }
        p.setPen(QPen(th.c(Tok::hi), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(th.c(Tok::muted));
    p.drawText(sr.adjusted(8, 4, -8, -4), Qt::AlignTop | Qt::AlignLeft, tx("spectrum"));
}

} // namespace sv::gui
