// Song model, templates and song stepping.
#include "core/compose/song.hpp"

#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sv {
namespace {

// Each byte goes through unsigned char before std::tolower, so a negative char is never passed in.
// Only single-byte letters change.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool has(const std::string& hay, const char* needle) {
    return hay.find(needle) != std::string::npos;
}

// Cut to n characters (UTF-8 code points).
std::string cut(const std::string& s, size_t n) {
    // A byte starts a code point unless its top bits are 10. The loop stops at the lead byte of
    // code point n+1, so a multibyte character is never split. For example, cutting "aéb" to 2
    // keeps "aé", which is 3 bytes.
    size_t cps = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (cps == n) break;
            ++cps;
        }
    }
    return s.substr(0, i);
}

} // namespace

// Anything that is not an object gives an empty Song. A scene is kept only if it parses and has a
// non-empty id. A section field with the wrong type is ignored, so its default stays.
Song normalizeSong(const Json& j) {
    Song s;
    if (!j.is_object()) return s;
    if (auto it = j.find("scenes"); it != j.end() && it->is_array())
        for (const Json& sc : *it)
            if (auto scene = sceneFromJson(sc); scene && !scene->id.empty()) {
                scene->name = cut(scene->name, MAX_SCENE_NAME);
                s.scenes.push_back(std::move(*scene));
            }
    if (auto it = j.find("secs"); it != j.end() && it->is_array())
        for (const Json& x : *it) {
            if (!x.is_object()) continue;
            Section sec;
            sec.bars = 1; // a bar count that is missing or no number counts as 1
            if (auto v = x.find("id"); v != x.end() && v->is_string()) sec.id = v->get<std::string>();
            if (auto v = x.find("name"); v != x.end() && v->is_string())
                sec.name = cut(v->get<std::string>(), MAX_SECTION_NAME);
            // A fractional bar count is floored and then clamped to 1..64. So 2.9 gives 2, 0 gives
            // 1, and 100 gives 64.
            if (auto v = x.find("bars"); v != x.end() && v->is_number() && std::isfinite(v->get<double>()))
                sec.bars = static_cast<int>(clamp(std::floor(v->get<double>()), 1, MAX_SECTION_BARS));
            if (auto v = x.find("scene"); v != x.end() && v->is_string()) sec.scene = v->get<std::string>();
            // Only true entries are stored. A part mapped to false or to a non-boolean is simply
            // absent, which is the same as unmuted.
            if (auto v = x.find("mutes"); v != x.end() && v->is_object())
                for (auto m = v->begin(); m != v->end(); ++m)
                    if (m->is_boolean() && m->get<bool>()) sec.mutes[m.key()] = true;
            if (auto v = x.find("fill"); v != x.end() && v->is_boolean()) sec.fill = v->get<bool>();
            s.secs.push_back(std::move(sec));
        }
    if (auto it = j.find("loop"); it != j.end() && it->is_boolean()) s.loop = it->get<bool>();
    return s;
}

// Writes the same keys that normalizeSong reads, so a saved song loads back with the same
// sections.
Json songToJson(const Song& s) {
    Json scenes = Json::array(), secs = Json::array();
    for (const Scene& sc : s.scenes)
        scenes.push_back(sceneToJson(sc));
    for (const Section& x : s.secs)
        secs.push_back({{"id", x.id},
                        {"name", x.name},
                        {"bars", x.bars},
                        {"scene", x.scene},
                        {"mutes", x.mutes},
                        {"fill", x.fill}});
    return {{"scenes", scenes}, {"secs", secs}, {"loop", s.loop}};
}

// Returns the first scene with a matching id. The pointer points into s.scenes and is invalid once
// that vector changes.
const Scene* findScene(const Song& s, const std::string& id) {
    for (const Scene& sc : s.scenes)
        if (sc.id == id) return &sc;
    return nullptr;
}

// Six characters drawn from 36. The result is not checked against ids already in use.
std::string newId(Rng& rng) {
    static const char* D = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id;
    for (int i = 0; i < 6; ++i)
        id += D[rng.below(36)];
    return id;
}

// For example, count 27 gives the name "Scene B" (27 % 26 = 1) and colour 3 (27 % 6).
Scene captureScene(const HpState& hp, const std::string& name, size_t count, Rng& rng) {
    Scene s = hpScene(hp);
    s.voicings.clear(); // voiced again when the song is prepared
    s.id = newId(rng);
    s.name = cut(name.empty() ? "Scene " + std::string(1, char('A' + count % 26)) : name, MAX_SCENE_NAME);
    s.color = static_cast<int>(count % 6);
    return s;
}

