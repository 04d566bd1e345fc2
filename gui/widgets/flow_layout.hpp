// A layout that places its items in rows and wraps them when the width runs out.
#pragma once

#include <QLayout>
#include <QList>

namespace sv::gui {

class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 6);
    ~FlowLayout() override;

    // Where a row's items sit when the row is not full.
    void setRightAligned(bool on) { right_ = on; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return items_.size(); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& r) override;

private:
    int arrange(const QRect& r, bool apply) const;
    QList<QLayoutItem*> items_;
    int hSpace_, vSpace_;
    bool right_ = false;
};

} // namespace sv::gui
