// Store keys "outCap", "normCfg" and "normLast".
#include "gui/level/level_store.hpp"

#include "core/audio/level/auto_level.hpp"
#include "core/audio/level/level_tools.hpp"
#include "core/audio/level/norm_measure.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/store/store.hpp"

namespace sv::gui {

OcapSettings loadOutCap(const Store& store) {
    // Whatever the store holds under "outCap" goes through OcapSettings::normalize before use.
    return OcapSettings::normalize(store.get("outCap"));
}

void saveOutCap(Store& store, const OcapSettings& s) {
    store.set("outCap", s.toJson());
}

NormConfig loadNormConfig(const Store& store) {
    return NormConfig::normalize(store.get("normCfg"));
}

void saveNormConfig(Store& store, const LevelTools& levels) {
    // Written from the running LevelTools rather than from any separate copy.
    store.set("normCfg", levels.config().toJson());
}

namespace {
constexpr const char* KEY_NORM_LAST = "normLast";

std::string currentKey(AutoLevel& level) {
    // Empty when the AutoLevel has no patch callback; an empty key never matches and is never
    // stored.
    return level.patch ? normKey(toJson(level.patch()), level.note()) : std::string();
}
} // namespace

// The stored entry is used only if normLast[tool] is an object whose "key" equals the current key
// and whose "loud" is a number. Otherwise, if the tool is on, it is measured after
// NORM_AFTER_LOAD_MS.
uint64_t keepAutoLevel(Store& store, AutoLevel& level) {
    const Json all = store.get(KEY_NORM_LAST, Json::object());
    const Json mine = all.is_object() ? all.value(level.tool(), Json()) : Json();
    const std::string key = currentKey(level);
    const bool match = mine.is_object() && !key.empty() && mine.value("key", std::string()) == key &&
                       mine.contains("loud") && mine["loud"].is_number();
    if (match) level.restore(mine["loud"].get<double>());
    else if (level.cfg().on) level.normSoon(NORM_AFTER_LOAD_MS);

    // The listener holds store and level by reference, so both must outlive it; callers remove it
    // with unlisten.
    return level.listen([&store, &level] {
        // Nothing is stored while a measurement runs or before there is a loudness.
        if (level.busy() || !level.loudness()) return;
        const std::string k = currentKey(level);
        if (k.empty()) return;
        Json stored = store.get(KEY_NORM_LAST, Json::object());
        // A non-object under normLast is replaced rather than written into.
        if (!stored.is_object()) stored = Json::object();
        const Json entry = {{"key", k}, {"loud", *level.loudness()}};
        // An unchanged entry skips the store write.
        if (stored.value(level.tool(), Json()) == entry) return;
        stored[level.tool()] = entry;
        store.set(KEY_NORM_LAST, stored);
    });
}

} // namespace sv::gui
