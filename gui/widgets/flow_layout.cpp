// A layout that places its items in rows and wraps them when the width runs out.
#include "gui/widgets/flow_layout.hpp"

#include <QWidget>

namespace sv::gui {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace_(hSpacing), vSpace_(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int i) {
    return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr;
}

QSize FlowLayout::minimumSize() const {
    QSize s;
    for (auto* item : items_)
        if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int w = 0, h = 0;
    for (auto* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        w += s.width() + (w ? hSpace_ : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    arrange(r, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // Rows first, then place each row (right alignment needs the row's width).
    struct Row {
        QList<QLayoutItem*> items;
        int width = 0, height = 0;
    };
    QList<Row> rows(1);
    for (auto* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        Row& row = rows.last();
        const int next = row.width + (row.items.isEmpty() ? 0 : hSpace_) + s.width();
        if (!row.items.isEmpty() && next > area.width()) {
            rows.append(Row{});
            rows.last().items.append(item);
            rows.last().width = s.width();
            rows.last().height = s.height();
            continue;
        }
        row.items.append(item);
        row.width = next;
        row.height = std::max(row.height, s.height());
    }
    int y = area.y();
    for (const Row& row : rows) {
        if (row.items.isEmpty()) continue;
        int x = right_ ? area.right() + 1 - row.width : area.x();
        for (auto* item : row.items) {
            const QSize s = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
            if (apply) item->setGeometry(QRect(QPoint(x, y + (row.height - s.height()) / 2), s));
            x += s.width() + hSpace_;
        }
        y += row.height + vSpace_;
    }
    return y - vSpace_ - area.y() + m.top() + m.bottom();
}

} // namespace sv::gui
