// The sound's settings as stored: "vol", "audLat", "audioOut", "audioIn", "inHear", "outCap".
#pragma once

#include "core/audio/sound.hpp"

namespace sv {
class Store;
}

namespace sv::gui {

// Anything stored that is not valid takes the default.
SoundSettings soundSettingsFromStore(const Store& store);

} // namespace sv::gui
