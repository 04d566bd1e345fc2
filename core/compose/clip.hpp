// The clip: a short piece of music described once so any destination can take it, and the
// builder that lays a sequence of notes or chords out on a grid.
#pragma once

#include "core/util/json.hpp"

#include <string>
#include <vector>

namespace sv {

struct ClipNote {
    double t = 0; // beats
    double d = 0; // beats
    int m = 60;
    double v = 0.75;
};

struct ClipPart {
    std::string name;
    std::string role = "melody"; // "melody", "chords", "bass" or "counter"
    std::string src;             // an instrument id ("f:Keys")
    std::string inst;            // a Notation instrument key, or empty
    std::vector<ClipNote> notes;
};

struct ClipHit {
    double t = 0;
    std::string k; // drum lane
    double v = 0.8;
};

struct Clip {
    std::string name;
    double bpm = 100;
    int beats = 4;
    int spb = 2; // grid steps per beat
    int bars = 1;
    double swing = 0;
    std::string key;  // root name, empty for none
    std::string mode; // "major", "minor" or empty
    std::vector<ClipHit> drums;
    std::vector<ClipPart> parts;
};

bool clipHasNotes(const Clip& c);
Json clipToJson(const Clip& c);

struct SeqOptions {
    double bpm = 100;
    int beats = 4;
    int spb = 2;
    double dur = 1; // grid steps per element
    std::string role = "melody";
    std::string src = "f:FM4 e-piano";
    std::string key;
    std::string mode;
};

// Element i (a note, a chord, or nothing for a rest) starts at i x dur / spb beats and lasts 0.95
// of that at velocity 0.75; as many bars as the elements need, at least one.
Clip clipFromSeq(const std::string& name, const std::vector<std::vector<int>>& seq, const SeqOptions& o = {});

} // namespace sv
