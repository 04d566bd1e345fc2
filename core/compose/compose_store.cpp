// Reading the compose keys.
#include "core/compose/compose_store.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/store/store.hpp"

namespace sv {
namespace {

// A missing key gives a null Json, so each normalizer receives null rather than text.
Json stored(const Store& s, const char* key) {
    const auto t = s.text(key);
    return t ? parseJson(*t) : Json(nullptr);
}

} // namespace

int normalizeExportOS(const Json& j) {
    if (!j.is_number()) return 1;
    const double v = j.get<double>();
    // Only exactly 2 or 4 are kept; any other number, such as 3, and any non-number become 1.
    return v == 2 ? 2 : v == 4 ? 4 : 1;
}

StoredCompose readStoredCompose(const Store& store) {
    StoredCompose c;
    c.hp = normalizeHp(stored(store, HP_KEY));
    c.song = normalizeSong(stored(store, SONG_KEY));
    c.mix = normalizeMix(stored(store, MIX_KEY));
    const Json inst = stored(store, "inst");
    // headerInst changes only for a non-empty string; otherwise it keeps its default.
    if (inst.is_string() && !inst.get<std::string>().empty()) c.headerInst = inst.get<std::string>();
    const Json patch = stored(store, "patch");
    // A stored patch that is not an object falls back to INIT_PATCH.
    c.current = patch.is_object() ? fromJson(patch) : INIT_PATCH;
    c.exportOS = normalizeExportOS(stored(store, EXPORT_OS_KEY));
    return c;
}

} // namespace sv
