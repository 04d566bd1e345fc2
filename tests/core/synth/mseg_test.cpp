// The MSEG source: stages, sustain hold, loops with and without a sustain point, the release,
// and the same levels as the whole schedule written as parameter automation at the note-on.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/hold_param.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/synth/mseg_source.hpp"
#include "core/instruments/presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace sv {
namespace mseg_test {

// 128-frame quanta of 0.1 s: a release lands exactly on a quantum boundary.
constexpr double RATE = 1280;

Mseg mseg(std::vector<std::pair<double, double>> pts, int sus, int loop) {
    Mseg m;
    m.pts.clear();
    for (auto [d, v] : pts)
        m.pts.push_back({d, v, {}});
    m.sus = sus;
    m.loop = loop;
    return m;
}

// The MSEG source started at `start` (and released at `off` when given), sampled over `seconds`.
AudioBuffer render(const Mseg& m, double seconds, std::optional<double> off = std::nullopt,
                   double rate = RATE, double start = 0) {
    OfflineContext ctx(1, static_cast<int64_t>(seconds * rate), rate);
    auto src = ctx.make<MsegSourceNode>(m, start);
    src->connect(ctx.destination());
    src->start(start);
    if (off) {
        ctx.renderUntil(static_cast<int64_t>(*off * rate));
        src->release(*off);
    }
    return ctx.render();
}

// The value at t, interpolated between frames.
double at(const AudioBuffer& b, double t, double rate = RATE) {
    const double x = t * rate;
    const auto i = static_cast<int64_t>(x);
    const double f = x - static_cast<double>(i);
    return b.channel(0)[i] * (1 - f) + b.channel(0)[i + 1] * f;
}

TEST(Mseg, LoopWithoutSustainRepeatsForAboutAMinuteThenRests) {
    // Stage times 0.5 and 0.002 (the shortest stage) plus the 0.5 ms gap: 0.5025 s, 120 times.
    const Mseg m = mseg({{0, 0}, {0.5, 1}, {0.001, 0}}, -1, 1);
    const AudioBuffer b = render(m, 62);
    const double per = 0.5025;
    for (int k : {0, 1, 57, 119})
        EXPECT_NEAR(at(b, k * per + 0.25), 0.5, 0.002) << "cycle " << k;
    EXPECT_NEAR(at(b, 120 * per + 0.25), 0, 1e-6);
    EXPECT_NEAR(at(b, 61.5), 0, 1e-6);
}

TEST(Mseg, SustainPointHoldsUntilReleaseThenRunsTheRest) {
    const Mseg swell = mseg({{0, 0}, {1.5, 1}, {0.5, 0.8}, {1.5, 0}}, 2, 0);
    const AudioBuffer held = render(swell, 6);
    EXPECT_NEAR(at(held, 0.75), 0.5, 0.002);
    EXPECT_NEAR(at(held, 1.75), 0.9, 0.002);
    EXPECT_NEAR(at(held, 5.5), 0.8, 1e-6); // held at the sustain point
    const AudioBuffer released = render(swell, 6, 3.0);
    EXPECT_NEAR(at(released, 3.75), 0.4, 0.002);
    EXPECT_NEAR(at(released, 5.0), 0, 1e-6);
    // Released during the attack: the release starts from where the level is.
    const AudioBuffer early = render(swell, 4, 0.7);
    EXPECT_NEAR(at(early, 0.7 + 0.75), 0.7 / 1.5 / 2, 0.003);
}

TEST(Mseg, LoopWithSustainCyclesUpToTheSustainPointWhileHeld) {
    const Mseg m = mseg({{0, 0}, {0.1, 1}, {0.1, 0.5}, {0.2, 0}}, 2, 1);
    const AudioBuffer b = render(m, 3, 2.0);
    const double per = 0.2005;
    for (int k : {0, 3, 8}) {
        EXPECT_NEAR(at(b, k * per + 0.05), 0.5, 0.01) << "cycle " << k;
        EXPECT_NEAR(at(b, k * per + 0.15), 0.75, 0.01) << "cycle " << k;
    }
    EXPECT_NEAR(at(b, 2.5), 0, 1e-6); // released at 2 s: down to 0 within 0.2 s
}

TEST(Mseg, SustainAtTheFirstPointHoldsItsLevelAndZeroStagesStillRamp) {
    const Mseg first = mseg({{0, 0.3}, {0.5, 1}, {0.5, 0}}, 0, 1);
    const AudioBuffer b = render(first, 2, 1.0);
    EXPECT_NEAR(at(b, 0.9), 0.3, 1e-6);
    EXPECT_NEAR(at(b, 1.25), 0.65, 0.003);
    const Mseg zero = mseg({{0, 0}, {0, 1}}, -1, 0);
    const AudioBuffer z = render(zero, 0.01, std::nullopt, 48000);
    EXPECT_NEAR(at(z, 0.0005, 48000), 0.25, 0.01); // a 2 ms ramp, not a jump
    EXPECT_NEAR(at(z, 0.005, 48000), 1, 1e-6);
}

// The whole schedule written onto a parameter at the note-on, as voices once did: every stage of
// every repetition as one automation event, and the release as a hold then ramps.
namespace automation {

double stage(const Mseg& m, int i) {
    return std::max(MSEG_MIN_STAGE, m.pts[static_cast<size_t>(i)].d);
}
float level(const Mseg& m, int i) {
    return static_cast<float>(m.pts[static_cast<size_t>(i)].v);
}
bool hasSustain(const Mseg& m) {
    return m.sus >= 0 && m.sus < static_cast<int>(m.pts.size());
}

double rampThrough(AudioParam& a, const Mseg& m, int from, int to, double x) {
    for (int i = from; i <= to; ++i) {
        x += stage(m, i);
        a.linearRampToValueAtTime(level(m, i), x);
    }
    return x;
}

int loopReps(const Mseg& m, int end) {
    double per = 0;
    for (int i = 1; i <= end; ++i)
        per += stage(m, i);
    return std::min(MSEG_MAX_REPS, static_cast<int>(std::ceil(MSEG_LOOP_SPAN / std::max(0.01, per))));
}

void start(AudioParam& a, const Mseg& m, double t) {
    const int last = static_cast<int>(m.pts.size()) - 1;
    a.cancelScheduledValues(t);
    a.setValueAtTime(level(m, 0), t);
    double x = t;
    if (m.loop && !hasSustain(m)) {
        for (int r = loopReps(m, last); r > 0; --r) {
            x = rampThrough(a, m, 1, last, x) + MSEG_LOOP_GAP;
            a.setValueAtTime(level(m, 0), x);
        }
        return;
    }
    const int end = hasSustain(m) ? m.sus : last;
    x = rampThrough(a, m, 1, end, x);
    if (m.loop && end > 0)
        for (int r = loopReps(m, end); r > 0; --r) {
            x += MSEG_LOOP_GAP;
            a.setValueAtTime(level(m, 0), x);
            x = rampThrough(a, m, 1, end, x);
        }
}

void release(AudioParam& a, const Mseg& m, double t) {
    const int last = static_cast<int>(m.pts.size()) - 1;
    if (!hasSustain(m) || m.sus >= last) return;
    const auto v = static_cast<float>(a.timeline().valueAt(t));
    holdParam(a, t, level(m, m.sus));
    a.setValueAtTime(v, t);
    rampThrough(a, m, m.sus + 1, last, t);
}

// Also answers the times of the breakpoints written.
AudioBuffer render(const Mseg& m, double seconds, std::optional<double> off, double rate, double t0,
                   std::vector<double>& times) {
    OfflineContext ctx(1, static_cast<int64_t>(seconds * rate), rate);
    auto src = ctx.make<ConstantSourceNode>(0.0f);
    start(src->offset, m, t0);
    src->connect(ctx.destination());
    src->start(t0);
    if (off) {
        ctx.renderUntil(static_cast<int64_t>(*off * rate));
        release(src->offset, m, *off);
    }
    for (const AutomationEvent& e : src->offset.timeline().events())
        times.push_back(e.time);
    return ctx.render();
}

} // namespace automation

TEST(Mseg, SourceMatchesTheScheduleWrittenAsAutomation) {
    const Mseg gated = PRESETS().find("MSEG gated pad")->mseg;
    const struct {
        const char* name;
        Mseg m;
        double seconds;
        std::optional<double> off;
        double rate;
        double start;
    } cases[] = {
        {"loop, no sustain, through the rest", mseg({{0, 0}, {0.5, 1}, {0.001, 0}}, -1, 1), 62, std::nullopt,
         1280, 0},
        {"factory gated pad, released", gated, 6, 3.3, 48000, 0.0137},
        {"loop to sustain, released mid-cycle", mseg({{0, 0}, {0.1, 1}, {0.1, 0.5}, {0.2, 0}}, 2, 1), 4,
         2.3456, 44100, 0.25},
        {"loop to sustain past the last repetition", mseg({{0, 0.2}, {0.3, 1}, {0.2, 0.4}, {0.5, 0}}, 2, 1),
         63, 61.7, 4000, 0},
        {"one-shot, released in the attack", mseg({{0, 0}, {1.5, 1}, {0.5, 0.8}, {1.5, 0}}, 2, 0), 4, 0.7,
         48000, 0.01},
        {"sustain at the last point ignores the release", mseg({{0, 1}, {0.2, 0.1}, {0.3, 0.6}}, 2, 1), 3,
         1.5, 48000, 0},
        {"sustain at the first point", mseg({{0, 0.3}, {0.5, 1}, {0.5, 0}}, 0, 1), 2, 1.05, 48000, 0},
        {"stages of zero time, 400 repetitions", mseg({{0, 0}, {0, 1}, {0.003, 0.5}}, -1, 1), 4, 1.0, 96000,
         0.3},
    };
    for (const auto& c : cases) {
        const AudioBuffer mine = render(c.m, c.seconds, c.off, c.rate, c.start);
        std::vector<double> times;
        const AudioBuffer ref = automation::render(c.m, c.seconds, c.off, c.rate, c.start, times);
        ASSERT_EQ(mine.length(), ref.length()) << c.name;
        const float* a = mine.channel(0);
        const float* r = ref.channel(0);
        // Equal to single-precision rounding of the same closed forms, except that a breakpoint
        // falling on a frame's time to within rounding may put that one frame on either side.
        constexpr double TOL = 1e-6;
        auto onBreakpoint = [&](int64_t i) {
            const double t = double(i) / c.rate;
            return std::any_of(times.begin(), times.end(), [t](double e) { return std::abs(e - t) < 1e-9; });
        };
        double worst = 0;
        int64_t where = 0, ties = 0;
        for (int64_t i = 0; i < ref.length(); ++i) {
            const double d = std::abs(double(a[i]) - r[i]);
            if (d <= TOL) continue;
            if (onBreakpoint(i)) {
                ++ties;
                continue;
            }
            if (d > worst) {
                worst = d;
                where = i;
            }
        }
        EXPECT_LT(worst, TOL) << c.name << ": at " << double(where) / c.rate << " s";
        EXPECT_LE(ties, static_cast<int64_t>(times.size())) << c.name;
    }
}

TEST(Mseg, ValueAtWalksTheBreakpointsFromTheNoteStart) {
    // What a release starts from, found without any stored automation.
    const MsegShape s = msegShape(mseg({{0, 0}, {0.1, 1}, {0.1, 0.5}, {0.2, 0}}, 2, 1));
    EXPECT_NEAR(msegValueAt(s, 1.0, 1.0 + 0.2005 * 7 + 0.05), 0.5, 1e-9);
    EXPECT_NEAR(msegValueAt(s, 1.0, 1.0 + 0.2005 * 7 + 0.15), 0.75, 1e-9);
    EXPECT_EQ(msegValueAt(s, 1.0, 0.5), 0); // before the note
}

} // namespace mseg_test
} // namespace sv
