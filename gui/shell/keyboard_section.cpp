// Options → "Keyboard": the shortcut list with its hint.
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/shell/shortcuts.hpp"
#include "gui/widgets/texts.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// Runs the first time a panel shows the Keyboard section; the panel keeps the body, so the
// shortcut list stays the one built for the tab that was current at that moment.
QWidget* buildKeyboardSection(Shell& shell) {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    auto* hint = label("Press ? anywhere to open this list.");
    hint->setProperty("muted", true);
    lay->addWidget(hint);
    lay->addWidget(buildShortcutList(shell.currentTab()));
    lay->addStretch(1);
    return w;
}

// Registered under "keyboard", which ranks ninth in OPTIONS_ORDER, so it is listed after "Files"
// and before "Diagnostics".
const RegisterOptionsSection keyboard{{"keyboard", "Keyboard", buildKeyboardSection}};

} // namespace
} // namespace sv::gui
