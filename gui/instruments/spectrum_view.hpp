// The additive spectrum of one oscillator: 64 bars of √level for the edited frame, the next frame
// behind them. Drag across the bars (or use the arrow keys) to draw partial levels; the patch takes
// the frame when the pointer is released, so a drag is one edit.
#pragma once

#include "core/audio/patch/patch.hpp"

#include <QWidget>
#include <functional>
#include <optional>

namespace sv::gui {

class SpectrumView final : public QWidget {
    Q_OBJECT
  public:
    // source: the oscillator shown; frame: the index of the frame being edited.
    SpectrumView(std::function<const Osc&()> source, std::function<int()> frame, QWidget* parent = nullptr);
    // The levels shown: the draft while drawing, else the edited frame's.
    SpecFrame shown() const;
    // The partial the arrow keys edit (0-based).
    int keyPartial() const { return cursor_; }
    QSize sizeHint() const override { return {260, 120}; }
    // Follows a patch change (another frame edited, frames added or removed).
    void refresh();

    // Up and Down move the level's square root by this much; Page Up and Page Down by four times.
    static constexpr double KEY_STEP = 1.0 / 32;

  signals:
    void committed(const SpecFrame& frame);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void paintAt(QPointF p);

    std::function<const Osc&()> source_;
    std::function<int()> frame_;
    std::optional<SpecFrame> draft_; // set from press to release
    std::optional<int> last_;        // the partial painted last in this drag
    int cursor_ = 0;
};

} // namespace sv::gui