// Only the musical content and key are replaced. Clearing voicings forces prepSong to voice the
// new progression again.
void updateSceneFromLoop(Scene& scene, const HpState& hp) {
    scene.prog = hp.prog;
    scene.drum = hp.drum;
    scene.melody = hp.melody;
    scene.counter = hp.counter;
    scene.bassline = hp.bassline;
    scene.style = hp.style;
    scene.root = hp.root;
    scene.scale = hp.scale;
    scene.voicings.clear();
}

// An absent drum pattern or an empty style, root or scale keeps the editor's current value. The
// other three parts are always overwritten.
void loadSceneToEditor(HpState& hp, const Scene& scene) {
    hp.prog = scene.prog;
    if (scene.drum) hp.drum = *scene.drum;
    hp.melody = scene.melody;
    hp.counter = scene.counter;
    hp.bassline = scene.bassline;
    if (!scene.style.empty()) hp.style = scene.style;
    if (!scene.root.empty()) hp.root = scene.root;
    if (!scene.scale.empty()) hp.scale = scene.scale;
    hp.bassEdited = true;
    hp.counterEdited = true;
}

// Built once on first use. The returned reference stays valid for the life of the program.
const std::vector<SongTemplate>& SG_TPL() {
    static const std::vector<SongTemplate> T = {
        {"Pop song",
         {{"Intro", 4, {"drums", "bass", "melody", "counter"}, false},
          {"Verse", 8, {"counter"}, false},
          {"Pre-chorus", 4, {"melody"}, true},
          {"Chorus", 8, {}, true},
          {"Verse", 8, {"counter"}, false},
          {"Chorus", 8, {}, true},
          {"Bridge", 4, {"drums", "melody"}, false},
          {"Chorus", 8, {}, false},
          {"Outro", 4, {"drums", "bass"}, false}}},
        {"Club track",
         {{"Intro", 16, {"chords", "bass", "melody", "counter"}, false},
          {"Build", 8, {"bass", "counter"}, true},
          {"Drop", 16, {}, false},
          {"Breakdown", 8, {"drums", "bass"}, false},
          {"Build", 8, {"bass"}, true},
          {"Drop", 16, {}, false},
          {"Outro", 16, {"chords", "melody", "counter"}, false}}},
        {"Hip-hop beat",
         {{"Intro", 4, {"drums"}, false},
          {"Verse", 16, {"melody", "counter"}, false},
          {"Hook", 8, {}, true},
          {"Verse", 16, {"melody", "counter"}, false},
          {"Hook", 8, {}, false},
          {"Outro", 4, {"drums"}, false}}},
        {"Short loop song (1 min)",
         {{"Intro", 4, {"drums", "bass"}, false},
          {"A", 8, {"counter"}, false},
          {"B", 8, {}, true},
          {"A", 8, {"counter"}, false},
          {"Outro", 4, {"drums"}, false}}},
    };
    return T;
}

// The match is a case-insensitive substring, so "Big Chorus" counts. A name ending in b also
// counts, such as "B" in the short loop template.
bool playsSceneB(const std::string& name) {
    const std::string n = lower(name);
    for (const char* w : {"chorus", "drop", "hook", "climax", "main"})
        if (has(n, w)) return true;
    return !n.empty() && n.back() == 'b';
}

// If two templates share a name, the last one wins. Existing sections are replaced, and scenes are
// kept.
bool songFromTemplate(Song& song, const std::string& name, const HpState& hp, Rng& rng) {
    const SongTemplate* tpl = nullptr;
    for (const SongTemplate& t : SG_TPL())
        if (name == t.name) tpl = &t;
    if (!tpl) return false;
    if (song.scenes.empty()) song.scenes.push_back(captureScene(hp, "Scene A", 0, rng));
    const std::string a = song.scenes[0].id;
    // With a single scene, b falls back to a, so every section plays it.
    const std::string b = song.scenes.size() > 1 ? song.scenes[1].id : a;
    song.secs.clear();
    for (const TemplateSection& t : tpl->secs) {
        Section s;
        s.id = newId(rng);
        s.name = t.name;
        s.bars = t.bars;
        s.scene = playsSceneB(t.name) ? b : a;
        for (const char* m : t.mutes)
            s.mutes[m] = true;
        s.fill = t.fill;
        song.secs.push_back(std::move(s));
    }
    return true;
}

