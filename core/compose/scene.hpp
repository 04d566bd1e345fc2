// The scene the shared step player plays, and `playScene`: one 16th step of chords, drums, bass,
// countermelody, melody and the sung line, sent through one emitter (collect or play).
#pragma once

#include "core/compose/smf.hpp"
#include "core/theory/chords.hpp"
#include "core/util/json.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

// A note of a part, in 16th steps from the loop's start.
struct StepNote {
    double st = 0;
    double len = 1;
    int m = 60;
};

// A sung note: its syllable `t` ("-" holds the vowel) and phonemes `ph`.
struct SungNote {
    double st = 0;
    double len = 1;
    int m = 60;
    std::optional<double> vel;
    std::string t;
    std::string ph;
};

inline constexpr std::array<const char*, 6> LANES_D = {"kick", "snare", "clap", "hat", "ohat", "perc"};
using DrumGrid = std::map<std::string, std::array<bool, 16>>;

struct Scene {
    std::vector<Chord> prog; // one per bar; empty plays the tonic for one bar
    std::vector<std::vector<int>> voicings;
    std::optional<DrumGrid> drum;
    std::vector<StepNote> melody, counter, bassline;
    std::string style; // "block", "stab", "pulse", "arp"; empty: the helper's
    std::vector<SungNote> vocal;
    int vbars = 0;
    Json vox = nullptr;
    // A stored scene also has these.
    std::string id, name, root, scale;
    int color = 0;
};

inline constexpr size_t MAX_SCENE_CHORDS = 8;
inline constexpr size_t MAX_SCENE_NAME = 30;

// Part notes from JSON: malformed entries and non-positive lengths dropped, keys held to 0-127.
std::vector<StepNote> stepNotesFromJson(const Json& j);
Json stepNotesToJson(const std::vector<StepNote>& notes);
std::vector<SungNote> sungNotesFromJson(const Json& j);
Json sungNotesToJson(const std::vector<SungNote>& notes);
// A lane -> 16 booleans grid; nothing when `j` is not an object. Missing lanes are empty.
std::optional<DrumGrid> drumGridFromJson(const Json& j);
Json drumGridToJson(const DrumGrid& g);
bool validStyle(const std::string& s);

// The stored scene's normaliser (nothing when it is not an object) and its writer.
std::optional<Scene> sceneFromJson(const Json& j);
Json sceneToJson(const Scene& s);

// What a part plays through. Collection records events; playing sounds them.
class SceneEmitter {
  public:
    virtual ~SceneEmitter() = default;
    virtual void drum(const std::string& lane, double time, double vel, double dur) = 0;
    virtual void note(const std::string& part, const std::string& inst, int midi, double time, double dur,
                      double vel) = 0;
    // A sung note: `dur` is its full length.
    virtual void sung(const SungNote& n, double time, double dur, double vel) = 0;
};

// Records every event for the MIDI export.
class CollectEmitter final : public SceneEmitter {
  public:
    std::vector<SceneEvent> events;
    void drum(const std::string& lane, double time, double vel, double dur) override;
    void note(const std::string& part, const std::string& inst, int midi, double time, double dur,
              double vel) override;
    void sung(const SungNote& n, double time, double dur, double vel) override;
};

// The Producer Helper's settings a scene falls back on.
struct SceneDefaults {
    Chord tonic;
    std::string style = "stab";
    std::map<std::string, bool> layers;      // part -> off when false
    std::map<std::string, std::string> inst; // part -> instrument id
};

struct PlayOptions {
    std::optional<std::map<std::string, bool>> layers; // the helper's when absent
    std::map<std::string, bool> mutes;
    bool fill = false;
    std::map<std::string, std::string> inst; // overrides the helper's choices
    std::string solo;                        // a render limited to this part
};

struct StepInfo {
    int bar = 0;
    int stepInBar = 0;
    Chord chord;
    int64_t pos = 0;
    int64_t loopLen = 16;
};

StepInfo playScene(const Scene& scene, int64_t step, double time, double stepDur, const PlayOptions& opt,
                   const SceneDefaults& def, SceneEmitter& out);

// The voicing a bar plays: the scene's, else root position from MIDI 48.
std::vector<int> barVoicing(const Scene& scene, const Chord& chord, int bar);

// Clock-free stepping: the step duration, the swing fraction and every step's time.
struct StepPlan {
    double bpm = 120;
    double stepDur = 0.125;
    double swing = 0;
    std::vector<double> times;
};
// BPM held to 50-200 (not a number: 120); swing setting held to 50-70.
StepPlan simulateSteps(int64_t steps, double bpm, double swingSetting);
// The loop's bars: the chord count (at least 1), stretched to whole chord loops covering a longer
// sung line when the vocal layer is on.
int sceneLoopBars(const Scene& scene, bool vocalOn);

} // namespace sv
