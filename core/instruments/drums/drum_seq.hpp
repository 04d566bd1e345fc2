// The Drum Synth's step sequencer as data: steps with velocity, chance, condition, ratchet, nudge
// and parameter locks; four patterns; their normaliser and writer; and the pure operations on them
// (conditions, clips in and out, the Studio expansion, humanize, lock sliders, shown rows).
#pragma once

#include "core/compose/clip.hpp"
#include "core/instruments/drums/drum_kits.hpp"
#include "core/util/json.hpp"
#include "core/util/random.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

struct DsqStep {
    double v = 0.9; // velocity 0.05..1
    double p = 1;   // chance 0..1
    std::string c;  // condition code; empty = always
    int r = 1;      // hits inside the step 1..8
    int n = 0;      // nudge in 24ths of a step, -11..11
    DrumParams pl;  // parameter locks for this hit
};

using DsqRow = std::vector<std::optional<DsqStep>>;

struct DsqPattern {
    int len = 16;
    std::map<std::string, DsqRow> rows; // voice key -> steps by index; rows without steps are removed
    bool empty() const;
    const DsqStep* step(const std::string& key, int i) const;
};

inline constexpr int DSQ_PATTERNS = 4;
inline constexpr double DSQ_SAVE_DELAY_MS = 200;
inline constexpr std::array<int, 7> DSQ_LENS = {8, 12, 16, 24, 32, 48, 64};
inline constexpr std::array<int, 5> DSQ_RATCHETS = {2, 3, 4, 6, 8};

struct DsqState {
    int pat = 0;
    std::array<DsqPattern, DSQ_PATTERNS> pats;
    double swing = 0;          // 0..0.5
    int page = 0;              // the 16-step page shown
    std::string show = "used"; // "used" or "all"
    const DsqPattern& current() const { return pats[static_cast<size_t>(pat)]; }
    DsqPattern& current() { return pats[static_cast<size_t>(pat)]; }
    // The work is empty when no pattern has a step.
    bool empty() const;
};

struct DsqCond {
    const char* code;
    const char* label;
};
// DSQ_CONDS in menu order, "always" (empty code) first.
extern const std::vector<DsqCond> DSQ_CONDS;
bool dsqKnownCond(const std::string& code);
// "A".."D".
std::string dsqLetter(int pat);

// dsqCondOK: whether a step with this condition sounds in `cycle` (passes since Play, from 0),
// with Fill held or not. "a:b" sounds when b > 0 and cycle mod b = a - 1; an unknown code always.
bool dsqCondOK(const std::string& code, int cycle, bool fill);

// The JSON edges. The normaliser keeps exactly four patterns, clamps every field, makes the
// nudge whole, turns unknown conditions into "always", drops non-numeric locks and rows of
// unknown voices, and cuts rows to the pattern's length.
Json dsqStepJson(const DsqStep& s);
std::optional<DsqStep> normalizeDsqStep(const Json& j);
Json dsqPatternJson(const DsqPattern& p);
DsqPattern normalizeDsqPattern(const Json& j);
Json dsqJson(const DsqState& s);
DsqState normalizeDsq(const Json& j);
// The library item of kind "dsqpat": {pats, swing}.
Json dsqLibJson(const DsqState& s);

// Editing. Each keeps the "no empty row" rule.
// Toggles a step; answers true when a step was added.
bool dsqToggle(DsqPattern& p, const std::string& key, int i);
// The step at (key, i), created with the defaults when empty.
DsqStep& dsqEnsure(DsqPattern& p, const std::string& key, int i);
void dsqRemove(DsqPattern& p, const std::string& key, int i);
// Sets the length and cuts every row to it (steps beyond are gone for good).
void dsqSetLength(DsqPattern& p, int len);

// One hit a step plays: voice, time offset from the step's time in steps, velocity, locks.
struct DsqHit {
    std::string key;
    double at = 0; // in steps from the step's grid time (nudge and ratchet included)
    double v = 0;
    const DrumParams* pl = nullptr;
};
// The hits of step `index` in `cycle`, in row order; chance is drawn from rng only for steps
// with p below 1.
std::vector<DsqHit> dsqStepHits(const DsqPattern& p, int index, int cycle, bool fill, Rng& rng);

