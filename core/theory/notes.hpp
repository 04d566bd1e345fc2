// Note names, degree formulas and spelling: the text side of pitch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

struct NoteParts {
    int letter = 0;      // index into LETTERS
    int accidentals = 0; // sharps positive, flats negative
    int pc = 0;          // pitch class 0-11
};

// "F#" -> {3, 1, 6}. The first character must be one of LETTERS (upper case); after it each "#"
// raises and each "b" lowers, anything else is ignored. Nothing for any other text.
std::optional<NoteParts> parseNote(std::string_view name);
std::optional<int> pcOf(std::string_view name);

// Display form of a data name: "G##" -> "G𝄪", "Dbb" -> "D𝄫", "Bb" -> "B♭".
std::string pn(std::string_view name);
// Display form of a chord symbol: "m7b5" -> "m7♭5"; letters stay ("dim", "add9").
std::string psym(std::string_view sym);
// The same letter with its accidentals moved by `change` ("F#", -2 -> "Fb"). Nothing for a name
// outside the grammar or an accidental run beyond any musical use.
std::optional<std::string> alter(std::string_view name, int change);

// A MIDI note shown with its octave: 60 -> "C4", 61 -> "C♯4", 59 -> "B3".
std::string midiName(int midi);
// Octave number shown after a note name: floor(m / 12) - 1.
int octaveOf(int midi);

struct FormulaStep {
    int degree = 1; // 1 or higher
    int semis = 0;  // semitones above the root
    std::string token;
};

// "1 3 5 b7 9" -> semitones 0 4 7 10 14. A formula with any malformed token, or with a degree or
// accidental run too large to be a musical interval, gives an empty list.
std::vector<FormulaStep> parseFormula(std::string_view formula);

// The notes of a formula spelled from a root, one letter per degree: "G#", "1 3 #5" -> G# B# D##.
// Empty when the root or the formula is outside the grammar.
std::vector<std::string> spell(std::string_view root, std::string_view formula);
std::vector<std::string> spell(std::string_view root, const std::vector<FormulaStep>& steps);

// The first of `names` with pitch class pc, else the default spelling of pc.
std::string nameInContext(int pc, const std::vector<std::string>& names);

// Distinct values modulo 12, ascending, joined by commas: {7, 0, 4, 12} -> "0,4,7".
std::string setKey(const std::vector<int>& semis);

} // namespace sv
