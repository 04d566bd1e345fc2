// The tracker's painted screen: breadcrumbs, heading and the grid of the current screen with its
// cursor, selection and playing rows; it turns keys, clicks, double-clicks and the wheel into
// editor operations.
#pragma once

#include "core/compose/tracker/tk_editor.hpp"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace sv::gui {

// Which cells are playing now, per track.
struct TkPlayMarks {
    bool on = false;
    std::array<int, TK_TRACKS> songRow{}, chain{}, chainRow{}, phrase{}, phraseRow{}, table{}, tableRow{},
        groove{}, groovePos{};
    std::array<bool, TK_TRACKS> active{};
};

// A key event in the tracker's own terms; nothing for keys it does not know.
std::optional<TkKey> tkKeyFromQt(int key, Qt::KeyboardModifiers mods, const QString& text);

class TrackerScreen final : public QWidget {
    Q_OBJECT
  public:
    explicit TrackerScreen(TkEditor& ed, QWidget* parent = nullptr);
    void setMarks(const TkPlayMarks& m);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The grid cell under a point: row and column; nothing outside the grid.
    std::optional<std::pair<int, int>> cellAt(const QPoint& p) const;
    QRect cellRect(int row, int col) const;
    // The first song row shown (the song screen scrolls).
    int top() const { return top_; }
    void refresh();

  signals:
    // An operation changed the editor (the tab redraws its texts and saves).
    void edited();

  protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

  private:
    struct Column {
        int col;   // grid column
        int chars; // width in characters
        int x = 0;
        QString title;
    };
    std::vector<Column> columns() const;
    int visibleRows() const;
    QString cellText(int row, int col, bool& empty) const;
    void follow();
    QFont mono() const;
    int cw() const;
    int rh() const;
    int gridTop() const;
    std::vector<std::pair<QRect, TkScreen>> crumbRects() const;

    TkEditor& ed_;
    TkPlayMarks marks_;
    int top_ = 0;
};

} // namespace sv::gui
