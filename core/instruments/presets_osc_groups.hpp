// The factory patches of the phase-distortion, west-coast, chip and ring-modulation groups.
#pragma once

#include "core/instruments/presets.hpp"

namespace sv {

// A factory patch as written: its name and its partial description as stored JSON.
struct PresetDef {
    const char* name;
    const char* json;
};

// Adds groups 9 and 10 of the factory table, in order.
void addPdWestCoastGroup(PresetTable& t);
void addChipRingGroup(PresetTable& t);

} // namespace sv
