// The tab bar: one button per tab of the active group, scrolled sideways by arrows, the wheel,
// dragging and the arrow keys, keeping the selected tab in view.
#include "gui/shell/tab_strip.hpp"

#include "gui/widgets/texts.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

namespace sv::gui {

namespace {
// DRAG_START is how many pixels a press must move before it counts as a drag. SWALLOW_MS is how
// long tab clicks are ignored after a drag ends. CENTRE_MARGIN is the edge band that
// ensureSelectedVisible treats as out of view.
constexpr int EDGE_SLACK = 2;   // an arrow hides when the bar is this close to its end
constexpr int CENTRE_MARGIN = 24;
constexpr int DRAG_START = 5;
constexpr int SWALLOW_MS = 50;
} // namespace

// The layout is [left arrow][scroll area][right arrow]. The area is not widget-resizable, so the
// row keeps its natural width and scrolls whenever it is wider than the viewport.
TabStrip::TabStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("svTabStrip");
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    auto arrow = [this](const char* text) {
        auto* b = new QToolButton(this);
        b->setObjectName("svTabBarArrow");
        b->setText(QString::fromUtf8(text));
        b->setProperty("flat", true);
        b->setFocusPolicy(Qt::NoFocus);
        // NoFocus keeps the arrows out of the Tab order, so keyboard focus moves only between tab
        // buttons.
        b->setAutoRepeat(false);
        // A hidden arrow keeps its room, so showing it never changes how far the bar can scroll.
        QSizePolicy sp = b->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        b->setSizePolicy(sp);
        return b;
    };
    left_ = arrow("‹");
    right_ = arrow("›");
    area_ = new QScrollArea(this);
    area_->setObjectName("svTabArea");
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setWidgetResizable(false);
    area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_ = new QWidget;
    row_->setObjectName("svTabRow");
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(4);
    area_->setWidget(row_);
    lay->addWidget(left_);
    lay->addWidget(area_, 1);
    lay->addWidget(right_);

    // Smooth scrolling animates the horizontal scrollbar's value directly over 220 ms, easing out.
    anim_ = new QPropertyAnimation(area_->horizontalScrollBar(), "value", this);
    anim_->setDuration(220);
    anim_->setEasingCurve(QEasingCurve::OutCubic);

    // scrollTo clamps the target, so repeated arrow clicks stop at the ends.
    connect(left_, &QToolButton::clicked, this, [this] { scrollTo(scrollPos() - arrowStep(), true); });
    connect(right_, &QToolButton::clicked, this, [this] { scrollTo(scrollPos() + arrowStep(), true); });
    // Both the value and the range refresh the arrows, so they follow scrolling and also changes
    // in the row's width, such as tabs shown or hidden.
    connect(area_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateArrows(); });
    connect(area_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateArrows(); });
    // The viewport filter catches wheel and drag events over the gaps between buttons. Each button
    // gets the same filter in setTabs, because a press on a button is taken by the button itself.
    area_->viewport()->installEventFilter(this);
    updateArrows();
}

QPushButton* TabStrip::buttonFor(const std::string& key) const {
    auto it = buttons_.find(key);
    return it == buttons_.end() ? nullptr : it->second;
}

// Old buttons are removed from the maps at once and deleted later by the event loop. Reapplying
// selected_ marks the new button that has the same key, or no button if that key is gone.
void TabStrip::setTabs(const std::vector<std::pair<std::string, QString>>& tabs) {
    for (auto& [k, b] : buttons_) b->deleteLater();
    buttons_.clear();
    order_.clear();
    for (const auto& [key, english] : tabs) {
        auto* b = button(english, row_);
        b->setObjectName(QString::fromStdString("svTab_" + key));
        b->setProperty("flat", true);
        b->setProperty("tabKey", QString::fromStdString(key));
        b->setFocusPolicy(Qt::StrongFocus);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, key] {
            // Ignores a click that arrives within SWALLOW_MS of the end of a drag.
            if (QDateTime::currentMSecsSinceEpoch() < swallowUntil_) return;
            emit tabClicked(key);
        });
        rowLayout_->addWidget(b);
        buttons_[key] = b;
        order_.push_back(key);
    }
    setSelected(selected_);
    row_->adjustSize();
    updateGeometry();
}

// Every button whose key is not listed is hidden; listed keys that have no button are ignored.
void TabStrip::setVisibleKeys(const std::vector<std::string>& keys) {
    for (const auto& key : order_)
        buttons_[key]->setVisible(std::find(keys.begin(), keys.end(), key) != keys.end());
    row_->adjustSize();
    updateGeometry();
    updateArrows();
}

