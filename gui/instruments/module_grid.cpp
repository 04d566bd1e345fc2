// Shortest-column packing of the module panels.
#include "gui/instruments/module_grid.hpp"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace sv::gui {

ModuleGrid::ModuleGrid(QWidget* parent, int columnWidth, int gap)
    : QLayout(parent), colWidth_(columnWidth), gap_(gap) {}

// Deletes the layout items one by one, not their widgets. takeAt(0) returns null once the list is
// empty, which ends the loop.
ModuleGrid::~ModuleGrid() {
    while (auto* item = takeAt(0)) delete item;
}

void ModuleGrid::addItem(QLayoutItem* item) { items_.append(item); }

// Out-of-range indices give null, which the destructor's loop relies on.
QLayoutItem* ModuleGrid::takeAt(int i) { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

// Each column needs colWidth_ plus one gap, except the last. With 300 px columns and a 12 px gap,
// a width of 924 gives (924+12)/312 = 3 columns. Narrower widths still give 1.
int ModuleGrid::columnsFor(int width) const { return std::max(1, (width + gap_) / (colWidth_ + gap_)); }

QSize ModuleGrid::minimumSize() const {
    int w = 0;
    for (auto* it : items_) w = std::max(w, it->minimumSize().width());
    const QMargins m = contentsMargins();
    // As wide as the widest item's minimum, capped at one column, so the grid can shrink to a
    // single column. The height is 0 because heightForWidth supplies it.
    return {std::min(w, colWidth_) + m.left() + m.right(), 0};
}

QSize ModuleGrid::sizeHint() const {
    // Prefers three columns and the height they need.
    const int w = 3 * colWidth_ + 2 * gap_;
    return {w, heightForWidth(w)};
}

void ModuleGrid::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    arrange(r, true);
}

int ModuleGrid::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int cols = columnsFor(area.width());
    // The width left after the gaps is shared out, at least 1 px per column. For example, 950 px
    // in 3 columns with a 12 px gap gives (950−24)/3 = 308.
    const int cw = std::max(1, (area.width() - (cols - 1) * gap_) / cols);
    std::vector<int> bottoms(static_cast<size_t>(cols), 0);
    int placed = 0, rowTop = 0;
    for (auto* item : items_) {
        if (item->isEmpty()) continue;
        const QWidget* w = item->widget();
        // A span-2 panel takes two columns only when at least two exist. In order mode every item
        // takes one.
        const int span = inOrder_ ? 1 : std::min(cols, w && w->property("span").toInt() == 2 ? 2 : 1);
        int best = 0, bestTop = INT_MAX;
        if (inOrder_) {
            best = placed++ % cols;
            // Each new row starts below the lowest bottom so far, so rows never overlap.
            if (best == 0) rowTop = *std::max_element(bottoms.begin(), bottoms.end());
            bestTop = rowTop;
        } else {
            // The leftmost run of `span` columns whose tallest is lowest.
            for (int c = 0; c + span <= cols; ++c) {
                const int top = *std::max_element(bottoms.begin() + c, bottoms.begin() + c + span);
                // Strict < keeps the leftmost run when there is a tie.
                if (top < bestTop) bestTop = top, best = c;
            }
        }
        const int width = span * cw + (span - 1) * gap_;
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        if (apply) item->setGeometry(QRect(area.x() + best * (cw + gap_), area.y() + bestTop, width, height));
        // Every column the item covers now ends below it plus one gap.
        for (int c = best; c < best + span; ++c) bottoms[static_cast<size_t>(c)] = bestTop + height + gap_;
    }
    const int h = *std::max_element(bottoms.begin(), bottoms.end());
    // The trailing gap below the last items is dropped. With no visible items h is 0 and only the
    // margins count.
    return std::max(0, h - gap_) + m.top() + m.bottom();
}

} // namespace sv::gui
