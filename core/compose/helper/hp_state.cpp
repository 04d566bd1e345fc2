// The Producer Helper state: defaults, repair on read, and the loop as a scene.
#include "core/compose/helper/hp_state.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// Lane strings are read one character per 16th step, and only 'x' counts as a hit. An empty string
// leaves its lane silent, because tplGrid stops at the terminating null.
const DrumStyle STYLES[9] = {
    {"House", {"x...x...x...x...", "", "....x.......x...", ".x.x.x.x.x.x.x.x", "..x...x...x...x.", ""}},
    {"Techno",
     {"x...x...x...x...", "", "....x.......x...", "xx.xxx.xxx.xxx.x", "..x...x...x...x.",
      "...x.....x....x."}},
    {"Boom bap", {"x......x..x.....", "....x.......x...", "", "x.x.x.x.x.x.x.x.", "..............x.", ""}},
    {"Trap", {"x......x...x....", "", "........x.......", "x.x.x.x.xxx.x.xx", "", ".......x.......x"}},
    {"Drum & bass", {"x.........x.....", "....x.......x...", "", "x.x.x.x.x.x.x.x.", ".......x........", ""}},
    {"Breakbeat", {"x.x.......x..x..", "....x..x.x..x...", "", "x.x.x.x.x.x.x.x.", "", ".......x.......x"}},
    {"Dembow / reggaeton", {"x...x...x...x...", "...x..x....x..x.", "", "x.x.x.x.x.x.x.x.", "", ""}},
    {"UK garage (2-step)",
     {"x.........x.....", "....x.......x...", "", "..x...x...x...xx", "......x.......x.",
      ".x.....x.x......"}},
    {"Rock", {"x.......x.x.....", "....x.......x...", "", "x.x.x.x.x.x.x.x.", "", ""}},
};

// Every lane in LANES_D exists in the grid, even when empty, so later lookups by lane name find a
// value for each lane.
DrumGrid emptyGrid() {
    DrumGrid g;
    for (const char* lane : LANES_D)
        g[lane] = {};
    return g;
}

// Starts from the empty grid, so an unknown name gives all lanes off. The per-lane loop stops at
// 16 steps or at the string's end, whichever comes first, so a short pattern leaves its remaining
// steps off.
DrumGrid tplGrid(const std::string& name) {
    DrumGrid g = emptyGrid();
    for (const DrumStyle& s : STYLES) {
        if (name != s.name) continue;
        for (size_t l = 0; l < LANES_D.size(); ++l)
            for (size_t i = 0; i < 16 && s.lanes[l][i]; ++i)
                g[LANES_D[l]][i] = s.lanes[l][i] == 'x';
    }
    return g;
}

namespace {

// The keys normalizeHp reads itself; any other stored key is carried through untouched in `rest`.
const char* const OWN_FIELDS[] = {"root",          "scale",    "sev",   "prog",  "bpm",    "layers",
                                  "style",         "vl",       "swing", "drum",  "melody", "inst",
                                  "counter",       "bassline", "vocal", "vbars", "vox",    "bassEdited",
                                  "counterEdited", "lab",      "genre", "den",   "con",    "rng"};

bool isOwn(const std::string& k) {
    for (const char* f : OWN_FIELDS)
        if (k == f) return true;
    return false;
}

// An unknown scale name falls back to the natural-minor formula.
std::string formulaOf(const std::string& scale) {
    const ScaleEntry* e = findScale(scale);
    return e ? std::string(e->formula) : "1 2 b3 4 5 b6 b7";
}

} // namespace

// Seven-degree scales are their own parent. Other scales pick natural minor when their semitones
// include 3 (a minor third), else major.
std::string hpParentFormula(const HpState& s) {
    const std::string f = formulaOf(s.scale);
    const auto semis = scaleSemis(s.scale);
    if (semis.size() == 7) return f;
    const bool minor3 = std::find(semis.begin(), semis.end(), 3) != semis.end();
    return minor3 ? "1 2 b3 4 5 b6 b7" : "1 2 3 4 5 6 7";
}

// The third parsed degree (index 2) decides: 3 semitones means minor.
bool hpIsMinor(const HpState& s) {
    const auto steps = parseFormula(hpParentFormula(s));
    return steps.size() > 2 && steps[2].semis == 3;
}

