// The DX7's routing and conversion tables: algorithms, output levels, envelope and pitch rates,
// LFO speed and delay, modulation sensitivities.
#pragma once

#include <array>
#include <cstdint>

namespace sv {

// Per algorithm six flag bytes for DX7 operators 6, 5, 4, 3, 2, 1. Bits: 01 output to bus 1,
// 02 output to bus 2, 04 add to the bus instead of replacing it (no output bit: a carrier),
// 10 input from bus 1, 20 input from bus 2, 40 feedback input, 80 feedback output.
extern const std::array<std::array<uint8_t, 6>, 32> DX7_ALG;

// Pitch and amplitude modulation sensitivities as factors of 255.
inline constexpr std::array<int, 8> DX7_PMS{0, 10, 20, 33, 55, 92, 153, 255};
inline constexpr std::array<int, 4> DX7_AMS{0, 66, 109, 255};

// Output or envelope level 0..99 in dB (-96 for 0) and as amplitude (0 for 0).
double dx7LevelDb(int level);
double dx7LevelAmp(int level);
// Seconds of a full 96 dB envelope sweep at rate 0..99.
double dx7RateTime(int rate);
// Pitch-envelope level 0..99 in semitones (50 is 0).
double dx7PitchSemis(int level);
// Pitch-envelope rate 0..99 in semitones per second.
double dx7PitchRate(int rate);
// LFO speed 0..99 in Hz; LFO delay 0..99 in seconds.
double dx7LfoHz(int speed);
double dx7LfoDelay(int delay);

// The value 0..99 whose image under f is nearest to x (the lowest among equally near ones).
template <class F> int dx7Nearest(double x, F f, int hi = 99) {
    int best = 0;
    double bestD = 1e300;
    for (int v = 0; v <= hi; ++v) {
        const double d = f(v) - x;
        const double ad = d < 0 ? -d : d;
        if (ad < bestD) {
            bestD = ad;
            best = v;
        }
    }
    return best;
}

} // namespace sv
