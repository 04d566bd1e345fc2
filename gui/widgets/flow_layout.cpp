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

namespace {
// An item's size on a row of the given width: its preferred width, never below its minimum (it
// would be cut) nor above the row; its height for that width when it wraps inside.
QSize placedSize(QLayoutItem* item, int rowWidth) {
    const int w = std::min(std::max(item->sizeHint().width(), item->minimumSize().width()), std::max(rowWidth, 0));
    int h = item->sizeHint().height();
    if (item->hasHeightForWidth()) h = std::max(item->heightForWidth(w), item->minimumSize().height());
    return {w, h};
}
} // namespace

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    // Rows first, then place each row (right alignment needs the row's width).
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    struct Row {
        QList<Placed> items;
        int width = 0, height = 0;
    };
    QList<Row> rows(1);
    for (auto* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = placedSize(item, area.width());
        Row& row = rows.last();
        const int next = row.width + (row.items.isEmpty() ? 0 : hSpace_) + s.width();
        if (!row.items.isEmpty() && next > area.width()) {
            rows.append(Row{});
            rows.last().items.append({item, s});
            rows.last().width = s.width();
            rows.last().height = s.height();
            continue;
        }
        row.items.append({item, s});
        row.width = next;
        row.height = std::max(row.height, s.height());
    }
    int y = area.y();
    for (const Row& row : rows) {
        if (row.items.isEmpty()) continue;
        int x = right_ ? area.right() + 1 - row.width : area.x();
        for (const Placed& p : row.items) {
            if (apply) p.item->setGeometry(QRect(QPoint(x, y + (row.height - p.size.height()) / 2), p.size));
            x += p.size.width() + hSpace_;
        }
        y += row.height + vSpace_;
    }
    if (y == area.y()) return m.top() + m.bottom(); // nothing shown
    return y - vSpace_ - area.y() + m.top() + m.bottom();
}

} // namespace sv::gui
