// Phase-distortion waves and their cached spectra.
#include "core/audio/wavetable/pd_tables.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>

namespace sv {
namespace {

constexpr int CYCLE = 1024;
constexpr size_t CACHE_MAX = 600;

double C(double p) {
    return -std::cos(2 * std::numbers::pi * p);
}

double frac(double x) {
    return x - std::floor(x);
}

} // namespace

int pdIndex(std::string_view name) {
    for (size_t i = 0; i < PD_TABLES.size(); ++i)
        if (PD_TABLES[i] == name) return static_cast<int>(i);
    return -1;
}

double pdSample(int wave, double d, double ph) {
    // The clamp keeps d in 0..1, so the break point m below stays between 0.01 and 0.5.
    d = clamp(d, 0, 1);
    // m is the phase where the bent ramp reaches the cosine's peak: d = 0 gives 0.5 (an unbent
    // cosine for wave 0), d = 0.5 gives 0.255 and d = 1 gives 0.01.
    const double m = 0.5 - 0.49 * d;
    switch (wave) {
    case 0:
        // The first half of the cosine is squeezed into [0, m) and the second half stretched over
        // [m, 1); both branches give C(0.5) at ph = m, so the wave stays continuous.
        return ph < m ? C(0.5 * ph / m) : C(0.5 + 0.5 * (ph - m) / (1 - m));
    case 1: {
        const double h = ph < 0.5 ? 0 : 1;
        // Each half-cycle reruns a half cosine from phase u, sped up by 1 / (1 - 0.98 d) and held
        // at its end by the min; at d = 1 the divisor is 0.02.
        const double u = frac(2 * ph);
        return C(0.5 * h + 0.5 * std::min(1.0, u / (1 - 0.98 * d)));
    }
    case 2:
        // One full cosine is finished by ph = 1 - 0.98 d and then held at C(1) = -1 for the rest
        // of the cycle.
        return C(std::min(1.0, ph / (1 - 0.98 * d)));
    case 3:
        return C((1 - d) * ph + d * frac(2 * ph));
    case 4:
        if (ph < m) return C(0.5 * ph / m);
        // Between m and 0.5 the wave holds the peak C(0.5); from 0.5 on, C(ph) continues from that
        // same value.
        if (ph < 0.5) return C(0.5);
        return C(ph);
    case 5:
        // Waves 5 to 7 run a cosine 1 + 15 d times per cycle (16 at d = 1) under a window that
        // falls to 0 at ph = 1, so the reset at the cycle's end makes no jump.
        return (1 - ph) * C((1 + 15 * d) * ph);
    case 6:
        return (1 - std::abs(2 * ph - 1)) * C((1 + 15 * d) * ph);
    case 7:
        return std::min(1.0, 2 * (1 - ph)) * C((1 + 15 * d) * ph);
    default:
        return 0;
    }
}

PdSpectrum pdCoeffs(int wave, double d) {
    // Clamping means an out-of-range wave is analysed as wave 0 or wave 7 and gets a valid cache
    // key.
    wave = std::clamp(wave, 0, static_cast<int>(PD_TABLES.size()) - 1);
    // d is rounded to 4 decimals so nearby amounts share an entry: 0.12345 becomes 1234.5, rounds
    // to 1235 and gives dk = 0.1235. The + 0.5 at truncation keeps a product such as 1234.9999
    // from becoming 1234.
    const double dk = roundHalfUp(clamp(d, 0, 1) * 10000) / 10000;
    const auto key = std::make_pair(wave, static_cast<int>(dk * 10000 + 0.5));
    static std::mutex m;
    static std::map<std::pair<int, int>, PdSpectrum> cache;
    static std::deque<std::pair<int, int>> order;
    {
        std::lock_guard lock(m);
        // The lock is released before the analysis, so two threads may compute the same key at
        // once; the later emplace then keeps the first result.
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    std::array<double, CYCLE> w{};
    for (int n = 0; n < CYCLE; ++n)
        w[static_cast<size_t>(n)] = pdSample(wave, dk, static_cast<double>(n) / CYCLE);
    static const auto trig = [] {
        std::array<std::array<double, CYCLE>, 2> t{};
        for (int n = 0; n < CYCLE; ++n) {
            t[0][static_cast<size_t>(n)] = std::cos(2 * std::numbers::pi * n / CYCLE);
            t[1][static_cast<size_t>(n)] = std::sin(2 * std::numbers::pi * n / CYCLE);
        }
        return t;
    }();
    PdSpectrum s;
    for (int h = 1; h <= 64; ++h) {
        double re = 0, im = 0;
        for (int n = 0; n < CYCLE; ++n) {
            // The index (h·n) mod CYCLE picks the angle 2π·h·n / CYCLE from the shared tables; the
            // largest product, 64 × 1023, fits in an int.
            const size_t k = static_cast<size_t>((h * n) % CYCLE);
            re += w[static_cast<size_t>(n)] * trig[0][k];
            im += w[static_cast<size_t>(n)] * trig[1][k];
        }
        // Scaling by 2 / CYCLE gives a pure cosine of amplitude 1 at harmonic h a value of re = 1;
        // index 0 (DC) is never filled and stays 0.
        s.re[static_cast<size_t>(h)] = 2.0 / CYCLE * re;
        s.im[static_cast<size_t>(h)] = 2.0 / CYCLE * im;
    }
    std::lock_guard lock(m);
    // Only newly inserted keys join `order`, so eviction removes the oldest insertion, not the
    // least recently used entry.
    if (cache.emplace(key, s).second) {
        order.push_back(key);
        if (order.size() > CACHE_MAX) {
            cache.erase(order.front());
            order.pop_front();
        }
    }
    return s;
}

} // namespace sv
