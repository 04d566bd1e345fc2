// The factory patches of the phase-distortion, west-coast, chip and ring-modulation groups.
#pragma once

#include "core/instruments/presets.hpp"

namespace sv {

// Adds groups 9 and 10 of the factory table, in order.
void addPdWestCoastGroup(PresetTable& t);
void addChipRingGroup(PresetTable& t);

} // namespace sv
