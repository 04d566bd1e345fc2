// Band-limited mip tables of a wavetable, built once per table and shared, read-only, by every
// oscillator of every engine instance.
#pragma once

#include "core/audio/wavetable/wt_tables.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace sv {

inline constexpr int WT_LEVELS = 7;
// The highest harmonic of each level.
inline constexpr std::array<int, WT_LEVELS> WT_LIMITS = {64, 32, 16, 8, 4, 2, 1};

// Levels x frames x WT_SIZE samples; the loudest frame of level 0 peaks at 0.9 (a silent or
// DC-only table stays at zero).
struct WtMip {
    std::vector<float> data;
    const float* frame(int level, int k) const {
        return data.data() + (static_cast<size_t>(level) * WT_FRAMES + static_cast<size_t>(k)) * WT_SIZE;
    }
};

// Builds the tables of `name` (frame k at x = k / 15), without caching.
WtMip buildWtMip(std::string_view name);

// The shared tables of `name`, built on first use; never null. Thread-safe; call it off the render
// thread (a processor's factory). Holders keep an old version alive until they let it go.
std::shared_ptr<const WtMip> wtMip(const std::string& name);

// Forgets the mip tables and periodic waves of `name`, so the next note builds them again.
void wtInvalidate(const std::string& name);

// The level to play when at most maxH harmonics fit: the first whose limit does not exceed it,
// else the single-harmonic level.
int wtLevelFor(double maxH);

} // namespace sv