// Buttons whose state already matches are skipped. For the rest, unpolish/polish makes the
// stylesheet re-check its "selected" property selector, which Qt does not do on its own.
void TabStrip::setSelected(const std::string& key) {
    selected_ = key;
    for (auto& [k, b] : buttons_) {
        const bool on = k == key;
        if (b->property("selected").toBool() == on) continue;
        b->setProperty("selected", on);
        b->setAccessibleDescription(on ? QStringLiteral("selected") : QString());
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

int TabStrip::scrollPos() const { return area_->horizontalScrollBar()->value(); }
int TabStrip::maxScroll() const { return area_->horizontalScrollBar()->maximum(); }
// A 400 px viewport gives a 240 px step; a 150 px viewport gives the 120 px floor.
int TabStrip::arrowStep() const { return std::max(120, int(0.6 * area_->viewport()->width())); }

// Any running animation is stopped first, so it cannot overwrite the new position. The target is
// always kept within 0 to maxScroll().
void TabStrip::scrollTo(int x, bool smooth) {
    x = std::clamp(x, 0, maxScroll());
    anim_->stop();
    if (!smooth) {
        area_->horizontalScrollBar()->setValue(x);
        return;
    }
    anim_->setStartValue(scrollPos());
    anim_->setEndValue(x);
    anim_->start();
}

// For example, with a 400 px viewport, scroll 0, and a button at x 500 with width 80: left 500 is
// beyond 376, so the bar scrolls to 540 - 200 = 340, clamped to the maximum.
void TabStrip::ensureSelectedVisible() {
    QPushButton* b = buttonFor(selected_);
    if (!b || !b->isVisible()) return;
    const int visible = area_->viewport()->width();
    const int left = b->x() - scrollPos();
    const int right = left + b->width();
    if (left < CENTRE_MARGIN || right > visible - CENTRE_MARGIN)
        scrollTo(b->x() + b->width() / 2 - visible / 2, false);
}

// An arrow is hidden within 2 px of its end, which allows for rounding in the scroll position.
void TabStrip::updateArrows() {
    left_->setVisible(scrollPos() > EDGE_SLACK);
    right_->setVisible(maxScroll() - scrollPos() > EDGE_SLACK);
}

// The area's height is pinned to the row's hint, so the strip never grows vertically. The selected
// tab is brought back into view at the new width.
void TabStrip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    row_->adjustSize();
    area_->setFixedHeight(row_->sizeHint().height());
    updateArrows();
    ensureSelectedVisible();
}

// Asks for the whole row plus 4 px. The height is the taller of the row and an arrow.
QSize TabStrip::sizeHint() const {
    const QSize row = row_->sizeHint();
    return {row.width() + 4, std::max(row.height(), left_->sizeHint().height())};
}

// The minimum width of only 80 px lets the strip shrink a lot; the arrows and scrolling reach the
// rest.
QSize TabStrip::minimumSizeHint() const { return {80, sizeHint().height()}; }

// Only visible buttons are considered, in tab order. Nothing happens unless one of them has focus.
// Movement stops at the ends instead of wrapping. The view recentres only when the new button is
// partly outside the viewport, with no margin.
void TabStrip::moveFocus(int delta) {
    std::vector<QPushButton*> shown;
    int at = -1;
    for (const auto& key : order_) {
        QPushButton* b = buttons_[key];
        if (!b->isVisible()) continue;
        if (b->hasFocus()) at = int(shown.size());
        shown.push_back(b);
    }
    if (shown.empty() || at < 0) return;
    const int next = std::clamp(at + delta, 0, int(shown.size()) - 1);
    shown[next]->setFocus(Qt::TabFocusReason);
    const int visible = area_->viewport()->width();
    const int left = shown[next]->x() - scrollPos();
    if (left < 0 || left + shown[next]->width() > visible)
        scrollTo(shown[next]->x() + shown[next]->width() / 2 - visible / 2, false);
}

bool TabStrip::eventFilter(QObject* o, QEvent* e) {
    const bool onButton = qobject_cast<QPushButton*>(o) != nullptr;
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        // Left and Right are consumed only on a tab button, so other keys and keys on the viewport
        // pass through.
        if (onButton && (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right)) {
            moveFocus(k->key() == Qt::Key_Left ? -1 : 1);
            return true;
        }
        break;
    }
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        const QPoint d = w->angleDelta();
        // A mostly vertical wheel scrolls sideways; turning down (negative y) moves right. One
        // 120-unit notch moves 120 px.
        if (std::abs(d.y()) > std::abs(d.x())) {
            scrollTo(scrollPos() - d.y(), false);
            return true;
        }
        if (d.x() != 0) {
            scrollTo(scrollPos() - d.x(), false);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
            pressed_ = true;
            dragging_ = false;
            // Global coordinates are used because press and move may be filtered on different
            // widgets (a button or the viewport), and their local positions would not compare.
            pressX_ = int(m->globalPosition().x());
            pressScroll_ = scrollPos();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (pressed_ && (m->buttons() & Qt::LeftButton)) {
            const int dx = int(m->globalPosition().x()) - pressX_;
            // After moving more than 5 px, the row follows the pointer. Dragging 30 px to the
            // right sets the scroll to pressScroll_ - 30.
            if (!dragging_ && std::abs(dx) > DRAG_START) dragging_ = true;
            if (dragging_) {
                scrollTo(pressScroll_ - dx, false);
                return true;
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        // setDown(false) clears the button's pressed look. The swallow window also drops any click
        // that is still emitted for this release.
        if (m->button() == Qt::LeftButton && pressed_) {
            pressed_ = false;
            if (dragging_) {
                dragging_ = false;
                swallowUntil_ = QDateTime::currentMSecsSinceEpoch() + SWALLOW_MS;
                if (auto* b = qobject_cast<QPushButton*>(o)) b->setDown(false);
                return true; // the click that ends a drag is not a press on the tab
            }
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(o, e);
}

} // namespace sv::gui
