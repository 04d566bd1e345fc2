// The Sequencer's document (store key `seq2`): tracks, patterns, notes, scenes, song rows, the
// mixer fields and the editor view, with its one normaliser and its writer.
#pragma once

#include "core/util/json.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

inline constexpr const char* SEQ_KEY = "seq2";
inline constexpr int SQ_TRACKS = 8;
inline constexpr int SQ_PATS = 8;
inline constexpr int SQ_MAX_LEN = 256;
inline constexpr int SQ_TICKS_PER_STEP = 12; // per 16th note at 1x
inline constexpr int SQ_BAR_TICKS = 192;
inline constexpr int SQ_UNDO_DEPTH = 30;

// The step counts and speeds the pickers offer.
extern const std::vector<int> SQ_LENGTHS;
struct SqSpeed {
    double v;
    const char* label;
};
extern const std::vector<SqSpeed> SQ_SPEEDS;
extern const std::vector<int> SQ_RATCHETS;
// The default synth sounds of tracks 2-8.
extern const std::array<const char*, 7> SQ_DEFAULT_SRC;

using SqLocks = std::map<std::string, double>;

struct SqNote {
    int s = 0;
    std::string k;           // drum voice (drum tracks)
    int m = 60;              // MIDI note (other tracks)
    double v = 0.85;         // velocity 0.05-1
    int l = 1;               // length in steps
    std::optional<double> p; // chance; none = always
    std::string c;           // condition code
    int r = 1;               // ratchet hits
    std::string ramp;        // "", "up", "down"
    int n = 0;               // nudge, 24ths of a step
    bool sl = false;         // slide from the previous note
    int rnd = 0;             // random pitch range in scale steps
    SqLocks pl;              // sound locks for this note
    bool operator==(const SqNote&) const = default;
};

// One automation lane: a normalised value or nothing per step.
struct SqLane {
    std::vector<std::optional<double>> v;
    bool smooth = true;
    bool operator==(const SqLane&) const = default;
};
using SqLanes = std::map<std::string, SqLane>;

struct SqPattern {
    int len = 16;
    double spd = 1;
    std::vector<SqNote> notes;
    SqLanes autos; // stored as `auto`
    bool operator==(const SqPattern&) const = default;
};

struct SqTrack {
    std::string name;
    std::string kind = "synth"; // "drum", "synth", "midi"
    std::string src;
    std::string kit;
    int ch = 1;
    bool mute = false, solo = false;
    double vol = 0.8;
    int oct = 0;
    int pat = 0;
    int queued = -1; // never saved
    std::array<SqPattern, SQ_PATS> pats;
    // mixer
    double pan = 0, sr = 0, sd = 0;
    std::vector<Json> fx;
    Json eq;
};

struct SqScene {
    std::string name;
    std::array<int, SQ_TRACKS> pats{-1, -1, -1, -1, -1, -1, -1, -1};
};

struct SqSongRow {
    int sc = 0;
    int rep = 2;
};

struct SqMix {
    double vol = 0.8, rsize = 2.2, rdamp = 0.45, rret = 0.8;
    std::string dtime = "d8";
    double dfb = 0.35, dtone = 3500, dret = 0.7;
};

struct SqDoc {
    int v = 1;
    double bpm = 118;
    double swing = 0;
    std::string key = "C";
    std::string scale = "Natural minor (Aeolian)";
    std::string mode = "pattern";
    int cur = 0;
    std::array<SqTrack, SQ_TRACKS> tracks;
    std::array<SqScene, SQ_PATS> scenes;
    std::vector<SqSongRow> song{SqSongRow{0, 2}};
    std::string songEnd = "loop";
    Json view = Json::object();
    SqMix mix;
};

// The defaults of a new document.
SqDoc seqDefaults();
// Fills every missing or damaged field with its default, pads tracks and patterns to eight,
// clamps numbers, drops malformed notes, clears queued patterns and switches recording off.
SqDoc normalizeSeq(const Json& stored);
Json seqToJson(const SqDoc& d);

SqNote normalizeNote(const Json& j, bool drum, int len);
Json noteToJson(const SqNote& n, bool drum);

// The speed label ("3/2 (triplet)"), or "" for an unknown speed.
std::string sqSpeedLabel(double spd);
// Ticks per step: 12 / speed, rounded.
int sqStepTicks(double spd);
// A pattern's length in ticks.
int sqPatTicks(const SqPattern& p);
// Whether the track plays pitches (synth or MIDI).
inline bool sqIsDrum(const SqTrack& t) {
    return t.kind == "drum";
}

// Lanes are padded to the pattern's length with empty entries; empty lanes are removed.
void sqFitLanes(SqPattern& p);

} // namespace sv
