// The Producer Helper's painted views: the guitar fretboard of the note highlighter and the
// 6-lane x 16-step drum grid.
#pragma once

#include "core/compose/helper/hp_drums.hpp"

#include <QWidget>
#include <map>
#include <optional>
#include <set>

namespace sv::gui {

// Six strings in standard tuning (e on top), frets 0-15; a labelled marker wherever a scale note
// or a chord tone lies.
class Fretboard final : public QWidget {
  public:
    explicit Fretboard(QWidget* parent = nullptr);
    struct Mark {
        QString label;
        bool tone = false; // a chord tone (highlight colour)
        bool root = false; // the key root (accent colour)
    };
    // By pitch class.
    void setMarks(std::map<int, Mark> marks);
    const std::map<int, Mark>& marks() const { return marks_; }
    static constexpr int OPEN[6] = {64, 59, 55, 50, 45, 40};
    QSize sizeHint() const override { return {720, 150}; }
    QSize minimumSizeHint() const override { return {260, 150}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::map<int, Mark> marks_;
};

// Lane names (click: audition), a step-number row and 96 cells (click: toggle).
class DrumGridView final : public QWidget {
    Q_OBJECT
  public:
    explicit DrumGridView(QWidget* parent = nullptr);
    void setGrid(const DrumGrid& g, const std::set<DrumCell>& fresh);
    void setPlaying(std::optional<int> step);
    std::optional<int> playing() const { return playing_; }
    // The cell at a point, or the lane name (step -1); nothing elsewhere.
    std::optional<DrumCell> hitTest(QPoint p) const;
    QRect cellRect(int lane, int step) const;
    QRect laneRect(int lane) const;
    QSize sizeHint() const override { return {720, HEAD + 6 * ROW + 4}; }
    QSize minimumSizeHint() const override { return {270, HEAD + 6 * ROW + 4}; }

  signals:
    void cellClicked(const QString& lane, int step);
    void laneClicked(const QString& lane);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    static constexpr int HEAD = 18, ROW = 26;
    int nameWidth() const;
    DrumGrid grid_;
    std::set<DrumCell> fresh_;
    std::optional<int> playing_;
};

} // namespace sv::gui