// Names are matched as lowercase substrings, and the rules add up. "Pre-chorus" contains "pre" and
// "chorus", so it mutes bass, gets a fill and plays scene B. With no scenes the scene id is empty,
// and songStepPlay then plays nothing for these sections.
std::vector<Section> sectionsFromPlan(const std::vector<std::pair<std::string, int>>& plan, const Song& song,
                                      Rng& rng) {
    std::vector<Section> out;
    const std::string a = song.scenes.empty() ? "" : song.scenes[0].id;
    const std::string b = song.scenes.size() > 1 ? song.scenes[1].id : a;
    for (const auto& [name, bars] : plan) {
        Section s;
        s.id = newId(rng);
        s.name = cut(name, MAX_SECTION_NAME);
        s.bars = std::clamp(bars, 1, MAX_SECTION_BARS);
        s.scene = playsSceneB(name) ? b : a;
        const std::string n = lower(name);
        if (has(n, "intro") || has(n, "outro")) s.mutes["drums"] = s.mutes["counter"] = true;
        if (has(n, "verse")) s.mutes["counter"] = true;
        if (has(n, "breakdown") || has(n, "bridge")) s.mutes["drums"] = s.mutes["bass"] = true;
        if (has(n, "build") || has(n, "pre")) {
            s.mutes["bass"] = true;
            s.fill = true;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// startBar holds running totals. Sections of 4, 8 and 4 bars give 0, 4 and 12, with totalBars 16.
// A scene with an empty progression is voiced on the loop's tonic chord.
PreparedSong prepSong(const Song& song, const HpState& hp) {
    PreparedSong p;
    p.song = song;
    for (const Section& s : song.secs) {
        p.startBar.push_back(p.totalBars);
        p.totalBars += std::clamp(s.bars, 1, MAX_SECTION_BARS);
    }
    for (Scene& sc : p.song.scenes)
        sc.voicings = voiceProgression(sc.prog.empty() ? std::vector<Chord>{hpTonic(hp)} : sc.prog, hp.vl);
    return p;
}

std::optional<size_t> songStepPlay(const PreparedSong& p, int64_t step, double time, double stepDur,
                                   const SceneDefaults& def, SceneEmitter& out) {
    if (step < 0) return std::nullopt;
    // A bar is 16 steps. Sections are checked in order, and the first one whose bar range holds
    // the bar is used.
    const int64_t bar = step / 16;
    for (size_t i = 0; i < p.song.secs.size(); ++i) {
        const Section& s = p.song.secs[i];
        if (bar < p.startBar[i] || bar >= p.startBar[i] + std::clamp(s.bars, 1, MAX_SECTION_BARS)) continue;
        const Scene* sc = findScene(p.song, s.scene);
        // A section whose scene is missing still reports its index, but plays nothing.
        if (!sc) return i;
        PlayOptions o;
        o.layers = std::map<std::string, bool>{};
        o.mutes = s.mutes;
        // rel counts steps from the section's first bar. With startBar 4 and step 70, the bar is 4
        // and rel is 6.
        const int64_t rel = step - int64_t(p.startBar[i]) * 16;
        // The fill plays only during the section's last bar. For bars = 8, that is rel 112..127.
        o.fill = s.fill && rel / 16 == s.bars - 1;
        playScene(*sc, rel, time, stepDur, o, def, out);
        return i;
    }
    return std::nullopt;
}

// Seconds are rounded half up, and a rounded 60 carries into the minutes. So 59.6 gives "1:00"
// rather than "0:60", 65 gives "1:05", and a negative value gives "0:00".
std::string songClock(double seconds) {
    const double s = std::max(0.0, seconds);
    const int m = static_cast<int>(std::floor(s / 60));
    int r = static_cast<int>(roundHalfUp(s - 60 * m));
    std::string mm = std::to_string(m);
    if (r == 60) {
        mm = std::to_string(m + 1);
        r = 0;
    }
    return mm + ":" + (r < 10 ? "0" : "") + std::to_string(r);
}

std::string songSummary(const Song& s, double bpm) {
    if (s.secs.empty()) return "No sections yet";
    int bars = 0;
    for (const Section& x : s.secs)
        bars += x.bars;
    const double b = std::isfinite(bpm) ? clamp(bpm, 50, 200) : 120;
    // Each bar is 4 beats, and a beat is 60 / b seconds, giving bars × 240 / b. For 16 bars at 120
    // bpm that is 32 s, shown as "0:32". bpm is clamped to 50..200 first.
    return numText(bars) + " bars \u00b7 " + songClock(bars * 240 / b) + " at " + numText(b) + " bpm";
}

} // namespace sv
