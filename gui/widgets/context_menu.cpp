// The right-click policy: no menu on sliders and other controls, and one small "Cut", "Copy",
// "Paste" menu on text fields.
#include "gui/widgets/context_menu.hpp"

#include "gui/widgets/texts.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

namespace sv::gui {

namespace {
// Walks from the clicked widget up through its parents, stopping at the window, and returns the
// first text editor. A click on a QTextEdit's viewport therefore finds the QTextEdit.
QWidget* textTarget(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (qobject_cast<QLineEdit*>(p) || qobject_cast<QTextEdit*>(p) || qobject_cast<QPlainTextEdit*>(p))
            return p;
        // A spin box yields its inner QLineEdit; findChild returns nullptr when there is none.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(p)) return spin->findChild<QLineEdit*>();
        if (p->isWindow()) break;
    }
    return nullptr;
}

// Readable means a clipboard exists and reports mime data.
bool clipboardReadable() {
    auto* cb = QGuiApplication::clipboard();
    return cb && cb->mimeData() != nullptr;
}
} // namespace

// Any widget other than the three editor types gets the default state, with every flag false.
TextMenuState textMenuState(QWidget* w) {
    TextMenuState s;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Any echo mode other than Normal counts as a password. Copy is then off, and cut follows
        // copy.
        const bool password = e->echoMode() != QLineEdit::Normal;
        s.isTextField = true;
        s.copy = e->hasSelectedText() && !password;
        s.cut = s.copy && !e->isReadOnly();
        s.paste = !e->isReadOnly();
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        s.isTextField = true;
        s.copy = t->textCursor().hasSelection();
        s.cut = s.copy && !t->isReadOnly();
        s.paste = !t->isReadOnly();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        s.isTextField = true;
        s.copy = p->textCursor().hasSelection();
        s.cut = s.copy && !p->isReadOnly();
        s.paste = !p->isReadOnly();
    }
    return s;
}

ContextMenuPolicy::ContextMenuPolicy(std::function<void(const QString&, int)> say, QObject* parent)
    : QObject(parent), say_(std::move(say)) {}

QMenu* ContextMenuPolicy::buildMenu(QWidget* target, QPoint globalPos) {
    QWidget* field = textTarget(target);
    // A nullptr target also ends here, because textTarget returns nullptr for it.
    if (!field) return nullptr;
    const TextMenuState s = textMenuState(field);
    // Parented to the field, so the menu is deleted with the field if the caller never frees it.
    auto* menu = new QMenu(field);
    menu->setObjectName("svTextMenu");
    // The QPointer becomes null if the field is destroyed, and each action checks it before
    // running.
    QPointer<QWidget> guard(field);
    auto act = [&](const QString& en, bool enabled, std::function<void()> fn) {
        QAction* a = menu->addAction(tx(en));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, field, [guard, fn = std::move(fn)] {
            if (guard) fn();
        });
    };
    auto* line = qobject_cast<QLineEdit*>(field);
    auto* text = qobject_cast<QTextEdit*>(field);
    auto* plain = qobject_cast<QPlainTextEdit*>(field);
    act("Cut", s.cut, [=] {
        if (line) line->cut();
        if (text) text->cut();
        if (plain) plain->cut();
    });
    act("Copy", s.copy, [=] {
        if (line) line->copy();
        if (text) text->copy();
        if (plain) plain->copy();
    });
    // Paste can be enabled by the menu state and still fail when it is triggered. The clipboard is
    // checked at that moment, and a failure shows a notice for 3500 ms when say_ is set.
    act("Paste", s.paste, [this, line, text, plain] {
        if (!clipboardReadable()) {
            if (say_) say_(tx(CLIPBOARD_BLOCKED), 3500);
            return;
        }
        // Pasting counts as typing: the field's edit signals fire.
        if (line) line->paste();
        if (text) text->paste();
        if (plain) plain->paste();
    });
    // Keep the menu inside the window with a 6-pixel margin.
    const QSize size = menu->sizeHint();
    // Example: for a window at (0,0) sized 800×600, the clamp rectangle runs from 6 to 793
    // horizontally. A menu 200 wide at x 700 would end at 900, so it moves to x 593.
    const QRect win = field->window()->geometry().adjusted(6, 6, -6, -6);
    QPoint p = globalPos;
    if (p.x() + size.width() > win.right()) p.setX(win.right() - size.width());
    if (p.y() + size.height() > win.bottom()) p.setY(win.bottom() - size.height());
    // Applied after the right and bottom clamps, so a menu larger than the window stays pinned at
    // the top-left margin.
    p.setX(std::max(p.x(), win.left()));
    p.setY(std::max(p.y(), win.top()));
    menu->move(p);
    return menu;
}

bool ContextMenuPolicy::eventFilter(QObject* o, QEvent* e) {
    // Events other than context menus, and non-widget objects, pass through untouched.
    if (e->type() != QEvent::ContextMenu || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    auto* ce = static_cast<QContextMenuEvent*>(e);
    if (QMenu* menu = buildMenu(w, ce->globalPos())) {
        // The menu frees itself once closed. It pops up at the position buildMenu already clamped.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(menu->pos());
        return true;
    }
    // Controls keep no menu of their own (sliders, scroll bars); tabs' custom menus still work.
    if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return true;
    // Returning false lets any other widget handle its own context menu.
    return false;
}

} // namespace sv::gui
