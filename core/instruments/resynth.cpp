// Resynthesis of one recorded note into additive frames.
#include "core/instruments/resynth.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

namespace {

// Samples per pitch-analysis window. Because the difference loop below steps by 2, each lag's sum
// adds 1024 squared differences.
constexpr int PITCH_WINDOW = 2048;

// Builds a failed result that carries only the reason; ok stays false and every number stays 0.
ResynthResult refuse(std::string why) {
    ResynthResult r;
    r.why = std::move(why);
    return r;
}

// Scales by 10000, rounds with roundHalfUp and scales back, so the value keeps 4 decimal places.
double round4(double x) {
    return roundHalfUp(x * 10000) / 10000;
}

} // namespace

ResynthResult resynth(std::span<const float> left, std::span<const float> right, double rate,
                      int frameCount) {
    const int n = static_cast<int>(left.size());
    // The whole sample must last at least 50 ms. At 44100 Hz that is 0.05 × 44100 = 2205 samples.
    if (n < 0.05 * rate) return refuse("The sample is too short to analyse (needs at least 50 ms).");
    std::vector<double> x(static_cast<size_t>(n));
    // The right channel is mixed in only when it is at least as long as the left. A shorter or
    // empty right channel leaves the left alone.
    const bool stereo = right.size() >= left.size();
    for (int i = 0; i < n; ++i)
        x[i] = stereo ? (left[i] + right[i]) / 2.0 : left[i];
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    if (!(peak >= 1e-4)) return refuse("The sample is silent.");
    // s0 is the first sample reaching 5% of the peak, and s1 is the last reaching 2%. s1 never
    // goes below s0. The peak sample itself passes the 5% test, so s0 stays below n.
    int s0 = 0, s1 = n - 1;
    while (s0 < n && std::abs(x[s0]) < 0.05 * peak)
        ++s0;
    while (s1 > s0 && std::abs(x[s1]) < 0.02 * peak)
        --s1;

    // The lags cover pitches from 1500 Hz down to 45 Hz. At 44100 Hz, tauMin = 29 and tauMax =
    // 980.
    const int tauMin = static_cast<int>(std::floor(rate / 1500));
    const int tauMax = static_cast<int>(std::floor(rate / 45));
    std::vector<double> d(static_cast<size_t>(tauMax + 1)), c(static_cast<size_t>(tauMax + 1));
    std::vector<double> estimates;
    int windows = 0;
    for (int j = 0; j <= 6; ++j) {
        // Seven window centres are spread evenly from 15% to 85% of the loud span, s0..s1.
        const int centre = static_cast<int>(s0 + (s1 - s0) * (0.15 + 0.7 * j / 6.0));
        const int a = centre - PITCH_WINDOW / 2;
        // A window that does not fit with tauMax samples after it is skipped and not counted in
        // `windows`.
        if (a < 0 || a + PITCH_WINDOW + tauMax > n) continue;
        ++windows;
        std::fill(d.begin(), d.end(), 0.0);
        for (int tau = tauMin; tau <= tauMax; ++tau) {
            double s = 0;
            for (int i = 0; i < PITCH_WINDOW; i += 2) {
                const double diff = x[a + i] - x[a + i + tau];
                s += diff * diff;
            }
            d[tau] = s;
        }
        // Cumulative-mean normalisation: c[tau] = d[tau] × tau ÷ (sum of d up to tau). Lags below
        // tauMin have d = 0 and are given 1, so they can never be chosen.
        double run = 0;
        for (int tau = 1; tau <= tauMax; ++tau) {
            run += d[tau];
            c[tau] = tau >= tauMin && run > 0 ? d[tau] * tau / run : 1;
        }
        int found = -1;
        // The first local minimum below 0.2 wins. This picks the shortest period rather than a
        // multiple of it.
        for (int tau = tauMin + 1; tau < tauMax; ++tau)
            if (c[tau] < 0.2 && c[tau] <= c[tau - 1] && c[tau] <= c[tau + 1]) {
                found = tau;
                break;
            }
        // With no dip under 0.2, the global minimum is used. If even that is above 0.45, this
        // window adds no estimate.
        if (found < 0) {
            int best = tauMin;
            for (int tau = tauMin; tau <= tauMax; ++tau)
                if (c[tau] < c[best]) best = tau;
            if (c[best] > 0.45) continue;
            found = best;
        }
        double period = found;
        // Parabolic interpolation through the three neighbours. Example: pa 0.3, pb 0.1, pe 0.2
        // give den 0.3, so the period is found + 0.5 × 0.1 ÷ 0.3, about found + 0.167.
        if (found > 1 && found < tauMax) {
            const double pa = c[found - 1], pb = c[found], pe = c[found + 1];
            const double den = pa - 2 * pb + pe;
            if (den != 0 && std::isfinite(den)) period = found + 0.5 * (pa - pe) / den;
        }
        if (period > 0) estimates.push_back(rate / period);
    }
    // A note too short for one analysis window (about 70 ms at 44.1 kHz) cannot be measured; it
    // is not the same as a sound without pitch.
    if (windows == 0)
        return refuse("The sample is too short for pitch analysis (needs about 90 ms of sound).");
    if (estimates.empty())
        return refuse(
            "No clear pitch found (drums, noise or chords). Resynthesis needs one pitched note; try a "
            "sustained single note or the \u25c6 Bell / Choir samples.");
    std::sort(estimates.begin(), estimates.end());
    ResynthResult r;
    r.ok = true;
    // The median of the window estimates (the upper middle one for an even count) resists octave
    // errors in single windows.
    r.f0 = estimates[estimates.size() / 2];
    // Nearest MIDI note, with 440 Hz as 69. For example, 220 Hz gives 69 − 12 = 57.
    r.midi = static_cast<int>(roundHalfUp(69 + 12 * std::log2(r.f0 / 440)));
    // Harmonics stop below 0.47 × rate, short of Nyquist, and at NPARTIALS.
    const int harmonics = std::min(NPARTIALS, static_cast<int>(std::floor(0.47 * rate / r.f0)));

    const int frames = std::clamp(frameCount, 1, MAX_SPEC_FRAMES);
    // The window holds about 8 periods, clamped to 1024..16384 samples. For example, 220 Hz at
    // 44100 Hz gives round(1603.6) = 1604.
    const int wn = std::clamp(static_cast<int>(roundHalfUp(8 * rate / r.f0)), 1024, 16384);
    double total = 0, harmonic = 0, top = 0;
    r.frames.assign(static_cast<size_t>(frames), SpecFrame{});
    std::vector<double> seg;
    for (int j = 0; j < frames; ++j) {
        const int centre =
            frames == 1 ? (s0 + s1) / 2 : static_cast<int>(std::floor(s0 + (s1 - s0) * (j + 0.5) / frames));
        // The window is clamped to lie inside the sample. A sample shorter than wn gives start 0
        // and len n.
        const int start = std::clamp(centre - wn / 2, 0, std::max(0, n - wn));
        const int len = std::min(wn, n - start);
        seg.assign(static_cast<size_t>(len), 0.0);
        double ws = 0;
        for (int i = 0; i < len; ++i) {
            // Hann window. ws sums the weights, so that 2 ÷ ws later turns a windowed sine of
            // amplitude A back into a level of about A.
            const double w = len > 1 ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (len - 1)) : 1;
            seg[i] = x[start + i] * w;
            ws += w;
            total += seg[i] * seg[i];
        }
        for (int k = 1; k <= harmonics; ++k) {
            // Goertzel at harmonic k's frequency. After the recursion, re and im give the bin's
            // complex value, without a full FFT.
            const double om = 2 * std::numbers::pi * k * r.f0 / rate;
            const double cw = std::cos(om), c2 = 2 * cw;
            double p1 = 0, p2 = 0;
            for (double v : seg) {
                const double s = v + c2 * p1 - p2;
                p2 = p1;
                p1 = s;
            }
            const double re = p1 - p2 * cw, im = p2 * std::sin(om);
            const double level = ws > 0 ? std::hypot(re, im) * 2 / ws : 0;
            r.frames[j][k - 1] = level;
            // 0.375 is the mean square of a Hann window. So level² ÷ 2 × len × 0.375 estimates
            // this harmonic's windowed energy, on the same scale as `total`.
            harmonic += level * level * len * 0.375 / 2;
            top = std::max(top, level);
        }
    }
    // Every frame is divided by one shared maximum, so the relative loudness between frames is
    // kept and the loudest harmonic becomes 1.
    const double div = top > 0 ? top : 1;
    for (SpecFrame& f : r.frames)
        for (double& v : f)
            v = round4(v / div);
    r.harm = total > 0 ? std::clamp(harmonic / total, 0.0, 1.0) : 0;
    r.dur = (s1 - s0) / rate;
    return r;
}

Json resynthJson(const ResynthResult& r) {
    // A failed result gives only ok and why. The numbers of a successful one go through jsNum.
    if (!r.ok) return {{"ok", false}, {"why", r.why}};
    Json frames = Json::array();
    for (const SpecFrame& f : r.frames) {
        Json a = Json::array();
        for (double v : f)
            a.push_back(jsNum(v));
        frames.push_back(a);
    }
    return {{"ok", true},       {"f0", jsNum(r.f0)},     {"midi", r.midi},
            {"frames", frames}, {"harm", jsNum(r.harm)}, {"dur", jsNum(r.dur)}};
}

} // namespace sv
