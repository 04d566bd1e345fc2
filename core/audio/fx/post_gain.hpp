// Ranges and timing of the two gains after a synth's effects: the post gain (patch trim × auto
// level) and the flush gate that keeps an old patch's tails out of a new one.
#pragma once

#include <cmath>

namespace sv {

inline constexpr double TRIM_MIN = -30, TRIM_MAX = 18, TRIM_STEP = 0.5; // dB
inline constexpr double POST_RISE_RATIO = 1.12; // wanted gain above this × current rises slowly
inline constexpr double POST_RISE_TAU = 0.35;   // s, so a rise takes about a second
inline constexpr double POST_TAU = 0.05;        // s, every other smooth change
inline constexpr double FLUSH_TIME = 0.015;     // s, the gate closes within this
inline constexpr double FADE_DELAY = 0.005;     // s, the gate stays shut this long on a fade-in
inline constexpr double FADE_TIME = 0.12;       // s, then opens linearly over this

// 10^(db/20).
inline double dbToGain(double db) {
    return std::pow(10.0, db / 20);
}

} // namespace sv
