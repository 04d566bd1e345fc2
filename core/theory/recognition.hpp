// From notes back to names: which chords a set of notes forms and which scales contain it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

struct ChordMatch {
    std::string name; // "Am7", "C6/A"
    int rootPc = 0;
    std::string sym;
    bool inversion = false; // a bass other than the root was given
    std::string fullName;   // "Minor 7th"
};

// Every chord the notes (pitch classes or MIDI notes) form, best first: root-position readings
// before inversions, then shorter symbols; remaining ties keep the order found.
std::vector<ChordMatch> identifyChords(const std::vector<int>& notes, std::optional<int> bass = std::nullopt);

struct ScaleMatch {
    std::string rootName; // ROOTS12 spelling
    int rootPc = 0;
    std::string scale;  // a SCALES name
    bool tonic = false; // the root is one of the given notes
};

// Every scale and root whose notes include all the given pitch classes: tonic matches first, then
// by the scale's search rank, then by ascending root.
std::vector<ScaleMatch> scalesContaining(const std::vector<int>& pcs);

// Every note from low to high inclusive that belongs to the scale on that root; empty for an
// unknown root or scale. The range is limited to notes -128..255, beyond anything playable.
std::vector<int> scaleMidis(std::string_view root, std::string_view scale, int low, int high);

} // namespace sv
