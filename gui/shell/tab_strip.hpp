// The tab bar: one button per tab of the active group, scrolled sideways by arrows, the wheel,
// dragging and the arrow keys, keeping the selected tab in view.
#pragma once

#include <map>
#include <QWidget>
#include <string>
#include <vector>

class QHBoxLayout;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace sv::gui {

class TabStrip final : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);

    // Rebuilds the buttons: keys with their English labels, in order.
    void setTabs(const std::vector<std::pair<std::string, QString>>& tabs);
    // Shows only these keys' buttons (the active group's).
    void setVisibleKeys(const std::vector<std::string>& keys);
    void setSelected(const std::string& key);
    std::string selected() const { return selected_; }
    QPushButton* buttonFor(const std::string& key) const;

    int scrollPos() const;
    int maxScroll() const;
    void scrollTo(int x, bool smooth);
    // Scrolls so the selected button is centred when it lies within 24 pixels of an edge or outside.
    void ensureSelectedVisible();
    // The arrows' step: max(120, 0.6 x visible width).
    int arrowStep() const;
    QToolButton* leftArrow() const { return left_; }
    QToolButton* rightArrow() const { return right_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tabClicked(const std::string& key);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateArrows();
    void moveFocus(int delta);

    QScrollArea* area_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    QToolButton* left_;
    QToolButton* right_;
    QPropertyAnimation* anim_;
    std::map<std::string, QPushButton*> buttons_;
    std::vector<std::string> order_;
    std::string selected_;
    // Dragging with the primary button.
    bool pressed_ = false;
    bool dragging_ = false;
    int pressX_ = 0;
    int pressScroll_ = 0;
    qint64 swallowUntil_ = 0; // the click that ends a drag is swallowed until this time (ms)
};

} // namespace sv::gui
