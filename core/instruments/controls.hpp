// The arithmetic behind the synth editor's controls: slider mappings, read-outs, computer keys,
// the keyboard's octave, the load warning, the matrix row count and the patch browser's filter.
#pragma once

#include "core/audio/patch/patch.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Log sliders run over whole positions 0..1000.
inline constexpr int LOG_STEPS = 1000;
// Position u gives min * (max/min)^(u/1000).
double logSliderValue(int u, double min, double max);
// The position a value shows at: round(1000 * ln(v/min) / ln(max/min)), held to 0..1000.
int logSliderPos(double v, double min, double max);
// A linear slider's value: whole numbers when the step is 1 or more.
double linearSliderValue(double v, double step);

// Read-outs.
std::string fmtSeconds(double s);  // "12 ms" below 1 s, else "1.25 s"
std::string fmtHz(double hz);      // "440 Hz", "2.40 kHz", "12.0 kHz"
std::string fmtPercent(double f);  // whole percent: "25%"
std::string fmtSigned(double v, std::string_view unit); // "+3 st", "0 st", "-12 st"
std::string fmtUnison(double n);   // "off" at 1, else "{n} voices"
std::string fmtSpread(double ct);  // "±15 ct"
std::string fmtSync(double r);     // "off" at 1.001 or below, else "2.50×"
std::string fmtOffPercent(double v); // "off" below 0.01, else percent
std::string fmtRatio(double r);    // "3.50×"
std::string fmtIndexDecay(double s); // "static" at 0, else seconds
std::string fmtCrossFm(double v);  // "off" at 0, else 3 decimals
std::string fmtGlide(double s);    // "off" at 0, else seconds
std::string fmtEnvAmount(double v); // octaves: v x 6, signed, 1 decimal, " oct"
std::string fmtSvfMorph(double v); // "low-pass", "LP/BP", "band-pass", "BP/HP", "high-pass"
std::string fmtVowel(double v);    // one of A E I O U
std::string fmtRate(double hz);    // "5.00 Hz"
std::string fmtBendRange(double st); // "±2 st"
std::string fmtModIndex(double level); // an FM4 modulator's level as an index: 10 x, 2 decimals
std::string fmtPlain(double v, int decimals);

// Tempo sync: a division's name and multiplier. LFO and sample-and-hold rates are
// tempo/60 x multiplier, rounded to 3 decimals (syncedRate).
struct SyncDivision {
    const char* label;
    double mult;
};
inline constexpr SyncDivision SYNC_DIVISIONS[] = {{"1/1", 0.25}, {"1/2", 0.5}, {"1/4", 1},
                                                  {"1/8", 2},    {"1/8T", 3},  {"1/16", 4}};
double syncedRate(double bpm, double mult);

// Computer keys a w s e d f t g y h u j k o l p ; play 0..16 semitones above the keyboard's start.
std::optional<int> computerKeyOffset(char key);

// The on-screen keyboard's lowest note stays within C1..C6.
inline constexpr int KB_LOW = 24, KB_HIGH = 84, KB_DEFAULT = 48;
int clampKeyboardStart(int start);
// "C3" for 48.
std::string keyboardLabel(int start);
// The line under the keyboard: "Holding C4 E4" (ascending), the hint while Hold is on, else "".
std::string holdLine(bool hold, const std::set<int>& latched);

// The oscillator chips' heading and the heavy-patch warning.
int oscillatorsOn(const Patch& p);
// Sound sources per voice: the unison count (at least 1) of every switched-on oscillator that is
// not noise.
int sourcesPerVoice(const Patch& p);
std::string oscillatorsHeading(const Patch& p);
// The warning when sources x voices (poly) or sources (mono, legato) pass 60, else nothing.
std::optional<std::string> heavyPatchWarning(const Patch& p);
// The short wave name of a chip: "Saw", "VA saw", "FM4", ...
std::string shortWaveName(const Osc& o);

// Mod matrix rows shown: all 16, or min(16, max(8, index of the last used slot + 2)).
int matrixRowsShown(const Patch& p, bool showAll);

// The patch browser.
struct BrowserItem {
    std::string name;
    std::string category; // first listing category, "Other", or "Mine" for library patches
    bool mine = false;
};
struct BrowserFilter {
    std::string category = "All"; // "All", "Mine" or a preset category
    bool favsOnly = false;
    std::string search;
};
struct BrowserGroup {
    std::string category;
    std::vector<const BrowserItem*> items;
};
// The factory patches except "Init", then the library's synth patches.
std::vector<BrowserItem> browserItems(const std::vector<std::string>& libraryNames);
// The shown items grouped by category in order of first appearance.
std::vector<BrowserGroup> browse(const std::vector<BrowserItem>& items, const BrowserFilter& f,
                                 const std::set<std::string>& favourites);
// "{n} shown".
std::string shownText(size_t n);
// The text when nothing is shown.
std::string emptyBrowserText(bool favsOnly);

} // namespace sv
