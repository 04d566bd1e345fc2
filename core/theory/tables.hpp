// The fixed tables of note names, scales, chords and Roman numerals every tab shares.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace sv {

// Letter names in order; a note's letter index is its position here.
inline constexpr std::string_view LETTERS = "CDEFGAB";
// Natural pitch class of each letter of LETTERS.
inline constexpr std::array<int, 7> LETTER_PC = {0, 2, 4, 5, 7, 9, 11};

// Spelling of each pitch class when no key gives one.
inline constexpr std::array<std::string_view, 12> DEFAULT_NAMES = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                                   "F#", "G",  "Ab", "A",  "Bb", "B"};

// Root spellings of the pickers that allow an enharmonic choice.
inline constexpr std::array<std::string_view, 17> ROOTS = {
    "C", "C#", "Db", "D", "D#", "Eb", "E", "F", "F#", "Gb", "G", "G#", "Ab", "A", "A#", "Bb", "B"};

// One spelling per pitch class, for 12-entry key pickers and random keys.
inline constexpr std::array<std::string_view, 12> ROOTS12 = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                             "F#", "G",  "Ab", "A",  "Bb", "B"};

// Semitones of the major-scale degrees 1-7.
inline constexpr std::array<int, 7> DEG_SEMI = {0, 2, 4, 5, 7, 9, 11};

struct ScaleEntry {
    std::string_view name;
    std::string_view formula;
    std::string_view description;
};

// Scale names are the keys other parts store and show; the order is the order of every picker.
inline constexpr std::array<ScaleEntry, 14> SCALES = {{
    {"Major (Ionian)", "1 2 3 4 5 6 7", "Bright, resolved; the reference point for everything else."},
    {"Natural minor (Aeolian)", "1 2 b3 4 5 b6 b7",
     "Darker, melancholic; the default minor of pop and film."},
    {"Harmonic minor", "1 2 b3 4 5 b6 7",
     "Minor with a raised 7th: a strong leading tone and an exotic augmented 2nd."},
    {"Melodic minor", "1 2 b3 4 5 6 7", "Minor third over a major top half; smooth, jazzy."},
    {"Dorian", "1 2 b3 4 5 6 b7", "Minor with a bright 6th; funk, soul, modal jazz."},
    {"Phrygian", "1 b2 b3 4 5 b6 b7", "The flat 2nd gives a tense, Spanish or metal flavour."},
    {"Lydian", "1 2 3 #4 5 6 7", "Major with a raised 4th; floating, dreamy, cinematic."},
    {"Mixolydian", "1 2 3 4 5 6 b7", "Major with a flat 7th; bluesy rock and folk."},
    {"Locrian", "1 b2 b3 4 b5 b6 b7", "Diminished tonic chord; unstable and rarely used as a home."},
    {"Phrygian dominant", "1 b2 3 4 5 b6 b7",
     "Fifth mode of harmonic minor; Middle-Eastern and flamenco colour."},
    {"Major pentatonic", "1 2 3 5 6", "Five notes, no semitones; impossible to sound wrong over major."},
    {"Minor pentatonic", "1 b3 4 5 b7", "The rock and blues soloing workhorse."},
    {"Blues", "1 b3 4 b5 5 b7", "Minor pentatonic plus the \u266d5 \u201cblue note\u201d."},
    {"Whole tone", "1 2 3 #4 #5 b7", "All whole steps; no tonal centre, dreamlike."},
}};

// The order in which scalesContaining tries the scales (most familiar first).
inline constexpr std::array<std::string_view, 14> SCALE_SEARCH_ORDER = {
    "Major (Ionian)", "Natural minor (Aeolian)", "Major pentatonic", "Minor pentatonic", "Dorian",
    "Mixolydian",     "Harmonic minor",          "Melodic minor",    "Lydian",           "Phrygian",
    "Blues",          "Phrygian dominant",       "Locrian",          "Whole tone"};

