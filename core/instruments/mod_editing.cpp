// Step painting and patterns, MSEG point editing and the modulation editors' read-outs.
#include "core/instruments/mod_editing.hpp"

#include "core/instruments/controls.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// The number of steps in the step LFO; the header gives its range as 0..15, so 16 steps.
constexpr int NSTEPS = STEP_LFO_STEPS;

// Shortest and longest stage the editor makes, in seconds.
constexpr double MIN_STAGE = 0.001, MAX_STAGE = 8;

// Every pattern value is rounded to 2 decimals, the same precision stepValueAt paints.
template <class F> Steps makeSteps(F f) {
    Steps s{};
    for (int i = 0; i < NSTEPS; ++i)
        s[static_cast<size_t>(i)] = roundDecimals(f(i), 2);
    return s;
}

} // namespace

// ---- Step LFO ----

int stepIndexAt(double x, double w) {
    if (!(w > 0)) return 0;
    // Each step owns an equal band of the width, chosen by floor. x = w gives NSTEPS and is
    // clamped to the last step. For example, w = 160 and x = 35 give 3.5, which floors to step 3.
    return static_cast<int>(clamp(std::floor(x / w * NSTEPS), 0, NSTEPS - 1));
}

double stepValueAt(double y, double h) {
    if (!(h > 0)) return 0;
    const double v = clamp(1 - 2 * y / h, -1, 1);
    // A dead zone of ±0.04 around the centre line snaps to exactly 0.
    return std::abs(v) < 0.04 ? 0 : roundDecimals(v, 2);
}

std::optional<int> paintStep(Steps& s, double x, double y, double w, double h) {
    // Unlike stepIndexAt and stepValueAt, which fall back to 0, an empty canvas leaves every step
    // untouched.
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const int i = stepIndexAt(x, w);
    s[static_cast<size_t>(i)] = stepValueAt(y, h);
    return i;
}

const std::vector<std::string>& STEP_PATTERNS() {
    static const std::vector<std::string> names{"Random", "Ramp", "Square", "Gate", "Clear"};
    return names;
}

std::optional<Steps> stepPattern(const std::string& name, Rng& rng) {
    // rng is drawn once per step, in index order.
    if (name == "Random") return makeSteps([&](int) { return rng.range(-1, 1); });
    // Falls 1/7.5 per step, from 1 at step 0 to −1 at step 15.
    if (name == "Ramp") return makeSteps([](int i) { return 1 - i / 7.5; });
    if (name == "Square") return makeSteps([](int i) { return i % 2 == 0 ? 1.0 : -1.0; });
    if (name == "Gate") {
        static constexpr double GATE[] = {1, 0.3, -0.4, 0.6};
        // The four gate values repeat every 4 steps.
        return makeSteps([](int i) { return GATE[i % 4]; });
    }
    if (name == "Clear") return makeSteps([](int) { return 0.0; });
    return std::nullopt;
}

std::string fmtStepLength(double n) {
    return numText(roundHalfUp(n)) + " steps";
}
std::string fmtStepRate(double r) {
    return fixedText(r, 2) + " /s";
}
std::string fmtStepSmooth(double v) {
    return v < 0.01 ? "hard steps" : fmtPercent(v);
}
std::string fmtShSmooth(double v) {
    return v < 0.01 ? "stepped" : fmtPercent(v);
}

double stepSyncedRate(double bpm, double mult) {
    // Beats per second times the division's multiplier. For example, 120 bpm with "1 bar" (1/4)
    // gives 2 × 0.25 = 0.5 per second.
    return roundDecimals(bpm / 60 * mult, 4);
}

// ---- MSEG ----

std::vector<double> msegTimes(const Mseg& m) {
    std::vector<double> t;
    t.reserve(m.pts.size());
    double at = 0;
    for (size_t i = 0; i < m.pts.size(); ++i) {
        // The first point's d is skipped, so point 0 always sits at time 0 and each later time is
        // the running sum of the d values.
        if (i > 0) at += m.pts[i].d;
        t.push_back(at);
    }
    return t;
}

double msegTotal(const Mseg& m) {
    const auto t = msegTimes(m);
    // An MSEG with no points has a total of 0.
    return t.empty() ? 0 : t.back();
}

double MsegCanvas::scale(const Mseg& m) const {
    // The 0.25 s floor keeps a very short or empty envelope from filling the width, and the 5%
    // margin keeps the last point off the right edge. For example, a total of 2 s gives a scale of
    // 2.1.
    return std::max(0.25, msegTotal(m)) * 1.05;
}
double MsegCanvas::x(const Mseg& m, double t) const {
    return t / scale(m) * w;
}
double MsegCanvas::y(double v) const {
    // Level 0 sits 6 px above the bottom and level 1 sits 6 px below the top.
    return h - 6 - v * (h - 12);
}
double MsegCanvas::timeAt(const Mseg& m, double px) const {
    // The inverse of x(). A pointer left of the canvas maps to time 0, and a zero width answers 0.
    return w > 0 ? std::max(0.0, px / w * scale(m)) : 0;
}
double MsegCanvas::levelAt(double py) const {
    // A canvas 12 px high or less has no level range and answers 0.
    return h > 12 ? roundDecimals(clamp((h - 6 - py) / (h - 12), 0, 1), 3) : 0;
}

