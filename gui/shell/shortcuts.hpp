// The keyboard-shortcut list: the sheet "?" opens, and the same list in Options → Keyboard.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace sv::gui {

class Overlay;
class Shell;

struct Shortcut {
    const char* keys;
    const char* meaning;
};
struct ShortcutGroup {
    const char* title; // "Everywhere" or a tab's label
    const char* tab;   // the tab key the group belongs to ("" for Everywhere)
    std::vector<Shortcut> items;
};
extern const std::vector<ShortcutGroup> SHORTCUTS;

inline constexpr const char* SHORTCUTS_MAC_NOTE = "On a Mac, use ⌘ where this says Ctrl and Option where it says Alt.";

// The list as a widget; the group of markTab (when given) is marked. The group box of the marked
// group is answered through marked (for scrolling it into view).
QWidget* buildShortcutList(const std::string& markTab, QWidget** marked = nullptr);

// The sheet "Keyboard shortcuts" with "Close"; the current tab's group marked and in view.
Overlay* openShortcutSheet(Shell& shell);

} // namespace sv::gui
