// A modal card over the window: dims what is behind it, keeps keys from reaching it, and closes
// with Esc or a press beside the card when allowed.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace sv::gui {

class Overlay : public QWidget {
    Q_OBJECT
public:
    // host: the widget to cover (usually the window's central widget).
    explicit Overlay(QWidget* host, int maxCardWidth = 560);
    ~Overlay() override;

    QWidget* card() const { return card_; }
    QVBoxLayout* cardLayout() const { return layout_; }
    // Esc and a press beside the card close it (default true).
    void setDismissable(bool on) { dismissable_ = on; }
    // Where the card sits: centred (default) or at the top (panels that open from the header).
    void setTopAligned(bool on);
    void setMaxCardHeight(int h) { maxCardHeight_ = h; relayout(); }
    // The card takes all the height it may (lists that scroll inside it).
    void setFillHeight(bool on) { fill_ = on; relayout(); }
    void open();
    // Closes and deletes itself; dismissed tells whether Esc or a press beside the card did it.
    void dismiss();

signals:
    void closed(bool dismissed);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void finish(bool dismissed);
    void relayout();
    QWidget* host_;
    QWidget* card_;
    QVBoxLayout* layout_;
    int maxCardWidth_;
    int maxCardHeight_ = 0;
    bool top_ = false;
    bool fill_ = false;
    bool dismissable_ = true;
    bool finished_ = false;
};

} // namespace sv::gui
