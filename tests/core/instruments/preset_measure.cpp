// Measuring offline renders of factory patches.
#include "tests/core/instruments/preset_measure.hpp"

#include "core/audio/engine/fft.hpp"
#include "core/audio/processors/loudness.hpp"
#include "core/audio/synth/render_notes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace sv::test {

namespace {

// Turns a failed render into a recorded test failure plus a tiny AudioBuffer(2, 1, rate), so the
// calling test goes on measuring and reports its own checks, not a crash.
AudioBuffer renderOrFail(const Patch& p, const std::vector<NoteEvent>& notes, double tail, double rate) {
    NoteRenderOptions o;
    o.rate = rate;
    o.tail = tail;
    auto r = renderNotes(p, notes, o);
    if (!r) {
        ADD_FAILURE() << r.error();
        return AudioBuffer(2, 1, rate);
    }
    return std::move(r.value());
}

} // namespace

AudioBuffer renderHeld(const Patch& p, int note, double hold, double tail, double rate) {
    // A single note starting at time 0 with the shared MEASURE_VELOCITY, so every measurement
    // hears the patch at the same strength.
    return renderOrFail(p, {{note, 0, hold, MEASURE_VELOCITY}}, tail, rate);
}

AudioBuffer renderChord(const Patch& p, const std::vector<int>& notes, double hold, double tail,
                        double rate) {
    // Every note of the chord starts together and is held for the same `hold`, so their peaks can
    // stack in the output.
    std::vector<NoteEvent> events;
    for (int n : notes)
        events.push_back({n, 0, hold, MEASURE_VELOCITY});
    return renderOrFail(p, events, tail, rate);
}

double momentaryMax(const AudioBuffer& b) {
    std::vector<std::span<const float>> chans;
    // Only the first two channels feed the loudness meter; any further channels are left out of
    // the LUFS figure.
    for (int c = 0; c < std::min(2, b.numberOfChannels()); ++c)
        chans.emplace_back(b.channelData(c));
    return lufsMomMax(chans, b.sampleRate());
}

double samplePeak(const AudioBuffer& b) {
    double peak = 0;
    for (int c = 0; c < b.numberOfChannels(); ++c)
        for (float v : b.channelData(c))
            peak = std::max(peak, static_cast<double>(std::abs(v)));
    return peak;
}

std::vector<float> monoSection(const AudioBuffer& b, double from, double len) {
    const auto total = static_cast<size_t>(b.length());
    // Both start and end are clamped to the buffer, so a section past the end comes back short or
    // empty. For example, a 1 s buffer at 24000 Hz with from 0.8 and len 0.5 gives start 19200,
    // end 24000 and 4800 samples.
    const size_t start = std::min(total, static_cast<size_t>(from * b.sampleRate()));
    const size_t end = std::min(total, start + static_cast<size_t>(len * b.sampleRate()));
    std::vector<float> out(end - start, 0.0f);
    const int chans = std::min(2, b.numberOfChannels());
    for (int c = 0; c < chans; ++c)
        for (size_t i = start; i < end; ++i)
            out[i - start] += b.channel(c)[i] / static_cast<float>(chans);
    return out;
}

