// Periodic waves of wavetable frames, cached per table, frame and rate.
#include "core/audio/synth/wavetable_frames.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace sv {
namespace {

using Key = std::tuple<std::string, int, double>;

// These are function-local statics, so the mutex and the cache are created on first use.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
std::map<Key, std::shared_ptr<const PeriodicWave>>& cache() {
    static std::map<Key, std::shared_ptr<const PeriodicWave>> c;
    return c;
}

} // namespace

std::shared_ptr<const PeriodicWave> wavetableFrame(const std::string& name, int frame, double sampleRate) {
    // Out-of-range frames clamp to the nearest end, so they share a cache entry with frame 0 or
    // WT_FRAMES - 1.
    frame = std::clamp(frame, 0, WT_FRAMES - 1);
    const Key key{name, frame, sampleRate};
    {
        // The lock is released before the wave is computed, so other lookups are not blocked
        // meanwhile.
        std::lock_guard lock(cacheMutex());
        if (auto it = cache().find(key); it != cache().end()) return it->second;
    }
    const WtFrame f = wtCoeffs(name, static_cast<double>(frame) / (WT_FRAMES - 1));
    std::vector<float> re(WT_H + 1), im(WT_H + 1);
    // Index 0, the constant term, stays zero.
    for (size_t h = 1; h <= WT_H; ++h) {
        re[h] = static_cast<float>(f.re[h]);
        im[h] = static_cast<float>(f.im[h]);
    }
    auto w = PeriodicWave::create(sampleRate, re, im);
    // If another thread stored this key meanwhile, emplace keeps that wave and returns it, so
    // every caller shares one wave.
    std::lock_guard lock(cacheMutex());
    return cache().emplace(key, std::move(w)).first->second;
}

void flushWavetableFrames(const std::string& name) {
    std::lock_guard lock(cacheMutex());
    std::erase_if(cache(), [&](const auto& e) { return std::get<0>(e.first) == name; });
}

} // namespace sv
