// Editing the step LFO, the MSEG and sample and hold: step painting and patterns, MSEG point
// dragging, insertion and removal, read-outs, tempo sync and the MSEG presets.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/instruments/controls.hpp"
#include "core/util/random.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sv {

// ---- Step LFO ----

using Steps = std::array<double, STEP_LFO_STEPS>;

// The step under x of a canvas w wide: clamp(floor(x/w × 16), 0, 15).
int stepIndexAt(double x, double w);
// The value drawn at y of a canvas h high: clamp(1 − 2y/h, −1, 1); below 0.04 in size it snaps
// to 0 (so the centre line is easy to hit), else 2 decimals.
double stepValueAt(double y, double h);
// Paints the step under (x, y); answers its index, or nothing on an empty canvas.
std::optional<int> paintStep(Steps& s, double x, double y, double w, double h);

// The pattern buttons, in order: "Random", "Ramp", "Square", "Gate", "Clear".
const std::vector<std::string>& STEP_PATTERNS();
// A pattern's 16 values (2 decimals); "Random" draws from rng. Unknown names answer nothing.
std::optional<Steps> stepPattern(const std::string& name, Rng& rng);

std::string fmtStepLength(double n); // "{n} steps"
std::string fmtStepRate(double r);   // "2.00 /s"
std::string fmtStepSmooth(double v); // "hard steps" below 0.01, else percent
std::string fmtShSmooth(double v);   // "stepped" below 0.01, else percent

// Tempo sync of the step LFO (one cycle of the used steps per division, 4 decimals) and of
// sample and hold (new values per beat fraction, 3 decimals, as syncedRate).
inline constexpr SyncDivision STEP_SYNC[] = {{"4 bars", 1.0 / 16},
                                              {"2 bars", 1.0 / 8},
                                              {"1 bar", 1.0 / 4},
                                              {"\u00bd bar", 1.0 / 2},
                                              {"\u00bc bar", 1}};
inline constexpr SyncDivision SH_SYNC[] = {{"1/4", 1}, {"1/8", 2}, {"1/16", 4}, {"1/32", 8}};
double stepSyncedRate(double bpm, double mult);

// ---- MSEG ----

// Each point's time from the first (the first point's d is ignored), and the last of them.
std::vector<double> msegTimes(const Mseg& m);
double msegTotal(const Mseg& m);

// The editor canvas: time scale T = max(0.25, total) × 1.05 over the width; levels between 6 px
// from the bottom and 6 px from the top.
struct MsegCanvas {
    double w = 0, h = 0;
    double scale(const Mseg& m) const;
    double x(const Mseg& m, double t) const;
    double y(double v) const;
    double timeAt(const Mseg& m, double x) const;
    double levelAt(double y) const; // 0..1, 3 decimals
};

// The point nearest to (x, y) within radius pixels.
std::optional<int> msegPointAt(const Mseg& m, const MsegCanvas& c, double x, double y, double radius);
// Drags point i to (x, y): its level from y and, after the first point, its d from the pointer's
// time since the previous point (0.001…8, 3 decimals), so later points move along.
void msegDrag(Mseg& m, int i, const MsegCanvas& c, double x, double y);

// Removes point i (not the first) while more than two remain. A sustain index at or after it
// moves down by one; one that reaches 0 becomes none. False when nothing was removed.
bool msegRemove(Mseg& m, int i);
// Inserts a point at time t and level v while fewer than the maximum exist: it splits the stage
// t falls in (or extends past the last point), shortening the next point's d by its own. A
// sustain index at or after the insertion moves up by one. Answers the new point's index.
std::optional<int> msegInsert(Mseg& m, double t, double v);

// What a double-click at (x, y) did.
enum class MsegClick { none, removed, inserted };
// A point (within 12 px) is removed when it may be; empty space gets a new point.
MsegClick msegDoubleClick(Mseg& m, const MsegCanvas& c, double x, double y);

// "{n} points · {s} s", then " · looping" and " up to the sustain point" as they apply.
std::string msegInfo(const Mseg& m);

// An MSEG from its points as (d, v).
Mseg makeMseg(const std::vector<std::pair<double, double>>& pts, int sus = -1, int loop = 0);

struct MsegPreset {
    std::string name;
    Mseg mseg;
};
const std::vector<MsegPreset>& MSEG_PRESETS();

} // namespace sv
