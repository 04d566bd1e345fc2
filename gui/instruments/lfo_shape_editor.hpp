// The drawn cycle of an LFO: drag across it to paint its 32 points; the patch takes the shape
// when the pointer is released, so a drag is one edit.
#pragma once

#include "core/instruments/lfo_shapes.hpp"

#include <QWidget>
#include <optional>

namespace sv::gui {

class LfoShapeEditor final : public QWidget {
    Q_OBJECT
public:
    LfoShapeEditor(int lfo, const LfoShape& shape, QWidget* parent = nullptr);
    const LfoShape& shape() const { return shape_; }
    void setShape(const LfoShape& s);
    QSize sizeHint() const override { return {260, 84}; }

signals:
    void committed(const LfoShape& shape);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void paintAt(QPointF p);

    LfoShape shape_;
    std::optional<int> last_; // the point painted last in this drag
};

} // namespace sv::gui
