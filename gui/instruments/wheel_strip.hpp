// The on-screen pitch-bend and modulation wheels: vertical strips played by pointer or arrow keys.
#pragma once

#include <QWidget>

namespace sv::gui {

class WheelStrip final : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { Bend, MW };

    explicit WheelStrip(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // "bend" or "mw": the strip's caption and accessible name.
    QString kindName() const;
    double value() const { return value_; }
    // Shows a position without sending it (the wheel's own moves and incoming controller messages).
    void wheelShow(double v);
    // The accessible value: the position with 2 decimals.
    QString valueText() const;
    // The strip's playing area and the bar drawn in it, in widget coordinates.
    QRectF stripRect() const;
    QRectF barRect() const;

    // The position a pointer at y gives on a strip spanning top..top + height.
    static double valueAt(Kind kind, double y, double top, double height);

  signals:
    // The player moved the wheel (pointer, keys, or the bend's return to centre).
    void moved(double v);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void set(double v);
    void letGo();
    double low() const { return kind_ == Kind::Bend ? -1.0 : 0.0; }

    Kind kind_;
    double value_ = 0;
    bool dragging_ = false;
};

} // namespace sv::gui
