// The shared 4097-point sine table of the additive and FM-matrix oscillators, read with linear
// interpolation.
#pragma once

#include <cmath>

namespace sv {

inline constexpr int SINE_TABLE_SIZE = 4096; // one period; the table holds one more point

// sin(2 pi i / 4096) for i = 0..4096, built once per process. Call it first on the control thread
// (in a processor's prepare) so the render thread only reads it.
const float* sineTable();

// The sine at phase p (cycles, 0 <= p < 1), linearly interpolated between table points.
inline double tableSine(const float* t, double p) {
    const double q = p * SINE_TABLE_SIZE;
    const int j = static_cast<int>(q);
    return t[j] + (t[j + 1] - t[j]) * (q - j);
}

// The same at any phase: wraps p into 0..1 first.
inline double tableSineWrapped(const float* t, double p) {
    p -= std::floor(p);
    if (p >= 1) p = 0; // -1e-18 wraps to exactly 1.0
    return tableSine(t, p);
}

} // namespace sv
