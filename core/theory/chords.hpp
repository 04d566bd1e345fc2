// The chord object and the ways to make one: from a symbol, from a scale, from a Roman numeral.
#pragma once

#include "core/util/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// The chord record passed between every part that handles progressions. Plain data: a caller may
// carry fields of its own in `extra` (a JSON object).
struct Chord {
    std::string root;  // data spelling, "F#"
    int rootPc = 0;    // 0-11
    std::string sym;   // a CHORDS symbol
    std::string roman; // as shown ("♭VII", "ii7"); empty when not made from a numeral
    std::string tag = "Diatonic";
    std::vector<int> semis;           // semitones above the root, from the symbol
    std::vector<std::string> spelled; // the notes spelled from the root
    std::optional<int> deg;           // 0-6, the scale degree it was built on
    Json extra = Json::object();
};

// Nothing when the root is no note name or the symbol is not in CHORDS. Extra fields that are not
// an object are ignored.
std::optional<Chord> mkChord(std::string_view root, std::string_view sym, std::string_view roman = "",
                             std::string_view tag = "Diatonic", const Json& extra = Json::object());

// "F♯m7♭5"
std::string chordName(const Chord& chord);

// The first CHORDS symbol with the same pitch-class set and the same number of notes.
std::optional<std::string> matchChord(const std::vector<int>& semis);

// Numeral of a chord on a scale degree: degree semitones 3, index 2, "" -> "♭III". Empty for an
// index outside 0-6.
std::string romanFor(int degSemis, int degIndex, std::string_view sym);

// Triads (or seventh chords) stacked in thirds on each degree of a seven-degree formula; empty
// for any other formula or a root outside the grammar.
std::vector<Chord> diatonic(std::string_view root, std::string_view formula, bool sevenths);

// "ii7", "bVII", "vii°7" in the key of `keyRoot` measured against `formula`. Nothing for text that
// is no numeral, a root outside the grammar, or a degree the formula does not have.
std::optional<Chord> romanChord(std::string_view numeral, std::string_view keyRoot, std::string_view formula,
                                std::string_view tag = "Diatonic");

// The record as JSON, fields in the documented order, then the caller's extra fields.
Json chordToJson(const Chord& chord);
// Reads a stored chord back; the notes are rebuilt from root and symbol so a damaged record can
// never carry notes that disagree with its name. Nothing when root or symbol is unusable.
std::optional<Chord> chordFromJson(const Json& j);

} // namespace sv
