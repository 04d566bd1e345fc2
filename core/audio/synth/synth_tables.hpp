// Fixed tables the voice graph builds from: the four-operator FM algorithms and the vowel formants.
#pragma once

#include <array>
#include <string_view>

namespace sv {

// A modulation edge between FM4 operators, numbered 1 to 4: `from` modulates `to`.
struct Fm4Edge {
    int from = 0, to = 0;
};

struct Fm4Alg {
    int edgeCount = 0;
    std::array<Fm4Edge, 3> edges{};
    int carrierCount = 0;
    std::array<int, 4> carriers{};
    std::string_view name;
};

// Indexed 1..8 through fm4Alg(); entry k-1 is algorithm k.
inline constexpr std::array<Fm4Alg, 8> FM4_ALGS{{
    {3, {{{4, 3}, {3, 2}, {2, 1}}}, 1, {1}, "4\u21923\u21922\u21921 (one stack)"},
    {3, {{{4, 2}, {3, 2}, {2, 1}}}, 1, {1}, "(3+4)\u21922\u21921"},
    {3, {{{4, 3}, {3, 1}, {2, 1}}}, 1, {1}, "4\u21923\u21921 and 2\u21921"},
    {2, {{{4, 3}, {2, 1}}}, 2, {1, 3}, "4\u21923, 2\u21921 (two pairs)"},
    {3, {{{4, 1}, {4, 2}, {4, 3}}}, 3, {1, 2, 3}, "4\u21921, 2, 3 (one mod, three carriers)"},
    {1, {{{4, 3}}}, 3, {1, 2, 3}, "4\u21923, 1, 2 (pair + two sines)"},
    {0, {}, 4, {1, 2, 3, 4}, "1+2+3+4 (additive organ)"},
    {3, {{{2, 1}, {3, 1}, {4, 1}}}, 1, {1}, "(2+3+4)\u21921"},
}};

// The algorithm of a stored index; anything outside 1..8 is algorithm 1.
inline const Fm4Alg& fm4Alg(int index) {
    return FM4_ALGS[static_cast<size_t>(index >= 1 && index <= 8 ? index - 1 : 0)];
}

inline bool fm4IsCarrier(const Fm4Alg& alg, int op) {
    for (int i = 0; i < alg.carrierCount; ++i)
        if (alg.carriers[static_cast<size_t>(i)] == op) return true;
    return false;
}

// Three formant frequencies (Hz) for the vowels A, E, I, O, U.
inline constexpr std::array<std::array<double, 3>, 5> VOWELS{{
    {800, 1150, 2900},
    {400, 1600, 2700},
    {270, 2300, 3000},
    {450, 800, 2830},
    {325, 700, 2530},
}};

} // namespace sv
