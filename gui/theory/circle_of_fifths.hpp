// The circle of fifths drawn as two rings of twelve segments: click or use the arrow keys to choose
// a key; the selected segment glows in the accent colour and its neighbours are tinted.
#pragma once

#include "core/theory/harmony.hpp"

#include <QWidget>

namespace sv::gui {

class CircleOfFifths final : public QWidget {
    Q_OBJECT
  public:
    explicit CircleOfFifths(QWidget* parent = nullptr);

    void setKey(const ThKey& k);
    ThKey key() const { return key_; }
    // The segment under a point (nothing in the centre or outside the rings).
    std::optional<ThKey> keyAt(QPointF pos) const;
    // Centre of a segment, for tests and accessibility.
    QPointF segmentCentre(const ThKey& k) const;
    // "D major, 2 sharps" (and ", selected" for the selected one).
    QString segmentName(const ThKey& k) const;

    QSize sizeHint() const override { return {320, 320}; }
    QSize minimumSizeHint() const override { return {220, 220}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

  signals:
    // A segment was clicked, or chosen with the keys (arrows move, Enter or Space plays again).
    void chosen(const sv::ThKey& k);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

  private:
    struct Geometry {
        QPointF c;
        double rOuter, rMid, rInner;
    };
    Geometry geometry() const;
    void updateAccessibleText();

    ThKey key_;
    std::optional<ThKey> hover_;
};

} // namespace sv::gui
