// The loop's chords: the palette of a key, the next-chord ranking, adding, the generated
// progression, and relabelling or moving the progression when the key changes.
#pragma once

#include "core/compose/helper/hp_state.hpp"
#include "core/util/random.hpp"

#include <optional>
#include <string>
#include <vector>

namespace sv {

inline constexpr const char* TAG_BORROWED = "Borrowed";
inline constexpr const char* TAG_SECONDARY = "Secondary dominant";
inline constexpr size_t HP_MAX_CHORDS = 8;
inline constexpr size_t HP_SUGGESTIONS = 7;

// The palette: the seven chords of the parent scale (sevenths by `sev`), the borrowed chords,
// then the secondary dominants (`target` pitch class and `targetName` in the chord's extra
// fields); a chord with the root and symbol of an earlier one is left out.
std::vector<Chord> hpCandidates(const HpState& s);

struct NextScore {
    double score = 0;
    std::string reason;
};
// How well `cand` follows `prev` (none: as the opening chord) in the state's key.
NextScore scoreNext(const HpState& s, const std::optional<Chord>& prev, const Chord& cand);

struct Suggestion {
    Chord chord;
    double score = 0;
    double rel = 0; // score over the top score, the bar's length
    std::string reason;
};
// The chord suggestions are measured against: the selected one, else the last, else none.
std::optional<Chord> hpReference(const HpState& s, std::optional<size_t> selected);
// Candidates scoring above 0, best first (ties keep palette order), at most seven.
std::vector<Suggestion> hpSuggestions(const HpState& s, const std::optional<Chord>& ref);

// Appends and selects; false (nothing changes) with eight chords already.
bool hpAdd(HpState& s, const Chord& c, std::optional<size_t>& selected);
// A suggestion's Add: after the selected chord when that is not the last, else appended; the new
// chord is selected. False with eight chords already.
bool hpAddSuggestion(HpState& s, const Chord& c, std::optional<size_t>& selected);
// Removes chord i; the selection moves to the new last chord when it pointed past the end.
void hpRemove(HpState& s, size_t i, std::optional<size_t>& selected);

// A four-chord progression from the tonic, each next chord drawn among the five best by the
// square of its score; the last leans to V, IV, bVII or II; the tonic moves to the end with
// probability 0.35.
std::vector<Chord> hpSurprise(const HpState& s, Rng& rng);

// Numerals and tags recomputed against the key; a secondary dominant keeps its tag and is named
// after its target's numeral.
void hpRelabel(HpState& s);
// The numeral of a root and symbol in the state's key ("♭VII", "ii7").
std::string hpNumeral(const HpState& s, int rootPc, const std::string& sym);

// A key-root change: every chord (a secondary dominant and its target too) moves by the
// difference of the roots and takes the new key's spelling, then all are relabelled.
void hpSetRoot(HpState& s, const std::string& root);
// A scale change keeps the chords where they are and relabels them.
void hpSetScale(HpState& s, const std::string& scale);
// The finder's scale click: the new root and scale, the chords moved as for a root change.
void hpUseKey(HpState& s, const std::string& root, const std::string& scale);

// The strip's text of a chord: "F · ♭VI", "E7 · V7/iv · sec. dom.", "B♭ · ♭II · borrowed".
std::string hpChordLabel(const Chord& c);

} // namespace sv