// Falls back to A minor when the parent scale yields no diatonic chords.
Chord hpTonic(const HpState& s) {
    auto d = diatonic(s.root, hpParentFormula(s), false);
    if (!d.empty()) return d[0];
    return *mkChord("A", "m");
}

// The drum grid defaults to the House template before reading, so a missing or unreadable "drum"
// key still leaves a groove. A non-object input is treated as an empty object, so every field
// keeps its default.
HpState normalizeHp(const Json& j) {
    HpState s;
    s.drum = tplGrid("House");
    const Json o = j.is_object() ? j : Json::object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!isOwn(it.key())) s.rest[it.key()] = it.value();
    const auto str = [&](const char* k, std::string& to) {
        if (auto it = o.find(k); it != o.end() && it->is_string()) to = it->get<std::string>();
    };
    const auto boolean = [&](const char* k, bool& to) {
        if (auto it = o.find(k); it != o.end() && it->is_boolean()) to = it->get<bool>();
    };
    // Rejects non-numbers and non-finite values (the field keeps its default) and clamps the rest.
    // For example, a stored bpm of 300 becomes 200.
    const auto num = [&](const char* k, double& to, double lo, double hi) {
        if (auto it = o.find(k); it != o.end() && it->is_number() && std::isfinite(it->get<double>()))
            to = clamp(it->get<double>(), lo, hi);
    };
    str("root", s.root);
    // The root is checked before the scale and the progression use it.
    if (!pcOf(s.root)) s.root = "A";
    str("scale", s.scale);
    if (!findScale(s.scale)) s.scale = "Natural minor (Aeolian)";
    boolean("sev", s.sev);
    num("bpm", s.bpm, 50, 200);
    if (auto it = o.find("layers"); it != o.end() && it->is_object())
        for (auto l = it->begin(); l != it->end(); ++l)
            if (l->is_boolean()) s.layers[l.key()] = l->get<bool>();
    str("style", s.style);
    if (!validStyle(s.style)) s.style = "stab";
    boolean("vl", s.vl);
    str("lab", s.lab);
    if (s.lab != "name" && s.lab != "deg" && s.lab != "none") s.lab = "name";
    str("genre", s.genre);
    if (s.genre.empty()) s.genre = "House";
    num("den", s.den, 0.1, 1);
    str("con", s.con);
    if (s.con != "arch" && s.con != "rise" && s.con != "fall" && s.con != "wave" && s.con != "flat")
        s.con = "arch";
    str("rng", s.rng);
    if (s.rng != "low" && s.rng != "mid" && s.rng != "high") s.rng = "mid";
    num("swing", s.swing, 50, 70);
    if (auto it = o.find("drum"); it != o.end())
        if (auto g = drumGridFromJson(*it)) s.drum = *g;
    if (auto it = o.find("melody"); it != o.end() && it->is_array()) {
        s.melody = stepNotesFromJson(*it);
        // Set even for an empty array, which tells a deliberately empty melody apart from one
        // never stored.
        s.melodyStored = true;
    }
    if (auto it = o.find("counter"); it != o.end()) s.counter = stepNotesFromJson(*it);
    if (auto it = o.find("bassline"); it != o.end()) s.bassline = stepNotesFromJson(*it);
    if (auto it = o.find("inst"); it != o.end() && it->is_object())
        for (auto l = it->begin(); l != it->end(); ++l)
            if (l->is_string()) s.inst[l.key()] = l->get<std::string>();
    if (auto it = o.find("vocal"); it != o.end()) s.vocal = sungNotesFromJson(*it);
    double vbars = 0;
    num("vbars", vbars, 0, 64);
    // Clamped to 0-64 and then truncated, so a stored 12.7 becomes 12.
    s.vbars = static_cast<int>(vbars);
    if (auto it = o.find("vox"); it != o.end() && it->is_object()) s.vox = *it;
    boolean("bassEdited", s.bassEdited);
    boolean("counterEdited", s.counterEdited);
    // A stored progression wins even when empty, and at most MAX_SCENE_CHORDS readable chords are
    // kept. Only a missing or non-array "prog" triggers the default.
    if (auto it = o.find("prog"); it != o.end() && it->is_array()) {
        for (const Json& c : *it)
            if (auto ch = chordFromJson(c); ch && s.prog.size() < MAX_SCENE_CHORDS) s.prog.push_back(*ch);
    } else {
        const auto d = diatonic(s.root, hpParentFormula(s), s.sev);
        if (d.size() == 7)
            for (int deg : {0, 5, 2, 6})
                s.prog.push_back(d[size_t(deg)]);
    }
    // Fitting has to come after the progression is settled, because the loop length depends on the
    // chord count.
    const int steps = hpLoopSteps(s);
    hpFitToLoop(s.melody, steps);
    hpFitToLoop(s.counter, steps);
    hpFitToLoop(s.bassline, steps);
    return s;
}

