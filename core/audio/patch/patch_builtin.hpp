// The built-in patches (Init, Keys, Bass) and mkPatch, the way factory patches are written.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"

namespace sv {

// A complete patch from a partial description, starting from the Init patch: `osc` merges each
// given slot field by field into the same slot; `mods` replaces the matrix with the given slots
// first; `macros` is copied whole; any other object is merged key by key; anything else
// replaces. The result is normalised.
Patch mkPatch(const Json& description);

Patch makeInitPatch();
Patch makeKeysPatch();
Patch makeBassPatch();

inline const Patch INIT_PATCH = makeInitPatch();
inline const Patch KEYS_PATCH = makeKeysPatch();
inline const Patch BASS_PATCH = makeBassPatch();

} // namespace sv
