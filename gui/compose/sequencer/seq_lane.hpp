// The automation lane canvas: a column per step, a bar per value (strong where set, faint where
// held), the knob setting as a dashed line, a line through the step centres for a smooth lane,
// and the playing step; pressing and dragging draws or erases.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace sv::gui {

class SeqSession;

class SeqLaneCanvas final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int TOP = 4, BOTTOM = 14;

    SeqLaneCanvas(SeqSession& s, QWidget* parent = nullptr);
    void setTarget(int ti, const std::string& key) {
        ti_ = ti;
        key_ = key;
        update();
    }
    bool erase = false;
    // The step and value of a point.
    std::pair<int, double> at(QPoint p) const;
    QSize sizeHint() const override { return {600, 120}; }
    QSize minimumSizeHint() const override { return {200, 90}; }

  signals:
    void drawn();    // while drawing
    void released(); // the drawing ended: save and mark the parameter list

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    SeqSession& s_;
    int ti_ = 0;
    std::string key_ = "vol";
    std::optional<std::pair<int, double>> last_;
    bool erasing_ = false;
};

} // namespace sv::gui
