// Reading and writing the hearing-safety and auto-level settings in the store.
#pragma once

#include "core/audio/level/norm_config.hpp"
#include "core/audio/processors/output_cap.hpp"

namespace sv {
class LevelTools;
class Store;
} // namespace sv

namespace sv::gui {

OcapSettings loadOutCap(const Store& store);
void saveOutCap(Store& store, const OcapSettings& s);
NormConfig loadNormConfig(const Store& store);
// Stores the tools' settings as they are now.
void saveNormConfig(Store& store, const LevelTools& levels);

} // namespace sv::gui
