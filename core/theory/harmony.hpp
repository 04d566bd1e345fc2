// Keys on the circle of fifths, the facts a key panel shows, scale and chord texts, and the
// progression table the harmony page teaches from.
#pragma once

#include "core/theory/chords.hpp"
#include "core/util/json.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

struct CirclePlace {
    std::string_view major; // data spelling of the outer ring
    std::string_view minor; // data spelling of the inner ring (the relative minor)
    int accidentals;        // sharps positive, flats negative
};

// Positions 0-11 clockwise from the top. Position 6 is spelled with sharps and shown with both names.
inline constexpr std::array<CirclePlace, 12> CIRCLE = {{
    {"C", "A", 0},
    {"G", "E", 1},
    {"D", "B", 2},
    {"A", "F#", 3},
    {"E", "C#", 4},
    {"B", "G#", 5},
    {"F#", "D#", 6},
    {"Db", "Bb", -5},
    {"Ab", "F", -4},
    {"Eb", "C", -3},
    {"Bb", "G", -2},
    {"F", "D", -1},
}};

// The selected key as stored under thKey.
struct ThKey {
    int i = 0;
    bool minor = false;
};
// Anything unusable reads as C major; a position outside 0-11 is wrapped onto the circle.
ThKey thKeyFromJson(const Json& j);
Json thKeyToJson(const ThKey& k);

// Data spelling of a key's root.
std::string keyRoot(const ThKey& k);
// "F♯ major", "B♭ minor"
std::string keyName(const ThKey& k);
// Segment text: "F♯/G♭" and "D♯m/E♭m" at position 6, else "D♭" and "B♭m".
std::string circleLabel(int position, bool minor);
// The centre of the circle: "3♭" and "flats", "0" and "no accidentals".
std::string accidentalCount(int position);
std::string accidentalWord(int position);

struct KeyFacts {
    std::string name;               // "F♯ major"
    std::string signature;          // "none" or "F♯ C♯ G♯ D♯ A♯ E♯"
    std::string relative;           // "D♯ minor"
    std::string dominant;           // one position clockwise, same mode
    std::string subdominant;        // one position anticlockwise, same mode
    std::vector<std::string> scale; // the seven notes in data spelling
    std::string note;               // "Enharmonic: G♭ major (6♭)" or empty when there is none
};
KeyFacts keyFacts(const ThKey& k);

// A chip of the key panel: the chord, the numeral as the chip shows it, its tooltip and the
// keyboard caption when it is played.
struct KeyChip {
    Chord chord;
    std::string numeral;
    std::string title;
    std::string caption;
    bool harmonic = false; // the raised-7th dominant of a minor key
};
// The key's diatonic chords, and in a minor key the dominant of harmonic minor after them.
std::vector<KeyChip> keyChips(const ThKey& k, bool sevenths);

// The formula of the scale a key mode reads numerals against.
std::string_view modeFormula(bool minor);

struct Progression {
    std::string_view name;
    std::string_view numerals; // space separated, data spelling ("bVII")
};
extern const std::array<Progression, 16> PROGS_MAJOR;
extern const std::array<Progression, 14> PROGS_MINOR;
// Key pickers of the progression table.
inline constexpr std::array<std::string_view, 12> MINOR_KEY_ROOTS = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                                     "F#", "G",  "G#", "A",  "Bb", "B"};

std::vector<std::string> splitNumerals(std::string_view numerals);
// The chords of numerals in a key read against its major or natural minor scale; text that is no
// numeral is left out.
std::vector<Chord> progChords(std::string_view numerals, std::string_view root, bool minor);
// Numerals as shown: a "b" before a numeral becomes "♭".
std::string numeralsShown(std::string_view numerals);

// The scale from the root at or above `lowest`, with the octave on top.
std::vector<int> scaleMidisUp(std::string_view root, std::string_view formula, int lowest = 60);
// Formula tokens with ♭ and ♯: "1 ♭3 4 ♭5 5 ♭7".
std::string formulaShown(std::string_view formula);
std::vector<std::string> formulaTokensShown(std::string_view formula);
// Gaps between consecutive degrees and up to the octave: "W – W – H – W – W – W – H".
std::string stepsText(std::string_view formula);
// Whether a scale name reads as minor (minor, aeolian, dorian, phrygian, locrian in any case).
bool scaleIsMinor(std::string_view scaleName);

// "Root position", "1st inversion", ... one per chord tone but the last.
std::vector<std::string> inversionLabels(int noteCount);
// Chord type picker text: "maj · Major", "m7♭5 · Half-diminished 7th".
std::string chordTypeLabel(std::string_view sym);

struct ChordFacts {
    std::string name;                // "Cmaj7", "Cmaj7/E" for an inversion
    std::string fullName;            // "C major 7th"
    std::vector<std::string> tokens; // formula tokens shown, one per note
    std::string formula;             // "1 3 5 7"
    std::string semitones;           // "0 · 4 · 7 · 11"
    std::vector<int> voicing;        // from MIDI 48 with the inversion
    Chord chord;
};
// Nothing when the root or symbol is unusable. The inversion is held to the chord's tones.
std::optional<ChordFacts> chordFacts(std::string_view root, std::string_view sym, int inversion);

} // namespace sv
