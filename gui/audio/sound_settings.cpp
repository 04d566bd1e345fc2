// Stored sound settings.
#include "gui/audio/sound_settings.hpp"

#include "core/store/store.hpp"
#include "core/util/number.hpp"
#include "gui/level/level_store.hpp"

namespace sv::gui {

SoundSettings soundSettingsFromStore(const Store& store) {
    SoundSettings s;
    const Json vol = store.get("vol", DEFAULT_MASTER_VOLUME);
    // A non-number falls back to the default, and any value is then clamped into 0..1, so a stored
    // 1.5 becomes 1.
    s.vol = clamp(vol.is_number() ? vol.get<double>() : DEFAULT_MASTER_VOLUME, 0, 1);
    auto text = [&store](const char* key) {
        const Json v = store.get(key, "");
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    const std::string lat = text("audLat");
    // Only "balanced" and "playback" are kept; any other string, or a missing or non-string value
    // read as empty, becomes "interactive".
    s.audLat = lat == "balanced" || lat == "playback" ? lat : "interactive";
    s.audioOut = text("audioOut");
    s.audioIn = text("audioIn");
    const Json hear = store.get("inHear", false);
    // Only a stored boolean true turns input hearing on; a string "true" or the number 1 leaves it
    // off.
    s.inHear = hear.is_boolean() && hear.get<bool>();
    s.outCap = loadOutCap(store);
    return s;
}

} // namespace sv::gui
