// The right-click policy: no menu on sliders and other controls, and one small "Cut", "Copy",
// "Paste" menu on text fields.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QMenu;
class QWidget;

namespace sv::gui {

struct TextMenuState {
    bool isTextField = false; // the shell's menu applies at all
    bool cut = false;
    bool copy = false;
    bool paste = false;
};

// Which entries the text menu offers for this widget (a line edit, text edit or spin box).
TextMenuState textMenuState(QWidget* w);

inline constexpr const char* CLIPBOARD_BLOCKED =
    "The clipboard could not be read here; press Ctrl+V (or ⌘V) instead.";

// Installed once on the application. Messages (the clipboard notice) go to say, shown 3500 ms.
class ContextMenuPolicy final : public QObject {
    Q_OBJECT
public:
    explicit ContextMenuPolicy(std::function<void(const QString&, int ms)> say, QObject* parent = nullptr);
    // Builds the menu for a text field at a global position (kept 6 pixels inside the window);
    // nullptr for any other widget. The caller owns the menu.
    QMenu* buildMenu(QWidget* target, QPoint globalPos);

    // Shows the text menu, or swallows the event on sliders and spin boxes.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::function<void(const QString&, int)> say_;
};

} // namespace sv::gui