std::optional<int> msegPointAt(const Mseg& m, const MsegCanvas& c, double x, double y, double radius) {
    const auto t = msegTimes(m);
    std::optional<int> best;
    double bestDist = radius;
    for (size_t i = 0; i < t.size(); ++i) {
        const double dist = std::hypot(c.x(m, t[i]) - x, c.y(m.pts[i].v) - y);
        // The test is "<=", so the radius is inclusive and, at equal distance, the later point
        // wins.
        if (dist <= bestDist) {
            best = static_cast<int>(i);
            bestDist = dist;
        }
    }
    return best;
}

void msegDrag(Mseg& m, int i, const MsegCanvas& c, double x, double y) {
    if (i < 0 || i >= static_cast<int>(m.pts.size())) return;
    m.pts[static_cast<size_t>(i)].v = c.levelAt(y);
    // The first point's d is never read by msegTimes, so only its level changes.
    if (i == 0) return;
    const double prev = msegTimes(m)[static_cast<size_t>(i - 1)];
    // The clamp stops a drag left of the previous point from making a negative stage. Because
    // times are running sums, changing this d shifts every later point by the same amount.
    m.pts[static_cast<size_t>(i)].d = roundDecimals(clamp(c.timeAt(m, x) - prev, MIN_STAGE, MAX_STAGE), 3);
}

bool msegRemove(Mseg& m, int i) {
    // The first point, an out-of-range index and an envelope with only two points are all refused.
    if (i <= 0 || i >= static_cast<int>(m.pts.size()) || m.pts.size() <= 2) return false;
    m.pts.erase(m.pts.begin() + i);
    // "At or after" also moves a sustain on the removed point back to the point before it.
    if (m.sus >= i) {
        --m.sus;
        // Holding on the first point is not something this editor offers.
        if (m.sus == 0) m.sus = -1;
    }
    return true;
}

std::optional<int> msegInsert(Mseg& m, double t, double v) {
    // An empty envelope, a full one and a non-finite time are refused.
    if (m.pts.empty() || static_cast<int>(m.pts.size()) >= MAX_MSEG_POINTS || !std::isfinite(t))
        return std::nullopt;
    t = std::max(0.0, t);
    v = roundDecimals(clamp(v, 0, 1), 3);
    const auto times = msegTimes(m);
    int k = static_cast<int>(times.size()); // past the last point: a new last stage
    // The search starts at 1, so the new point always lands after the first point (k ≥ 1).
    for (size_t i = 1; i < times.size(); ++i)
        if (t < times[i] - 1e-9) { // a pointer on a point starts the stage after it
            k = static_cast<int>(i);
            break;
        }
    // For example, times 0, 1 and 3 with t = 2 give k = 2 and d = 1, and the old point 2's d drops
    // from 2 to 1.
    const double d = roundDecimals(clamp(t - times[static_cast<size_t>(k - 1)], MIN_STAGE, MAX_STAGE), 3);
    if (k < static_cast<int>(m.pts.size())) {
        double& next = m.pts[static_cast<size_t>(k)].d;
        // Shortening the next stage by d keeps the later points at their times, unless the 0.001
        // floor takes over.
        next = roundDecimals(std::max(MIN_STAGE, next - d), 3);
    }
    m.pts.insert(m.pts.begin() + k, MsegPoint{d, v, {}});
    // Shifts a sustain index at or after the insertion so it still names the same point.
    if (m.sus >= k) ++m.sus;
    return k;
}

MsegClick msegDoubleClick(Mseg& m, const MsegCanvas& c, double x, double y) {
    if (const auto hit = msegPointAt(m, c, x, y, 12))
        return msegRemove(m, *hit) ? MsegClick::removed : MsegClick::none;
    return msegInsert(m, c.timeAt(m, x), c.levelAt(y)) ? MsegClick::inserted : MsegClick::none;
}

std::string msegInfo(const Mseg& m) {
    std::string s =
        numText(static_cast<double>(m.pts.size())) + " points \u00b7 " + fixedText(msegTotal(m), 2) + " s";
    if (m.loop) {
        s += " \u00b7 looping";
        // Only a sustain index above 0 is mentioned; -1 adds nothing.
        if (m.sus > 0) s += " up to the sustain point";
    }
    return s;
}

Mseg makeMseg(const std::vector<std::pair<double, double>>& pts, int sus, int loop) {
    Mseg m;
    // Clears whatever points a default-built Mseg holds, so only the given points remain.
    m.pts.clear();
    for (const auto& [d, v] : pts)
        m.pts.push_back({d, v, {}});
    m.sus = sus;
    m.loop = loop;
    return m;
}

const std::vector<MsegPreset>& MSEG_PRESETS() {
    // Built once on the first call and shared afterwards.
    static const std::vector<MsegPreset> presets{
        {"Pluck", makeMseg({{0, 0}, {0.005, 1}, {0.25, 0.15}, {0.6, 0}}, -1, 0)},
        {"Swell", makeMseg({{0, 0}, {1.5, 1}, {0.5, 0.8}, {1.5, 0}}, 2, 0)},
        {"Trance gate", makeMseg({{0, 1}, {0.005, 0}, {0.115, 0}, {0.005, 1}, {0.12, 1}}, -1, 1)},
        {"Ramp loop", makeMseg({{0, 0}, {0.5, 1}, {0.001, 0}}, -1, 1)},
        {"Bounce", makeMseg({{0, 1}, {0.18, 0}, {0.12, 0.6}, {0.1, 0}, {0.07, 0.3}, {0.05, 0}}, -1, 0)},
    };
    return presets;
}

} // namespace sv
