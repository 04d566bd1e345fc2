// Seedable random source that every generator takes, so tests can replay a draw exactly.
#pragma once

#include <cstdint>

namespace sv {

class Rng {
public:
    explicit Rng(uint64_t seed = 0x9E3779B97F4A7C15ull) { reseed(seed); }

    void reseed(uint64_t seed) {
        // splitmix64 spreads any seed (even 0) over the whole state.
        for (auto& s : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            s = z ^ (z >> 31);
        }
    }

    // xoshiro256**
    uint64_t nextU64() {
        const uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, 1), like Math.random().
    double next() { return static_cast<double>(nextU64() >> 11) * 0x1.0p-53; }

    // Uniform integer in [0, n); n must be > 0.
    int below(int n) { return static_cast<int>(next() * n); }

    // Uniform in [lo, hi).
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state_[4];
};

} // namespace sv
