// Oscillator controls of the phase-distortion, west-coast, chip and coloured-noise types, and the
// "Ring mod" controls of the mixer panel.
#pragma once

#include "core/audio/patch/patch.hpp"

class QVBoxLayout;

namespace sv::gui {

class PatchCtls;

// Adds the type's controls and note for oscillator i when its type is pd, wc, chip or noise;
// answers whether it did.
bool extraOscControls(PatchCtls& ctls, const Osc& o, int i, QVBoxLayout* body);

// The "Ring mod" buttons and, when not off, the carrier, modulator, amount, keep switch and note.
void ringControls(PatchCtls& ctls, const Patch& p, QVBoxLayout* body);

} // namespace sv::gui
