// A check box whose text wraps onto further lines instead of widening its page, drawn in the
// theme's colours.
#pragma once

#include <QCheckBox>

namespace sv::gui {

class WrapCheckBox final : public QCheckBox {
  public:
    explicit WrapCheckBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

  private:
    // Where the text goes in a box `width` pixels wide.
    QRect textRect(int width) const;
    int lineHeight() const;
};

} // namespace sv::gui
