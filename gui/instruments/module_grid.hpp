// The module column's layout: as many columns as the width allows, each panel placed at the top of
// the shortest column (panels with the property "span" 2 take two), so a rack of panels of
// different heights packs without gaps and narrows to one column on small windows.
#pragma once

#include <QLayout>
#include <QList>

namespace sv::gui {

class ModuleGrid final : public QLayout {
public:
    explicit ModuleGrid(QWidget* parent, int columnWidth, int gap);
    ~ModuleGrid() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return items_.size(); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& r) override;
    // Columns at a width.
    int columnsFor(int width) const;
    // Place items row by row in their order (each row below the tallest of the one before)
    // instead of packing them into the shortest column; spans are ignored.
    void setInOrder(bool on) { inOrder_ = on; }

private:
    int arrange(const QRect& r, bool apply) const;
    QList<QLayoutItem*> items_;
    int colWidth_, gap_;
    bool inOrder_ = false;
};

} // namespace sv::gui
