// The Sequencer's step grid: 16 steps of the edited pattern per page, a row per drum voice or
// per note, with the notes' components drawn on their cells, the playhead and the entry cursor.
#pragma once

#include "core/compose/sequencer/seq_model.hpp"

#include <QTimer>
#include <QWidget>
#include <functional>

namespace sv::gui {

class SeqSession;

class SeqGrid final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int STEPS = 16;
    static constexpr int HOLD_MS = 450;

    SeqGrid(SeqSession& s, QWidget* parent = nullptr);

    // The rows from the top: a drum voice key or a MIDI note (without the octave).
    struct Row {
        std::string voice;
        int note = -1;
        QString label;
        bool root = false;
    };
    std::vector<Row> rows() const;
    int page() const;
    // The note index under a cell, -1 when empty.
    int noteAt(int step, const Row& r) const;
    // The cell rectangle of a step on the page and a row.
    QRect cellRect(int col, int row) const;
    int selected() const { return sel_; }
    void select(int i);
    double lastVel = 0.85;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void selectionChanged();
    void edited();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    SqPattern& pat() const;
    const SqTrack& track() const;
    int labelW() const;
    bool hit(QPoint p, int& step, int& row) const;
    void onHold();

    SeqSession& s_;
    int sel_ = -1;
    // press state
    int pressNote_ = -1, pressStep_ = -1;
    bool added_ = false, dragged_ = false, held_ = false;
    // Runs while the pointer stays down on a note: reaching 450 ms opens its settings then.
    QTimer* hold_;
};

} // namespace sv::gui
