// The Drum Synth's kit state: the working kit, the user's kits, the selected voice and the
// editing rules (sliders, models, randomize, reset, save, delete, choke groups), with the store.
#pragma once

#include "core/instruments/drums/drum_kits.hpp"
#include "core/util/random.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

class Store;

inline constexpr int DS_NAME_MAX = 30;     // characters of a kit name
inline constexpr int DS_SLIDER_MAX = 1000; // slider positions run 0..1000
inline constexpr double DS_SAVE_DELAY_MS = 300;

namespace dstext {
inline constexpr const char* BUILTIN_NAME = "That name belongs to a built-in kit; pick another.";
inline constexpr const char* BUILTIN_DELETE = "Built-in kits cannot be deleted.";
inline constexpr const char* CLASSIC_COPY = "Classic sounds are fixed recordings of the old engine, so "
                                            "editing starts from a neutral synthesized kit.";
inline constexpr const char* CLASSIC_NOTE =
    "The Classic kit is the app\u2019s original fixed sound set and has no parameters. ";
inline constexpr const char* YOUR_KIT = "Your kit.";
inline constexpr const char* EDITED = " (edited)";
} // namespace dstext

// A slider position (0..1000) to a parameter value: logarithmic or linear over the range,
// rounded to the step and to 4 decimals; and back.
double dsSliderValue(const DrumParamSpec& s, double pos);
int dsSliderPos(const DrumParamSpec& s, double value);
// The read-out: the wave name for the wave parameter; values of 100 or more whole, smaller ones
// with up to 3 decimals; then the unit.
std::string dsValueText(const DrumParamSpec& s, double value);
// A value rounded to the parameter's step (and 4 decimals).
double dsRoundToStep(const DrumParamSpec& s, double value);

struct DrumKitEntry {
    std::string name;  // the kit's name
    std::string label; // as the picker shows it
};

class DrumKitState {
  public:
    // Reads the stored state (no store: the defaults).
    explicit DrumKitState(Store* store = nullptr);

    const DrumKit& working() const { return work_; }
    const std::string& workName() const { return work_.name; }
    const std::map<std::string, DrumKit>& userKits() const { return user_; }
    bool isUserKit(const std::string& name) const { return user_.count(name) > 0; }
    bool workStored() const { return isUserKit(work_.name); }
    bool editable() const { return work_.voices.has_value(); }

    // Built-in kits, then user kits " (yours)", then the working kit " (unsaved)" when it is
    // neither.
    std::vector<DrumKitEntry> kitEntries() const;
    // The line under the picker.
    std::string aboutLine() const;

    std::string selected = "kick";
    bool genre = true;
    std::string groove = "Boom bap";
    int bpm = 92;

    // The voice of the working kit (null for the Classic kit or a missing voice).
    const DrumVoice* voice(const std::string& key) const;

    // Editing. Each answers the message to show ("" for none) and marks the kit edited.
    std::string makeEditable();
    std::string setParam(const std::string& key, const std::string& param, double value);
    std::string chooseModel(const std::string& key, const std::string& model);
    std::string randomize(const std::string& key, Rng& rng);
    std::string resetVoice(const std::string& key);
    std::string setChoke(const std::string& key, int group);
    int chokeGroup(const std::string& key) const { return dsChokeGroup(work_, key); }

    // The name "Save kit" uses: the typed one (trimmed, cut to 30) or the working name without
    // " (edited)" plus " mine".
    std::string saveName(const std::string& typed) const;
    // Whether saving under the name would replace another stored kit (ask first).
    bool saveReplaces(const std::string& name) const;
    // Saves a copy of the working kit under the name; `date` is the local date text.
    std::string saveKit(const std::string& name, const std::string& date);
    std::string deleteKit();
    // Makes a copy of the named kit the working kit; false when there is no such kit.
    bool chooseKit(const std::string& name);

    // Writes dsKits, dsWork, dsWorkName, dsGenre, dsGroove, dsBpm.
    void save();
    // Runs after every change of the kits (so players follow at once).
    std::function<void()> onChange;

  private:
    void markEdited();
    void changed();
    Store* store_;
    DrumKit work_;
    std::map<std::string, DrumKit> user_;
};

} // namespace sv
