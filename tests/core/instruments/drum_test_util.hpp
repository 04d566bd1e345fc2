// Shared measuring helpers for the drum tests: offline engines, envelopes, pitch and spectra.
#pragma once

#include "core/audio/engine/offline_context.hpp"
#include "core/instruments/drums/drum_render.hpp"
#include "core/instruments/drums/drums.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace sv::drumtest {

constexpr double SR = 44100;

// Renders `fn(drums, engine)` on a stereo offline context of `seconds`; answers the left channel.
template <class F> std::vector<float> renderWith(Drums& d, double seconds, F fn) {
    OfflineContext ctx(2, static_cast<int64_t>(seconds * SR), SR);
    DrumEngine e = makeDrumEngine(ctx, 7, d.rng(), 1.0f);
    fn(e);
    AudioBuffer b = ctx.render();
    return std::vector<float>(b.channel(0), b.channel(0) + b.length());
}

inline double peak(const std::vector<float>& x, double from = 0, double to = 1e9) {
    const auto a = static_cast<size_t>(std::max(0.0, from * SR));
    const auto e = std::min(x.size(), static_cast<size_t>(std::max(0.0, to * SR)));
    double p = 0;
    for (size_t i = a; i < e; ++i)
        p = std::max(p, static_cast<double>(std::abs(x[i])));
    return p;
}

inline double rms(const std::vector<float>& x, double from, double to) {
    const auto a = static_cast<size_t>(std::max(0.0, from * SR));
    const auto e = std::min(x.size(), static_cast<size_t>(to * SR));
    double s = 0;
    for (size_t i = a; i < e; ++i)
        s += double(x[i]) * x[i];
    return e > a ? std::sqrt(s / double(e - a)) : 0;
}

// Rising zero crossings per second between two times.
inline double zeroCrossHz(const std::vector<float>& x, double from, double to) {
    const auto a = static_cast<size_t>(from * SR), e = std::min(x.size(), static_cast<size_t>(to * SR));
    int c = 0;
    for (size_t i = a + 1; i < e; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) ++c;
    return c / (to - from);
}

// Spectral centroid (Hz) of a window, by a plain DFT on a 64 Hz grid up to 16 kHz.
inline double centroid(const std::vector<float>& x, double from, double to) {
    const auto a = static_cast<size_t>(from * SR), e = std::min(x.size(), static_cast<size_t>(to * SR));
    double num = 0, den = 0;
    for (double f = 64; f < 16000; f += 64) {
        std::complex<double> acc = 0;
        const double w = 2 * std::numbers::pi * f / SR;
        for (size_t i = a; i < e; ++i)
            acc += double(x[i]) * std::polar(1.0, -w * double(i - a));
        const double m = std::norm(acc);
        num += f * m;
        den += m;
    }
    return den > 0 ? num / den : 0;
}

// A user kit whose voices are the base kit with some replaced.
inline DrumKit testKit(std::map<std::string, DrumVoice> changes) {
    DrumKit k{"Test kit", "", dsKitBase(), std::nullopt};
    for (auto& [key, v] : changes)
        (*k.voices)[key] = v;
    return k;
}

inline DrumVoice sineTone(double freq, double level, double decay = 1.5) {
    return DrumVoice{"tone",
                     {{"wave", 0},
                      {"tune", freq},
                      {"ratio", 1},
                      {"mix2", 0},
                      {"bend", 0},
                      {"decay", decay},
                      {"bp", 0},
                      {"noise", 0},
                      {"level", level}}};
}

} // namespace sv::drumtest
