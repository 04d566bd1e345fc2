// The FM Lab's drawn views: the 6x6 modulation matrix, the XY pad and the envelope editor.
#pragma once

#include "core/util/json.hpp"

#include <QWidget>
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace sv::gui {

// Column -> row: a cell (i, j) is how strongly operator j + 1 modulates operator i + 1.
class FmlMatrixView final : public QWidget {
    Q_OBJECT
  public:
    explicit FmlMatrixView(QWidget* parent = nullptr);
    void setPatch(const Json& fml);
    // The cell under a point, or (-1, -1).
    QPoint cellAt(QPointF pos) const;
    QRectF cellRect(int i, int j) const;
    QSize sizeHint() const override { return {300, 300}; }
    QSize minimumSizeHint() const override { return {220, 220}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return std::min(w, 360); }

  signals:
    // A cell's new value; done on release or double-click.
    void cellChanged(int i, int j, double value, bool done);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    Json m_ = Json::array();
    std::array<bool, 6> carrier_{};
    QPoint drag_{-1, -1};
    double lastY_ = 0, value_ = 0;
};

class FmlXYPad final : public QWidget {
    Q_OBJECT
  public:
    explicit FmlXYPad(QWidget* parent = nullptr);
    // The dot at u, v (0..1, v upwards).
    void setPoint(double u, double v);
    void setLabels(const QString& x, const QString& y);
    QSize sizeHint() const override { return {300, 300}; }
    QSize minimumSizeHint() const override { return {200, 200}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return std::min(w, 360); }

  signals:
    void pressed();
    void moved(double u, double v);
    void released();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void emitAt(QPointF p);
    double u_ = 0.5, v_ = 0.5;
    QString x_, y_;
};

// Envelope drawing: time by the square root (95 px per root second), a fixed 60 px sustain hold.
// Selection 0..5 edits an operator's envelope (simple or DX), 6 the pitch envelope.
class FmlEnvView final : public QWidget {
    Q_OBJECT
  public:
    explicit FmlEnvView(QWidget* parent = nullptr);
    void setPatch(const Json& fml, int selection);
    QSize sizeHint() const override { return {600, 170}; }
    QSize minimumSizeHint() const override { return {300, 150}; }
    // Points as drawn, for tests: x, y in widget pixels.
    std::vector<QPointF> points() const;

  signals:
    // The edited operator or pitch envelope as a whole new patch; done on release.
    void edited(const Json& fml, bool done);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    struct Pt {
        double t; // seconds from the start
        double y; // 0..1 up
    };
    std::vector<Pt> shape(const Json& op) const;
    std::vector<Pt> pitchShape() const;
    QPointF toPx(const Pt& p) const;
    double yLevel(double y01, bool dx) const;
    void dragTo(QPointF pos);

    Json fml_;
    int sel_ = 0;
    int drag_ = -1;
};

} // namespace sv::gui
