// The Producer Helper's stored loop (store key `hp`): its normaliser, writer and `hpScene`, the
// seam through which the step player, the arranger and the exports read the loop.
#pragma once

#include "core/compose/scene.hpp"

#include <map>
#include <string>
#include <vector>

namespace sv {

inline constexpr const char* HP_KEY = "hp";

struct HpState {
    std::string root = "A";
    std::string scale = "Natural minor (Aeolian)";
    bool sev = false;
    std::vector<Chord> prog; // at most 8
    double bpm = 122;        // 50-200
    std::map<std::string, bool> layers = {{"drums", true},  {"chords", true},  {"bass", true},
                                          {"melody", true}, {"counter", true}, {"vocal", true}};
    std::string style = "stab";
    bool vl = true;              // "Smooth voicing"
    std::string lab = "name";    // highlighter labels: "name", "deg", "none"
    std::string genre = "House"; // the rhythm recommender's style
    double swing = 50;           // percent, 50-70
    DrumGrid drum;
    std::vector<StepNote> melody, counter, bassline;
    double den = 0.5;          // melody density, 0.1-1
    std::string con = "arch";  // melody contour: "arch", "rise", "fall", "wave", "flat"
    std::string rng = "mid";   // melody range: "low", "mid", "high"
    bool melodyStored = false; // a melody was read from the store (even an empty one)
    std::map<std::string, std::string> inst = {
        {"chords", "global"}, {"bass", "f:Bass"}, {"melody", "global"}, {"counter", "f:FM e-piano"}};
    std::vector<SungNote> vocal;
    int vbars = 0;
    Json vox = nullptr;
    bool bassEdited = false, counterEdited = false;
    Json rest = Json::object(); // the fields other features own, kept as stored
};

// The nine built-in drum templates by name, in order.
struct DrumStyle {
    const char* name;
    const char* lanes[6]; // kick, snare, clap, hat, ohat, perc; "" is empty
};
extern const DrumStyle STYLES[9];
// A grid from a template ("x" a hit); all lanes off for an unknown name.
DrumGrid tplGrid(const std::string& name);
DrumGrid emptyGrid();

// Stored fields win over defaults; the progression is cut to 8 chords, notes of non-positive
// length are dropped, keys held to 0-127 and no note sounds past the loop's end. With no stored
// progression the loop opens on the chords of degrees 1, 6, 3 and 7.
HpState normalizeHp(const Json& stored);
Json hpToJson(const HpState& s);

// The scale's formula when it has seven degrees, else natural minor or major by its third.
std::string hpParentFormula(const HpState& s);
bool hpIsMinor(const HpState& s);
// The first diatonic chord of the parent scale.
Chord hpTonic(const HpState& s);
// Voice-led (smooth) or root-position voicings of the progression, or of the tonic alone.
std::vector<std::vector<int>> hpVoicings(const HpState& s);
// The loop's length in 16th steps: 16 per chord, one bar while the progression is empty.
int hpLoopSteps(const HpState& s);
// Notes held to the loop: lengths cut at its end (notes starting after it are kept for when the
// progression grows again; they do not sound).
void hpFitToLoop(std::vector<StepNote>& notes, int loopSteps);
// The loop as the step player's scene; no part note sounds past the loop's end.
Scene hpScene(const HpState& s);
// What a scene falls back on: the tonic, the chord style, the layer switches, the instruments.
SceneDefaults hpDefaults(const HpState& s);
// The file base of the exports: "sonorvale-" + root ("#" as "s") + "-" + BPM + "bpm".
std::string hpFileBase(const HpState& s);

} // namespace sv
