// The export's fit search against a plain reading of its rules: every algorithm and placement
// scored cell by cell, the first best kept unless an identity placement ties it.
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/instruments/fmlab/fml_breed.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/util/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace sv {
namespace dx7_fit_test {

// alg stays -1 until the first placement is scored; place maps patch operator k to a DX7 operator
// slot.
struct Ref {
    int alg = -1, score = 0;
    std::array<int, 6> place{};
};

// An operator is a carrier above 0.001 level, feeds back with a diagonal above 1e-4, and counts as
// used if it is a carrier or in any link.
Ref referenceFit(const Json& p) {
    bool link[6][6]{}, car[6]{}, fb[6]{}, used[6]{};
    for (int k = 0; k < 6; ++k) {
        car[k] = p["ops"][size_t(k)]["l"].get<double>() > 0.001;
        fb[k] = std::abs(p["m"][size_t(k)][size_t(k)].get<double>()) > 1e-4;
        used[k] = used[k] || car[k];
        for (int j = 0; j < 6; ++j)
            if (j != k && std::abs(p["m"][size_t(k)][size_t(j)].get<double>()) > 1e-4) {
                link[k][j] = true;
                used[k] = used[j] = true;
            }
    }
    Ref best;
    for (int a = 0; a < 32; ++a) {
        const Dx7Route r = dx7Route(a);
        bool mod[6][6]{}, isCar[6]{};
        for (int k = 0; k < 6; ++k)
            for (int j : r.mods[size_t(k)])
                mod[k][j] = true;
        for (int c : r.car)
            isCar[c] = true;
        // Only a loop whose output is its own input counts as self-feedback.
        const bool self = r.fbIn >= 0 && (r.fbOut < 0 || r.fbOut == r.fbIn);
        // Starting sorted makes the first permutation the identity and lets next_permutation visit
        // all 720 placements.
        std::array<int, 6> pl{0, 1, 2, 3, 4, 5};
        bool identity = true;
        do {
            // inv maps a DX7 slot back to the patch operator placed there.
            int inv[6];
            for (int k = 0; k < 6; ++k)
                inv[pl[size_t(k)]] = k;
            int s = 0;
            for (int k = 0; k < 6; ++k)
                for (int j = 0; j < 6; ++j)
                    if (link[k][j]) s += mod[pl[size_t(k)]][pl[size_t(j)]] ? 2 : -2;
            for (int k = 0; k < 6; ++k)
                if (car[k]) s += isCar[pl[size_t(k)]] ? 3 : -3;
            for (int dk = 0; dk < 6; ++dk)
                for (int dj = 0; dj < 6; ++dj)
                    if (mod[dk][dj] && !link[inv[dk]][inv[dj]] && used[inv[dk]] && used[inv[dj]]) s -= 1;
            for (int k = 0; k < 6; ++k)
                if (fb[k]) s += self && pl[size_t(k)] == r.fbIn ? 2 : -1;
            // A later placement must score strictly higher, except the identity, which wins a tie
            // even against an earlier algorithm.
            if (best.alg < 0 || s > best.score || (s == best.score && identity)) best = {a, s, pl};
            identity = false;
        } while (std::next_permutation(pl.begin(), pl.end()));
    }
    return best;
}

// Random patches (every third generated with the flag set) and imported voices of algorithms 0, 5,
// ..., 30 exercise both tie and exact cases.
TEST(Dx7Fit, SearchAgreesWithTheRulesReadPlainly) {
    std::vector<Json> patches;
    Rng rng(20261216);
    for (int i = 0; i < 12; ++i)
        patches.push_back(fmlRandom(i % 3 == 0, rng).patch);
    for (int alg = 0; alg < 32; alg += 5) {
        Dx7Unpacked u = dx7InitVoice();
        u[134] = static_cast<uint8_t>(alg);
        u[135] = 5;
        for (int b = 0; b < 6; ++b)
            u[size_t(21 * b + 16)] = 90;
        patches.push_back(dx7ToFML(u));
    }
    for (const Json& raw : patches) {
        // Both searches read the same normalised patch.
        const Json p = fmxNorm(raw);
        const Ref want = referenceFit(p);
        const Dx7Match got = dx7BestFit(p);
        EXPECT_EQ(got.alg, want.alg);
        EXPECT_EQ(got.score, want.score);
        EXPECT_EQ(got.place, want.place);
    }
}

} // namespace dx7_fit_test
} // namespace sv
