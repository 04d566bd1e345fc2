// The Synthesis tab's controls of an "fmx" oscillator: the patch summary, Index, Ratio warp and
// "Edit in FM Lab".
#pragma once

class QVBoxLayout;

namespace sv {
class PatchController;
}

namespace sv::gui {

class Shell;

void fmxOscControls(Shell& shell, PatchController& pc, int i, QVBoxLayout* body);

} // namespace sv::gui
