// Store keys "outCap" and "normCfg".
#include "gui/level/level_store.hpp"

#include "core/audio/level/level_tools.hpp"
#include "core/store/store.hpp"

namespace sv::gui {

OcapSettings loadOutCap(const Store& store) {
    return OcapSettings::normalize(store.get("outCap"));
}

void saveOutCap(Store& store, const OcapSettings& s) {
    store.set("outCap", s.toJson());
}

NormConfig loadNormConfig(const Store& store) {
    return NormConfig::normalize(store.get("normCfg"));
}

void saveNormConfig(Store& store, const LevelTools& levels) {
    store.set("normCfg", levels.config().toJson());
}

} // namespace sv::gui
