// The program's input rules shared by every control: which widgets are text fields, the mouse
// wheel edits only a focused control, and held computer keys give one press and one release.
#include "gui/widgets/input_policy.hpp"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

namespace sv::gui {

bool isTextField(const QWidget* w) {
    if (!w) return false;
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return !s->isReadOnly();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
    // Text views take focus on their viewport.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QTextEdit*>(p) || qobject_cast<const QPlainTextEdit*>(p)) return isTextField(p);
    return false;
}

namespace {
bool takesWheelWhenFocused(const QObject* o) {
    if (qobject_cast<const QScrollBar*>(o)) return false; // scrolling is what a scroll bar is for
    return qobject_cast<const QAbstractSlider*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QComboBox*>(o);
}

class WheelPolicy final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Polish && takesWheelWhenFocused(o)) {
            // Focus comes from a click or Tab, never from the wheel passing over.
            auto* w = static_cast<QWidget*>(o);
            if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
        }
        if (e->type() == QEvent::Wheel && takesWheelWhenFocused(o) && !static_cast<QWidget*>(o)->hasFocus()) {
            // Unaccepted and filtered: the application hands the wheel on to the parent widgets.
            e->ignore();
            return true;
        }
        return false;
    }
};

QPointer<WheelPolicy>& policy() {
    static QPointer<WheelPolicy> p;
    return p;
}
} // namespace

void installInputPolicy() {
    if (policy() || !qApp) return;
    policy() = new WheelPolicy(qApp);
    qApp->installEventFilter(policy());
}

bool HeldKeys::press(int key, bool autoRepeat, quint64 timestamp) {
    auto it = down_.find(key);
    if (it != down_.end()) {
        if (!it->second.timer) return false; // held: a repeat
        if (autoRepeat || it->second.at == timestamp) {
            // The release just before was the first half of a repeat.
            loop_.cancel(it->second.timer);
            it->second = {};
            return false;
        }
        up(key); // lifted and struck again
    }
    if (autoRepeat) return false; // a key that went down before we were listening
    down_[key] = {};
    return true;
}

void HeldKeys::release(int key, bool autoRepeat, quint64 timestamp) {
    auto it = down_.find(key);
    if (autoRepeat || it == down_.end() || it->second.timer) return;
    it->second = {loop_.after(REPEAT_WINDOW_MS,
                              [this, key] {
                                  down_[key].timer = 0; // fired: nothing left to cancel
                                  up(key);
                              }),
                  timestamp};
}

void HeldKeys::up(int key) {
    auto it = down_.find(key);
    if (it == down_.end()) return;
    if (it->second.timer) loop_.cancel(it->second.timer);
    down_.erase(it);
    if (onUp) onUp(key);
}

void HeldKeys::clear() {
    for (const auto& [key, pending] : down_)
        if (pending.timer) loop_.cancel(pending.timer);
    down_.clear();
}

} // namespace sv::gui
