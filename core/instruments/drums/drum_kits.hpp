// Drum kits as data: the 14 voice keys, the seven synthesis models and their parameters, the
// model templates, the base kit and the built-in kits.
#pragma once

#include "core/util/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

// Parameter values of one voice by key.
using DrumParams = std::map<std::string, double>;

struct DrumVoice {
    std::string m; // model key
    DrumParams p;
};

struct DrumKit {
    std::string name;
    std::string about;
    // Absent for the Classic kit (its fixed sounds have no parameters).
    std::optional<std::map<std::string, DrumVoice>> voices;
    // Voice key -> choke group 1..4; absent means the default map.
    std::optional<std::map<std::string, int>> choke;
};

struct DrumVoiceKey {
    const char* key;
    const char* label;
};
// DS_VOICES, in pad order.
extern const std::vector<DrumVoiceKey> DS_VOICES;
inline constexpr int DS_VOICE_COUNT = 14;
// The label of a voice key ("" when unknown); the index in pad order (-1 when unknown).
std::string dsVoiceLabel(const std::string& key);
int dsVoiceIndex(const std::string& key);

struct DrumParamSpec {
    const char* key;
    const char* label;
    double min, max, step;
    const char* unit;
    bool log;
};
struct DrumModel {
    const char* key;
    const char* name; // DS_MODEL_NAME
    std::vector<DrumParamSpec> params;
    DrumParams templ; // the model template
};
// DS_P with the model names and templates, in model order.
extern const std::vector<DrumModel> DS_MODELS;
const DrumModel* dsModel(const std::string& key);
const DrumParamSpec* dsParamSpec(const std::string& model, const std::string& param);

// Per-voice parameter overrides of a kit.
using DrumOverrides = std::map<std::string, DrumParams>;
// dsKitBase(overrides): every voice from a template with changes (plus the hidden `_chip`
// voice), then the overrides replace single parameters, each voice keeping its model.
std::map<std::string, DrumVoice> dsKitBase(const DrumOverrides& overrides = {});

// DS_KITS, in order; "Classic" first.
const std::vector<DrumKit>& dsKits();
const DrumKit* dsBuiltinKit(const std::string& name);
bool dsIsBuiltin(const std::string& name);
inline constexpr const char* DS_CLASSIC = "Classic";

// The choke group of a voice in a kit (0 = none); a kit without a map uses {hat: 1, ohat: 1}.
int dsChokeGroup(const DrumKit& kit, const std::string& key);
std::map<std::string, int> dsDefaultChoke();

// The main "length" of a voice: decay, noise decay or tail; none for a voice without them.
std::optional<double> dsVoiceLength(const DrumVoice& v);

// JSON edges: the writer and the normaliser (drops unknown models and voice keys, clamps
// values into their ranges, fills missing parameters from the template, keeps choke groups 1..4).
Json dsKitJson(const DrumKit& kit);
std::optional<DrumKit> normalizeDrumKit(const Json& j, const std::string& fallbackName = "");
// A voice's parameters clamped into range, with non-numbers replaced by the template's value.
DrumParams dsClampParams(const std::string& model, const DrumParams& p);

} // namespace sv
