// Frames of "Basic shapes" by Fourier series, cached per frame and rate.
#include "core/audio/synth/wavetable_frames.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace sv {
namespace {

constexpr int HARMONICS = 64;

WavetableSource& source() {
    static WavetableSource fn;
    return fn;
}

// Sine coefficients of sine, triangle, saw and square (shape 0..3), harmonic k.
double shapeCoeff(int shape, int k) {
    const double pi = std::numbers::pi;
    switch (shape) {
    case 0:
        return k == 1 ? 1 : 0;
    case 1:
        return k % 2 ? 8 / (pi * pi * k * k) * ((k / 2) % 2 ? -1 : 1) : 0;
    case 2:
        return 2 / (pi * k) * (k % 2 ? 1 : -1);
    default:
        return k % 2 ? 4 / (pi * k) : 0;
    }
}

} // namespace

void setWavetableSource(WavetableSource fn) {
    source() = std::move(fn);
}

std::shared_ptr<const PeriodicWave> wavetableFrame(const std::string& name, int frame, double sampleRate) {
    frame = std::clamp(frame, 0, WT_FRAMES - 1);
    if (source())
        if (auto w = source()(name, frame, sampleRate)) return w;
    // Built on the control thread only; the render side holds the waves through the nodes.
    static std::map<std::pair<int, double>, std::shared_ptr<const PeriodicWave>> cache;
    const auto key = std::make_pair(frame, sampleRate);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const double s = 3.0 * frame / (WT_FRAMES - 1);
    const int i = std::min(2, static_cast<int>(std::floor(s)));
    const double x = s - i;
    std::vector<float> re(HARMONICS + 1, 0.f), im(HARMONICS + 1, 0.f);
    for (int k = 1; k <= HARMONICS; ++k)
        im[static_cast<size_t>(k)] =
            static_cast<float>((1 - x) * shapeCoeff(i, k) + x * shapeCoeff(i + 1, k));
    auto w = PeriodicWave::create(sampleRate, re, im);
    cache.emplace(key, w);
    return w;
}

} // namespace sv
