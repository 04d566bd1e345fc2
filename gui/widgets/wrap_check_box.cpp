// A check box whose text wraps onto further lines instead of widening its page.
#include "gui/widgets/wrap_check_box.hpp"

#include "gui/widgets/theme.hpp"

#include <QPainter>

namespace sv::gui {

namespace {
constexpr int MIN_TEXT_WIDTH = 120; // below this a long text would wrap word by word
constexpr int FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr int BOX = 14; // the indicator's side
constexpr int GAP = 8;  // between the indicator and the text
} // namespace

WrapCheckBox::WrapCheckBox(QWidget* parent) : QCheckBox(parent) {
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

int WrapCheckBox::lineHeight() const {
    return std::max(BOX + 4, fontMetrics().height() + 4);
}

QRect WrapCheckBox::textRect(int width) const {
    const int x = BOX + GAP;
    return {x, 0, std::max(1, width - x), QWIDGETSIZE_MAX};
}

QSize WrapCheckBox::sizeHint() const {
    const int w = BOX + GAP + fontMetrics().horizontalAdvance(text()) + 2;
    return {w, heightForWidth(w)};
}

QSize WrapCheckBox::minimumSizeHint() const {
    // The height follows the width given (heightForWidth), so the minimum is one line.
    return {BOX + GAP + std::min(MIN_TEXT_WIDTH, fontMetrics().horizontalAdvance(text()) + 2), lineHeight()};
}

int WrapCheckBox::heightForWidth(int width) const {
    const QRect r = fontMetrics().boundingRect(textRect(width), FLAGS, text());
    return std::max(lineHeight(), r.height() + 4);
}

// Drawn here rather than by the style: style sheets leave an unchecked box invisible on some themes.
void WrapCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, (lineHeight() - BOX) / 2.0 + 0.5, BOX - 1, BOX - 1);
    const bool on = isChecked();
    const QColor accent = tc(Tok::accent);
    p.setPen(QPen(on ? accent : tc(Tok::muted), 1));
    p.setBrush(on ? accent : tc(Tok::panel));
    if (!isEnabled()) p.setOpacity(0.5);
    p.drawRoundedRect(box, 3, 3);
    if (on) {
        QPen tick(tc(Tok::bg), 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        const QPointF o = box.topLeft();
        p.drawPolyline(QPolygonF{{o + QPointF(3, 7), o + QPointF(5.5, 9.5), o + QPointF(10, 4)}});
    }
    if (hasFocus()) {
        p.setPen(QPen(accent, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 4, 4);
    }
    p.setPen(palette().color(QPalette::WindowText));
    const int lead = std::max(0, (lineHeight() - fontMetrics().height()) / 2);
    p.drawText(textRect(width()).adjusted(0, lead, 0, 0), FLAGS, text());
}

} // namespace sv::gui