int hpLoopSteps(const HpState& s) {
    // For example, four chords give 64 steps, and an empty progression still gives 16.
    return 16 * std::max<int>(1, static_cast<int>(s.prog.size()));
}

void hpFitToLoop(std::vector<StepNote>& notes, int loopSteps) {
    for (StepNote& n : notes)
        if (n.st < loopSteps && n.st + n.len > loopSteps) n.len = loopSteps - n.st;
}

Json hpToJson(const HpState& s) {
    // Starts from the preserved foreign fields, then overwrites every owned key except "vox",
    // which is written only when not null.
    Json o = s.rest;
    Json prog = Json::array();
    for (const Chord& c : s.prog)
        prog.push_back(chordToJson(c));
    o["root"] = s.root;
    o["scale"] = s.scale;
    o["sev"] = s.sev;
    o["prog"] = prog;
    o["bpm"] = jsNum(s.bpm);
    o["layers"] = s.layers;
    o["style"] = s.style;
    o["vl"] = s.vl;
    o["lab"] = s.lab;
    o["genre"] = s.genre;
    o["den"] = jsNum(s.den);
    o["con"] = s.con;
    o["rng"] = s.rng;
    o["swing"] = jsNum(s.swing);
    o["drum"] = drumGridToJson(s.drum);
    o["melody"] = stepNotesToJson(s.melody);
    o["counter"] = stepNotesToJson(s.counter);
    o["bassline"] = stepNotesToJson(s.bassline);
    o["inst"] = s.inst;
    o["vocal"] = sungNotesToJson(s.vocal);
    o["vbars"] = s.vbars;
    if (!s.vox.is_null()) o["vox"] = s.vox;
    o["bassEdited"] = s.bassEdited;
    o["counterEdited"] = s.counterEdited;
    return o;
}

std::vector<std::vector<int>> hpVoicings(const HpState& s) {
    // An empty progression is voiced as the tonic chord alone.
    return voiceProgression(s.prog.empty() ? std::vector<Chord>{hpTonic(s)} : s.prog, s.vl);
}

Scene hpScene(const HpState& s) {
    Scene sc;
    sc.prog = s.prog;
    sc.voicings = hpVoicings(s);
    sc.drum = s.drum;
    const int steps = hpLoopSteps(s);
    sc.melody = s.melody;
    sc.counter = s.counter;
    sc.bassline = s.bassline;
    // The copies are fitted, not the state, so notes past the current loop stay stored in `s`.
    hpFitToLoop(sc.melody, steps);
    hpFitToLoop(sc.counter, steps);
    hpFitToLoop(sc.bassline, steps);
    sc.style = s.style;
    sc.vocal = s.vocal;
    sc.vbars = s.vbars;
    sc.vox = s.vox;
    sc.root = s.root;
    sc.scale = s.scale;
    return sc;
}

SceneDefaults hpDefaults(const HpState& s) {
    SceneDefaults d;
    d.tonic = hpTonic(s);
    d.style = s.style;
    d.layers = s.layers;
    d.inst = s.inst;
    return d;
}

std::string hpFileBase(const HpState& s) {
    std::string root;
    // Replaces each '#' with 's': a root of "F#" gives "sonorvale-Fs-" followed by the BPM text
    // and "bpm".
    for (char c : s.root)
        root += c == '#' ? 's' : c;
    return "sonorvale-" + root + "-" + numText(s.bpm) + "bpm";
}

} // namespace sv
