// The Arrange Scenes song (store key `song`): scenes captured from the loop, sections that play
// them with parts muted, the templates, and stepping through the whole song.
#pragma once

#include "core/compose/helper/hp_state.hpp"
#include "core/compose/scene.hpp"
#include "core/util/random.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

inline constexpr const char* SONG_KEY = "song";
inline constexpr size_t MAX_SECTION_NAME = 24;
inline constexpr int MAX_SECTION_BARS = 64;

struct Section {
    std::string id;
    std::string name = "Section";
    int bars = 8; // 1-64
    std::string scene;
    std::map<std::string, bool> mutes; // part -> muted
    bool fill = false;
};

struct Song {
    std::vector<Scene> scenes;
    std::vector<Section> secs;
    bool loop = false;
};

Song normalizeSong(const Json& j);
Json songToJson(const Song& s);
const Scene* findScene(const Song& s, const std::string& id);

// Six random base-36 characters.
std::string newId(Rng& rng);
// "Scene " + A-Z by count (mod 26), colour count mod 6.
Scene captureScene(const HpState& hp, const std::string& name, size_t count, Rng& rng);
// "Update from loop": the loop's parts, style and key; id, name, colour and sung line stay.
void updateSceneFromLoop(Scene& scene, const HpState& hp);
// "Edit in helper": the scene's parts (and style and key when present) into the loop; the bass
// line and countermelody count as edited by hand.
void loadSceneToEditor(HpState& hp, const Scene& scene);

struct TemplateSection {
    const char* name;
    int bars;
    std::vector<const char*> mutes;
    bool fill;
};
struct SongTemplate {
    const char* name;
    std::vector<TemplateSection> secs;
};
const std::vector<SongTemplate>& SG_TPL();
// Whether a template section plays scene B.
bool playsSceneB(const std::string& sectionName);
// Builds the sections of the named template; with no scenes the loop is captured as "Scene A"
// first. False for an unknown name.
bool songFromTemplate(Song& song, const std::string& name, const HpState& hp, Rng& rng);
// Sections from a planner's (name, bars) list with the mutes its names imply.
std::vector<Section> sectionsFromPlan(const std::vector<std::pair<std::string, int>>& plan, const Song& song,
                                      Rng& rng);

// The song ready to step: every section's first bar and every scene voiced.
struct PreparedSong {
    Song song;
    std::vector<int> startBar;
    int totalBars = 0;
};
PreparedSong prepSong(const Song& song, const HpState& hp);

// Plays song step `step` (nothing for a missing section or scene); answers the section index.
std::optional<size_t> songStepPlay(const PreparedSong& p, int64_t step, double time, double stepDur,
                                   const SceneDefaults& def, SceneEmitter& out);

// "m:ss"
std::string songClock(double seconds);
// "N bars · m:ss at B bpm", or "No sections yet".
std::string songSummary(const Song& s, double bpm);

} // namespace sv
