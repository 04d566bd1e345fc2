// Mip tables of wavetables and their process-wide store.
#include "core/audio/wavetable/wt_mip.hpp"

#include "core/audio/synth/wavetable_frames.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace sv {
namespace {

constexpr double PEAK = 0.9;

// Function-local statics are built on first call, so the store exists before any caller uses it.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<const WtMip>>& store() {
    static std::map<std::string, std::shared_ptr<const WtMip>> s;
    return s;
}

} // namespace

WtMip buildWtMip(std::string_view name) {
    static const auto trig = [] {
        std::array<std::vector<double>, 2> t;
        t[0].resize(WT_SIZE);
        t[1].resize(WT_SIZE);
        for (int n = 0; n < WT_SIZE; ++n) {
            t[0][static_cast<size_t>(n)] = std::cos(2 * std::numbers::pi * n / WT_SIZE);
            t[1][static_cast<size_t>(n)] = std::sin(2 * std::numbers::pi * n / WT_SIZE);
        }
        return t;
    }();
    WtMip m;
    // The layout is level-major: level, then frame, then sample, matching WtMip::frame.
    m.data.assign(static_cast<size_t>(WT_LEVELS) * WT_FRAMES * WT_SIZE, 0.0f);
    std::vector<double> acc(WT_SIZE);
    for (int k = 0; k < WT_FRAMES; ++k) {
        const WtFrame f = wtCoeffs(name, static_cast<double>(k) / (WT_FRAMES - 1));
        // Levels share their lower harmonics: add harmonics downwards from 1 and write each level
        // as soon as its limit is reached.
        std::fill(acc.begin(), acc.end(), 0.0);
        // Harmonics are added in rising order. After harmonic h, every level whose limit equals h
        // is copied out, so level 6 holds harmonic 1 alone and level 0 all 64. Each limit in
        // WT_LIMITS lies within 1..WT_H, so every level is written exactly once per frame.
        for (int h = 1; h <= WT_H; ++h) {
            const double re = f.re[static_cast<size_t>(h)], im = f.im[static_cast<size_t>(h)];
            // Zero harmonics are skipped to save the inner loop; the level check below still runs
            // for them.
            if (re != 0 || im != 0)
                for (int n = 0; n < WT_SIZE; ++n) {
                    // The largest product, 64 × 2047, fits in an int; the modulo keeps the angle
                    // within one turn of the tables.
                    const size_t i = static_cast<size_t>((h * n) % WT_SIZE);
                    acc[static_cast<size_t>(n)] += im * trig[1][i] + re * trig[0][i];
                }
            for (int lv = 0; lv < WT_LEVELS; ++lv)
                if (WT_LIMITS[static_cast<size_t>(lv)] == h) {
                    // frame() only returns a const pointer, but m is a local being filled, so
                    // writing through it is allowed here.
                    float* out = const_cast<float*>(m.frame(lv, k));
                    for (int n = 0; n < WT_SIZE; ++n)
                        out[n] = static_cast<float>(acc[static_cast<size_t>(n)]);
                }
        }
    }
    // The peak is measured on level 0 only, but one gain is applied to every level, which keeps
    // the levels' relative loudness.
    float peak = 0;
    for (int k = 0; k < WT_FRAMES; ++k) {
        const float* p = m.frame(0, k);
        for (int n = 0; n < WT_SIZE; ++n)
            peak = std::max(peak, std::abs(p[n]));
    }
    // Silence and DC-only tables (no harmonics at all) stay at zero instead of dividing by 0.
    if (peak > 1e-9f) {
        const float g = static_cast<float>(PEAK / peak);
        for (float& v : m.data)
            v *= g;
    } else {
        std::fill(m.data.begin(), m.data.end(), 0.0f);
    }
    return m;
}

std::shared_ptr<const WtMip> wtMip(const std::string& name) {
    {
        std::lock_guard lock(storeMutex());
        // The build runs outside the lock so a slow build does not block readers. If two threads
        // build the same name, emplace keeps the first stored table, and both callers return that
        // one.
        if (auto it = store().find(name); it != store().end()) return it->second;
    }
    auto built = std::make_shared<const WtMip>(buildWtMip(name));
    std::lock_guard lock(storeMutex());
    return store().emplace(name, std::move(built)).first->second;
}

void wtInvalidate(const std::string& name) {
    // The entry is moved out under the lock, so the table is destroyed only after the lock has
    // been dropped.
    std::shared_ptr<const WtMip> old;
    {
        std::lock_guard lock(storeMutex());
        if (auto it = store().find(name); it != store().end()) {
            old = std::move(it->second);
            store().erase(it);
        }
    }
    flushWavetableFrames(name);
    // `old` is released here, on the control side; playing nodes keep their own reference.
}

// maxH = 40 gives level 1 (limit 32), and maxH = 64 gives level 0. maxH = 0.5 matches no limit and
// gets level 6.
int wtLevelFor(double maxH) {
    for (int lv = 0; lv < WT_LEVELS; ++lv)
        if (WT_LIMITS[static_cast<size_t>(lv)] <= maxH) return lv;
    return WT_LEVELS - 1;
}

} // namespace sv
