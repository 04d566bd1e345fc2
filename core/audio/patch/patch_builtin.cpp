// The built-in patches and the factory-patch builder.
#include "core/audio/patch/patch_builtin.hpp"

#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"

namespace sv {

namespace {

// Written as stored JSON so that they read exactly like a saved patch.
constexpr const char* INIT_TEXT = R"({
  "trim": 4,
  "osc": [
    {"on": true, "wave": "sawtooth", "oct": 0, "detune": 0, "level": 0.8},
    {"on": false, "wave": "square", "oct": 0, "detune": 7, "level": 0.6},
    {"on": false, "wave": "sine", "oct": -1, "detune": 0, "level": 0.6}
  ],
  "filter": {"type": "lowpass", "cutoff": 2400, "res": 1, "env": 0.3, "track": 0.3, "slope": 12},
  "xfm": 0, "glide": 0
})";

// Fields left out of these slots, such as the first slot's oct and detune, take the Patch record's
// defaults rather than Init's, because the text goes straight to normalizePatch and not through
// mkPatch.
constexpr const char* KEYS_TEXT = R"({
  "trim": 2,
  "osc": [
    {"on": true, "wave": "triangle", "level": 0.9},
    {"on": true, "wave": "sine", "oct": 1, "detune": 3, "level": 0.25},
    {"on": true, "wave": "sawtooth", "detune": -4, "level": 0.12}
  ],
  "filter": {"type": "lowpass", "cutoff": 1800, "res": 0.7, "env": 0.35, "track": 0.5},
  "fenv": {"a": 0.003, "d": 0.5, "s": 0.2, "r": 0.3},
  "aenv": {"a": 0.004, "d": 1.3, "s": 0.18, "r": 0.45},
  "fx": {"dtime": 0.3, "fb": 0.2, "dmix": 0.06, "rmix": 0.12, "rsize": 1.8}
})";

constexpr const char* BASS_TEXT = R"({
  "trim": -14.5,
  "osc": [
    {"on": true, "wave": "sawtooth", "level": 0.7},
    {"on": true, "wave": "sine", "oct": -1, "level": 0.8},
    {"on": false, "wave": "square", "level": 0}
  ],
  "filter": {"type": "lowpass", "cutoff": 380, "res": 3, "env": 0.35, "track": 0.2, "slope": 24},
  "fenv": {"a": 0.002, "d": 0.18, "s": 0.15, "r": 0.1},
  "aenv": {"a": 0.003, "d": 0.3, "s": 0.6, "r": 0.08},
  "fx": {"drive": 0.15}
})";

} // namespace

// Each call parses and normalises the text again, so every call returns a separate record.
Patch makeInitPatch() {
    return normalizePatch(parseJson(INIT_TEXT));
}
Patch makeKeysPatch() {
    return normalizePatch(parseJson(KEYS_TEXT));
}
Patch makeBassPatch() {
    return normalizePatch(parseJson(BASS_TEXT));
}

Patch mkPatch(const Json& description) {
    // Its own copy of Init, never the INIT_PATCH global: the factory table (and anything else)
    // may write patches at any point of start-up without depending on the built-ins' globals.
    static const Json init = toJson(makeInitPatch());
    // The static is built once, on the first call, and copied for each description so that merges
    // never touch it.
    Json p = init;
    // A description that is not an object, such as null or an array, gives plain Init.
    if (!description.is_object()) return normalizePatch(p);
    for (const auto& [key, value] : description.items()) {
        if (key == "osc" && value.is_array()) {
            Json& slots = p["osc"];
            // Entries beyond Init's slot count are ignored, and a slot given as a non-object keeps
            // Init's values.
            for (size_t i = 0; i < value.size() && i < slots.size(); ++i)
                if (value[i].is_object())
                    for (const auto& [k, v] : value[i].items())
                        slots[i][k] = v;
        } else if (key == "mods" && value.is_array()) {
            Json slots = Json::array();
            for (const Json& given : value) {
                // Unlike osc, a given list replaces Init's whole matrix. Each slot starts at src
                // none, dst pitch, amt 0, so {"src":"lfo1","amt":0.2} becomes lfo1 to pitch at
                // 0.2. Entries past NSLOTS are dropped.
                if (slots.size() >= NSLOTS) break;
                Json slot = {{"src", "none"}, {"dst", "pitch"}, {"amt", 0}};
                // A non-object entry still takes a slot, holding the neutral values.
                if (given.is_object())
                    for (const auto& [k, v] : given.items())
                        slot[k] = v;
                slots.push_back(std::move(slot));
            }
            p["mods"] = std::move(slots);
        } else if (key == "macros") {
            // The normaliser keeps a macro list only when it has exactly NMACROS entries, so a
            // shorter list here ends up as the default macros.
            p["macros"] = value;
        } else if (value.is_object() && p.contains(key) && p[key].is_object()) {
            // The merge goes one level deep, so a nested object inside such a record replaces the
            // one in Init whole.
            for (const auto& [k, v] : value.items())
                p[key][k] = v;
        } else {
            // Keys Init lacks are added here; the normaliser keeps the ones no field list names in
            // the record's extra.
            p[key] = value;
        }
    }
    // The merged object is read like any stored patch, so values of the wrong kind fall back to
    // the record defaults.
    return normalizePatch(p);
}

} // namespace sv
