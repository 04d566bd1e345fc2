// A modal card over the window: dims what is behind it, keeps keys from reaching it, and closes
// with Esc or a press beside the card when allowed.
#include "gui/widgets/overlay.hpp"

#include "gui/widgets/theme.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace sv::gui {

Overlay::Overlay(QWidget* host, int maxCardWidth)
    : QWidget(host), host_(host), maxCardWidth_(maxCardWidth) {
    setObjectName("svOverlay");
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    card_ = new QWidget(this);
    card_->setObjectName("svCard");
    card_->setAttribute(Qt::WA_StyledBackground);
    layout_ = new QVBoxLayout(card_);
    layout_->setContentsMargins(18, 16, 18, 16);
    layout_->setSpacing(10);
    host_->installEventFilter(this);
    qApp->installEventFilter(this);
    hide();
}

Overlay::~Overlay() {
    if (qApp) qApp->removeEventFilter(this);
}

void Overlay::setTopAligned(bool on) {
    top_ = on;
    relayout();
}

void Overlay::open() {
    relayout();
    show();
    raise();
    // Focus goes to the card's default control when it has one, else to the overlay itself.
    QWidget* first = card_->focusProxy() ? card_->focusProxy() : nullptr;
    if (first) first->setFocus(Qt::OtherFocusReason);
    else setFocus(Qt::OtherFocusReason);
}

void Overlay::dismiss() { finish(true); }

void Overlay::finish(bool dismissed) {
    if (finished_) return;
    finished_ = true;
    qApp->removeEventFilter(this);
    hide();
    emit closed(dismissed);
    deleteLater();
}

void Overlay::relayout() {
    setGeometry(host_->rect());
    const int margin = width() < 480 ? 8 : 24;
    const int w = std::min(maxCardWidth_, width() - 2 * margin);
    card_->setFixedWidth(std::max(120, w));
    int hint = card_->layout()->hasHeightForWidth() ? card_->layout()->heightForWidth(card_->width())
                                                    : card_->sizeHint().height();
    int maxH = height() - 2 * margin;
    if (maxCardHeight_ > 0) maxH = std::min(maxH, maxCardHeight_);
    const int h = fill_ ? maxH : std::clamp(hint, std::min(120, maxH), maxH);
    card_->setFixedHeight(h);
    const int x = (width() - card_->width()) / 2;
    const int y = top_ ? margin : (height() - h) / 2;
    card_->move(x, std::max(margin, y));
}

bool Overlay::eventFilter(QObject* o, QEvent* e) {
    if (o == host_ && e->type() == QEvent::Resize) relayout();
    if (!isVisible()) return false;
    if (e->type() == QEvent::Shortcut) {
        // Window shortcuts (F11, "?") wait until the card is gone, unless they belong to the card.
        QObject* p = o;
        while (p && !p->isWidgetType()) p = p->parent();
        auto* w = static_cast<QWidget*>(p);
        if (!w || (w != this && !isAncestorOf(w))) return true;
    }
    // While the card shows, no key reaches what is behind it.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w != this && !isAncestorOf(w) && host_->window() == w->window()) {
            if (e->type() == QEvent::KeyPress) {
                // Keys typed while focus sits behind the card go to the card instead.
                setFocus(Qt::OtherFocusReason);
                keyPressEvent(static_cast<QKeyEvent*>(e));
            }
            return true;
        }
    }
    return false;
}

void Overlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor shade = tc(Tok::bg);
    shade.setAlphaF(0.78);
    p.fillRect(rect(), shade);
}

void Overlay::mousePressEvent(QMouseEvent* e) {
    if (dismissable_ && !card_->geometry().contains(e->position().toPoint())) dismiss();
    e->accept();
}

void Overlay::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (dismissable_) dismiss();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
    e->accept();
}

} // namespace sv::gui