struct ChordEntry {
    std::string_view sym;
    std::string_view name;
    std::string_view formula;
};

// Chord symbols in the order in which a set of notes is recognised.
inline constexpr std::array<ChordEntry, 24> CHORDS = {{
    {"", "Major", "1 3 5"},
    {"m", "Minor", "1 b3 5"},
    {"dim", "Diminished", "1 b3 b5"},
    {"aug", "Augmented", "1 3 #5"},
    {"sus2", "Suspended 2nd", "1 2 5"},
    {"sus4", "Suspended 4th", "1 4 5"},
    {"5", "Power chord", "1 5"},
    {"6", "Major 6th", "1 3 5 6"},
    {"m6", "Minor 6th", "1 b3 5 6"},
    {"7", "Dominant 7th", "1 3 5 b7"},
    {"maj7", "Major 7th", "1 3 5 7"},
    {"m7", "Minor 7th", "1 b3 5 b7"},
    {"m(maj7)", "Minor-major 7th", "1 b3 5 7"},
    {"m7b5", "Half-diminished 7th", "1 b3 b5 b7"},
    {"dim7", "Diminished 7th", "1 b3 b5 bb7"},
    {"maj7#5", "Augmented major 7th", "1 3 #5 7"},
    {"7sus4", "Dominant 7th sus4", "1 4 5 b7"},
    {"add9", "Add 9", "1 3 5 9"},
    {"madd9", "Minor add 9", "1 b3 5 9"},
    {"9", "Dominant 9th", "1 3 5 b7 9"},
    {"maj9", "Major 9th", "1 3 5 7 9"},
    {"m9", "Minor 9th", "1 b3 5 b7 9"},
    {"7b9", "Dominant 7th \u266d9", "1 3 5 b7 b9"},
    {"7#9", "Dominant 7th \u266f9", "1 3 5 b7 #9"},
}};

// Chord symbols written with an upper-case Roman numeral.
inline constexpr std::array<std::string_view, 15> UPPER = {
    "", "aug", "sus2", "sus4", "5", "6", "7", "maj7", "maj7#5", "7sus4", "add9", "9", "maj9", "7b9", "7#9"};

// Suffix written after a numeral, for the symbols whose suffix is not the symbol itself.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> RSUF = {{
    {"", ""},
    {"m", ""},
    {"dim", "\u00b0"},
    {"aug", "+"},
    {"m6", "6"},
    {"m7", "7"},
    {"m(maj7)", "(maj7)"},
    {"m7b5", "\u00f87"},
    {"dim7", "\u00b07"},
    {"maj7#5", "+maj7"},
    {"madd9", "add9"},
    {"m9", "9"},
}};

inline constexpr std::array<std::string_view, 7> ROMAN = {"I", "II", "III", "IV", "V", "VI", "VII"};
// Major-scale semitones against which a degree's accidental is measured.
inline constexpr std::array<int, 7> MAJ = {0, 2, 4, 5, 7, 9, 11};

// A CHORDS entry with its formula parsed into semitones above the root.
struct ChordDef {
    std::string_view sym;
    std::string_view name;
    std::string_view formula;
    std::vector<int> semis;
};

// CHORD_BY: the chord of a symbol, or null for a symbol that is not in CHORDS.
const ChordDef* chordBy(std::string_view sym);
// Every ChordDef in CHORDS order.
const std::vector<ChordDef>& chordDefs();

// The scale of that name, or null.
const ScaleEntry* findScale(std::string_view name);
// The scale's semitones above its root, or empty for an unknown name.
std::vector<int> scaleSemis(std::string_view scale);
// Position of a scale in SCALE_SEARCH_ORDER, or -1.
int scaleSearchRank(std::string_view name);

bool isUpperSymbol(std::string_view sym);
// The numeral suffix of a symbol: its RSUF entry, else the symbol itself.
std::string_view romanSuffix(std::string_view sym);

} // namespace sv
