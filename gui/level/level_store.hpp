// Reading and writing the hearing-safety and auto-level settings in the store.
#pragma once

#include "core/audio/level/norm_config.hpp"
#include "core/audio/processors/output_cap.hpp"

namespace sv {
class AutoLevel;
class LevelTools;
class Store;
} // namespace sv

namespace sv::gui {

OcapSettings loadOutCap(const Store& store);
void saveOutCap(Store& store, const OcapSettings& s);
NormConfig loadNormConfig(const Store& store);
// Stores the tools' settings as they are now.
void saveNormConfig(Store& store, const LevelTools& levels);

// Keeps the tool's last measurement in the store ("normLast", by tool: the patch's measuring key
// and its loudness) and, now, restores it when it belongs to the tool's current patch, so a
// restart plays at the level the chip showed. Without a matching measurement the patch is
// measured again soon. Answers the listener id (for AutoLevel::unlisten).
uint64_t keepAutoLevel(Store& store, AutoLevel& level);

} // namespace sv::gui