double fundamentalHz(const std::vector<float>& x, double rate, double fmin, double fmax) {
    // The lag range comes from the frequency limits. At 24000 Hz with the defaults, maxLag = 857 +
    // 2 = 859 and minLag = 10.
    const int maxLag = static_cast<int>(rate / fmin) + 2;
    const int minLag = std::max(2, static_cast<int>(rate / fmax));
    // Every lag sums over the same `window` samples. The input must therefore hold at least 2 *
    // maxLag + 1 samples, 1719 at 24000 Hz (about 72 ms), or the result is 0.
    const int window = static_cast<int>(x.size()) - maxLag - 1;
    if (window < maxLag) return 0;
    std::vector<double> d(static_cast<size_t>(maxLag + 1), 0.0);
    for (int tau = 1; tau <= maxLag; ++tau) {
        double s = 0;
        for (int i = 0; i < window; ++i) {
            const double e = static_cast<double>(x[static_cast<size_t>(i)]) - x[static_cast<size_t>(i + tau)];
            s += e * e;
        }
        d[static_cast<size_t>(tau)] = s;
    }
    // Cumulative mean normalisation: 1 at lag 0, dips towards 0 at the period and its multiples.
    std::vector<double> cm(d.size(), 1.0);
    double run = 0;
    for (size_t tau = 1; tau < d.size(); ++tau) {
        run += d[tau];
        // Each difference is divided by the mean of all differences up to its lag. When those are
        // all zero, as in silence, the value stays 1, so silence never reads as periodic.
        cm[tau] = run > 0 ? d[tau] * static_cast<double>(tau) / run : 1.0;
    }
    constexpr double THRESHOLD = 0.2;
    int best = -1;
    for (int tau = minLag; tau < maxLag; ++tau) {
        // The first lag under 0.2 wins, then the walk follows that dip down to its bottom. Taking
        // the earliest dip keeps multiples of the period, which dip too, from giving a pitch an
        // octave or more low.
        if (cm[static_cast<size_t>(tau)] < THRESHOLD) {
            while (tau + 1 < maxLag && cm[static_cast<size_t>(tau + 1)] < cm[static_cast<size_t>(tau)])
                ++tau;
            best = tau;
            break;
        }
    }
    if (best < 0) {
        // Nothing clearly periodic: the deepest dip, when it is deep enough to be a pitch at all.
        for (int tau = minLag; tau < maxLag; ++tau)
            if (best < 0 || cm[static_cast<size_t>(tau)] < cm[static_cast<size_t>(best)]) best = tau;
        // The fallback accepts the deepest dip only at 0.5 or below; shallower means no pitch, and
        // 0 is returned.
        if (cm[static_cast<size_t>(best)] > 0.5) return 0;
    }
    // A parabola through the dip and its two neighbours refines the period. Because best lies in
    // minLag..maxLag-1 and minLag is at least 2, both neighbours are in range. For example, a=0.3,
    // b=0.1, c=0.2 gives a shift of 0.167 samples.
    const double a = cm[static_cast<size_t>(best - 1)], b = cm[static_cast<size_t>(best)],
                 c = cm[static_cast<size_t>(best + 1)];
    const double den = a - 2 * b + c;
    const double shift = den != 0 ? 0.5 * (a - c) / den : 0.0;
    return rate / (best + std::clamp(shift, -0.5, 0.5));
}

double centsFromNoteClass(double hz, int note) {
    const double cents = 1200 * std::log2(hz / (440 * std::exp2((note - 69) / 12.0)));
    // Whole octaves are removed, so an octave layer counts as in tune: 1190 cents becomes -10.
    return cents - 1200 * std::round(cents / 1200);
}

std::vector<Peak> spectralPeaks(const std::vector<float>& x, double rate, double floorDb) {
    // n is the largest power of two that fits, and samples past it are ignored. For example, 33600
    // samples give n = 32768.
    int n = 1;
    while (n * 2 <= static_cast<int>(x.size()))
        n *= 2;
    RealFft fft(n);
    AlignedFloats in = alignedFloats(static_cast<size_t>(n));
    AlignedFloats out = alignedFloats(static_cast<size_t>(n + 2));
    for (int i = 0; i < n; ++i)
        in[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] *
                                     static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    fft.forward(in.get(), out.get());
    std::vector<double> mag(static_cast<size_t>(n / 2 + 1));
    for (size_t k = 0; k < mag.size(); ++k)
        mag[k] = std::hypot(out[2 * k], out[2 * k + 1]);
    // The reference skips bin 0, so a DC offset never sets the 0 dB line.
    const double top = *std::max_element(mag.begin() + 1, mag.end());
    std::vector<Peak> peaks;
    if (!(top > 0)) return peaks;
    for (size_t k = 2; k + 2 < mag.size(); ++k) {
        // A peak must beat two bins on each side; ties only on the upper side, so a flat top
        // counts once. The two bins at each edge never qualify.
        if (!(mag[k] > mag[k - 1] && mag[k] >= mag[k + 1] && mag[k] > mag[k - 2] && mag[k] >= mag[k + 2]))
            continue;
        const double db = 20 * std::log10(mag[k] / top);
        if (db < floorDb) continue;
        // Parabolic refinement on the log magnitude.
        const double a = std::log(mag[k - 1] + 1e-30), b = std::log(mag[k]), c = std::log(mag[k + 1] + 1e-30);
        const double den = a - 2 * b + c;
        const double shift = den != 0 ? 0.5 * (a - c) / den : 0.0;
        // Bin position times rate/n gives Hz, with the fractional shift from the log-magnitude
        // parabola added; the 1e-30 keeps log away from zero neighbours.
        peaks.push_back({(static_cast<double>(k) + shift) * rate / n, db});
    }
    // Strongest first, in dB relative to the strongest line.
    std::sort(peaks.begin(), peaks.end(), [](const Peak& p, const Peak& q) { return p.db > q.db; });
    return peaks;
}

double mean(const std::vector<float>& x) {
    double s = 0;
    for (float v : x)
        s += v;
    // An empty section gives 0 instead of dividing by zero; rms below does the same.
    return x.empty() ? 0 : s / static_cast<double>(x.size());
}

double rms(const std::vector<float>& x) {
    double s = 0;
    for (float v : x)
        s += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(s / static_cast<double>(x.size()));
}

} // namespace sv::test