// The General MIDI drum note of a voice key; 63 when it has none.
int dsqGmNote(const std::string& key);

// clipFromDsq: the pattern "as heard" (ratchets and nudges kept; chance, conditions and locks
// not carried). 12-, 24- and 48-step patterns are written in bars of three beats, so the clip is
// as long as the pattern; other lengths in 4/4 bars.
Clip clipFromDsq(const DsqPattern& p, int pat, double bpm, double swing);
// dsqFillFromClip: replaces the pattern with the clip's drum hits; answers the new length.
int dsqFillFromClip(DsqPattern& p, const Clip& c);

// The clip of a test groove with its own bars: every hit at (step + offset) / (res / beats) beats.
struct DrumGroove;
Clip dsGrooveClip(const DrumGroove& g, double bpm);
// "Copy the test groove": fills the pattern from the clip; the swing becomes clamp(2 x the clip's
// swing, 0, 0.5) when the clip has swing. Answers the message.
std::string dsqCopyGroove(DsqState& s, const Clip& c);

// dsqToStudio's expansion: conditions played out over C cycles with Fill off.
struct DsqStudioNote {
    double t = 0, d = 0;
    int m = 63;
    double v = 0;
    std::optional<double> prob;
    DrumParams pl;
};
struct DsqStudioTake {
    int cycles = 1;
    std::vector<DsqStudioNote> notes;
    double length = 0; // beats
};
int dsqCycleCount(const DsqPattern& p);
DsqStudioTake dsqStudioTake(const DsqPattern& p);
namespace dsqtext {
inline constexpr const char* EMPTY = "The pattern is empty.";
inline constexpr const char* HUMANIZED = "Humanized: small random velocity and timing changes.";
inline constexpr const char* ALL_EMPTY = "Patterns A\u2013D are empty.";
inline constexpr const char* NO_SELECTION =
    "Shift-click (or right-click) a step to edit it: velocity, chance, condition, ratchet, nudge, and "
    "parameter locks that change this one hit\u2019s sound.";
inline constexpr const char* CLASSIC_LOCKS =
    "The Classic kit has no editable parameters; pick another kit to lock sounds per step.";
} // namespace dsqtext
// The message after sending pattern `letter` to the Studio as `track`.
std::string dsqStudioMessage(const std::string& letter, const std::string& track, size_t hits, int cycles);
// The Studio track's kit: the working kit's name when it names a built-in or saved kit and is not
// an edited copy, else empty.
std::string dsqStudioKit(const std::string& workName, bool stored);

// Humanize: velocity +-0.1 (kept in 0.05..1); with probability 0.5 the nudge moves by
// round(uniform -2..2) (kept in -11..11).
void dsqHumanize(DsqPattern& p, Rng& rng);

// Lock sliders run 0..1: logarithmic or linear over the parameter's range; values rounded to
// the step when it is 1 or more, else to 4 decimals.
double dsqLockValue(const DrumParamSpec& s, double u);
double dsqLockPos(const DrumParamSpec& s, double value);
// Whole numbers from 100 up, else 0 decimals for whole-step parameters and 2 otherwise, then the
// unit (units with "·" are left out).
std::string dsqLockText(const DrumParamSpec& s, double value);

// dsqUsedVoices: all 14 in pad order with "all" or fewer than three voices in use; else the used
// voices plus kick, snare and closed hat, in pad order.
std::vector<std::string> dsqUsedVoices(const DsqPattern& p, bool all);

// Cell texts: "×r" for a ratchet, else the condition ("first" as "1st"), else nothing; the
// accessible label; the tooltip.
std::string dsqCellText(const DsqStep* s);
std::string dsqCellLabel(const std::string& voiceLabel, int i, bool on);
std::string dsqCellTip(const DsqStep* s);
// The page buttons' texts ("1–16", "17–32", ...); none for 16 steps or fewer.
std::vector<std::string> dsqPages(int len);

} // namespace sv
