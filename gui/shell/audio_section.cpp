// Options → "Audio & display": the shell's part, "Background playback".
#include "core/store/store.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace sv::gui {
namespace {

// Native timers keep their pace while the window is hidden, so the option only records the wish;
// players read it to decide whether to pause when the window hides.
QWidget* buildAudioSection(Shell& shell) {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* title = label("Background playback");
    title->setProperty("heading", true);
    lay->addWidget(title);
    auto* box = checkBox("Keep playing when the window is hidden or minimised");
    box->setObjectName("svBgPlay");
    box->setChecked(shell.store().get("bgPlay", true) == Json(true));
    Shell* sh = &shell;
    QObject::connect(box, &QCheckBox::toggled, box, [sh](bool on) { sh->store().set("bgPlay", on); });
    lay->addWidget(box);
    return w;
}

// The other parts of the section (hearing safety, devices, buffer, level normalising) come first.
const RegisterOptionsSection audio{{"audio", "Audio & display", buildAudioSection, 50}};

} // namespace
} // namespace sv::gui
