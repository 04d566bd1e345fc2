// The program's input rules shared by every control: which widgets are text fields, the mouse
// wheel edits only a focused control, and held computer keys give one press and one release.
#pragma once

#include "core/util/loop.hpp"

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <map>

class QWidget;

namespace sv::gui {

// A widget that takes typed characters: an editable line edit, text edit, spin box or editable
// combo box. Computer-key playing and one-key shortcuts stand aside only for these; a closed
// drop-down, a slider or a button with focus does not stop them.
bool isTextField(const QWidget* w);

// Installed once on the application (the shell does it): sliders, spin boxes and combo boxes take
// the wheel only when they have focus, and the wheel never gives them focus. An unfocused
// control passes the wheel to what holds it, so scrolling a page never edits a value.
void installInputPolicy();

// One press and one release per stroke of a computer key. Auto-repeat arrives as presses (and, on
// X11, release-press pairs with one timestamp) that are not always flagged: a press of a key
// already down is a repeat, and so is a press carrying the timestamp of the release just before
// it. A release therefore counts only once the repeat window passes, or a real press follows.
class HeldKeys {
public:
    // Longer than the gap between an auto-repeat release and its press arriving.
    static constexpr double REPEAT_WINDOW_MS = 30;

    explicit HeldKeys(Loop& loop) : loop_(loop) {}
    ~HeldKeys() { clear(); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // Whether this press starts a stroke (false for any repeat). timestamp: the event's, in ms.
    bool press(int key, bool autoRepeat, quint64 timestamp);
    // A release; onUp runs for the key once the repeat window passes without a repeat press.
    void release(int key, bool autoRepeat, quint64 timestamp);
    bool isDown(int key) const { return down_.count(key) > 0; }
    // Forgets every key without releasing it (the keys' owner let go of what they held).
    void clear();

    std::function<void(int key)> onUp;

private:
    Loop& loop_;
    struct Pending {
        Loop::TimerId timer = 0; // the release waiting for its window (0 while held)
        quint64 at = 0;          // the release's timestamp
    };
    void up(int key);
    std::map<int, Pending> down_;
};

} // namespace sv::gui
