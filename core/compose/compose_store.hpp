// What the loop and song exports read from the store: the helper loop, the song, the mixer, the
// header instrument, the live synth patch and the export quality.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/compose/mixer.hpp"
#include "core/compose/song.hpp"

#include <string>

namespace sv {

class Store;

inline constexpr const char* EXPORT_OS_KEY = "exportOS";

struct StoredCompose {
    HpState hp;
    Song song;
    MixSettings mix;
    std::string headerInst = "f:Keys";
    Patch current;
    int exportOS = 1; // 1, 2 or 4
};

// Each value through its normaliser; damaged or missing entries take their defaults.
StoredCompose readStoredCompose(const Store& store);
// 1, 2 or 4; anything else is 1.
int normalizeExportOS(const Json& j);

} // namespace sv
