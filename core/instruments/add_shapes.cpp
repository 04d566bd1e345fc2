// Spectrum shapes and frame sweeps of the additive oscillator.
#include "core/instruments/add_shapes.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace sv {

namespace {

// f holds the three formant centres in Hz, and g holds their gains in the same order.
struct Formants {
    std::array<double, 3> f, g;
};

constexpr Formants AH{{800, 1150, 2900}, {1, 0.6, 0.25}};
constexpr Formants EE{{270, 2300, 3000}, {1, 0.5, 0.3}};
constexpr Formants OO{{325, 700, 2530}, {1, 0.6, 0.25}};

// Partial k of a 130 Hz voice through three formants, falling with sqrt(k).
double vocal(int k, const Formants& fm) {
    // Each formant adds a Gaussian 14 % of its centre frequency wide. For "ah" at k = 6 (780 Hz),
    // the first formant gives 0.969 and the others almost nothing, so the result is 0.97/√6 ≈
    // 0.40. The fundamental gets an extra 0.2.
    const double f = 130.0 * k;
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double x = (f - fm.f[i]) / (0.14 * fm.f[i]);
        s += fm.g[i] * std::exp(-x * x);
    }
    return s / std::sqrt(static_cast<double>(k)) + (k == 1 ? 0.2 : 0);
}

double saw(int k) {
    return 1.0 / k;
}
// Only odd partials, at 1/k.
double square(int k) {
    return k % 2 ? 1.0 / k : 0;
}
// Only odd partials, at 1/k², so the upper partials fall off faster than in the square.
double triangle(int k) {
    return k % 2 ? 1.0 / (double(k) * k) : 0;
}
double sine(int k) {
    return k == 1 ? 1 : 0;
}

} // namespace

// Calls the shape for partials 1..NPARTIALS in order, so a random shape draws from rng in a fixed
// sequence. Negative or non-finite values become 0. The loudest partial is scaled to 1 and every
// value is rounded to 4 decimals. An all-zero shape stays all zero, because the divisor falls back
// to 1.
SpecFrame specOf(const AddShapeFn& shape, Rng& rng) {
    SpecFrame a{};
    double top = 0;
    for (int k = 1; k <= NPARTIALS; ++k) {
        const double v = shape(k, rng);
        a[k - 1] = std::isfinite(v) ? std::max(0.0, v) : 0;
        top = std::max(top, a[k - 1]);
    }
    const double div = top > 0 ? top : 1;
    for (double& v : a)
        v = roundHalfUp(v / div * 10000) / 10000;
    return a;
}

const std::vector<AddShape>& ADD_SHAPES() {
    // The static table is built on the first call, so the pointers findAddShape answers stay valid
    // for the whole run.
    static const std::vector<AddShape> shapes = {
        {"Saw", [](int k, Rng&) { return saw(k); }},
        {"Square", [](int k, Rng&) { return square(k); }},
        {"Triangle", [](int k, Rng&) { return triangle(k); }},
        {"Sine", [](int k, Rng&) { return sine(k); }},
        {"Organ 8\u2032 4\u2032 2\u2154\u2032",
         [](int k, Rng&) {
             // Harmonics 1, 2, 3, 4, 6 and 8 only; every other partial is silent.
             switch (k) {
             case 1:
                 return 1.0;
             case 2:
                 return 0.8;
             case 3:
                 return 0.6;
             case 4:
                 return 0.45;
             case 6:
                 return 0.3;
             case 8:
                 return 0.25;
             default:
                 return 0.0;
             }
         }},
        {"Hollow", [](int k, Rng&) { return k % 2 ? std::pow(k, -0.6) : (k % 4 == 0 ? 0.08 : 0.0); }},
        {"Vocal \u201cah\u201d", [](int k, Rng&) { return vocal(k, AH); }},
        {"Vocal \u201cee\u201d", [](int k, Rng&) { return vocal(k, EE); }},
        {"Brass", [](int k, Rng&) { return 0.8 * std::exp(-std::pow((k - 4) / 5.0, 2)) + 1 / (3.0 * k); }},
        {"Glassy",
         [](int k, Rng&) {
             // The fundamental at 1, plus partials 3, 5, 7, 9, 13 and 17 at 0.5/√k.
             if (k == 1) return 1.0;
             for (int g : {3, 5, 7, 9, 13, 17})
                 if (k == g) return 0.5 / std::sqrt(static_cast<double>(k));
             return 0.0;
         }},
        {"Random",
         [](int k, Rng& rng) { return rng.next() < 0.5 ? rng.next() / std::sqrt(double(k)) : 0.0; }},
    };
    return shapes;
}

const std::vector<AddMorph>& ADD_MORPHS() {
    static const std::vector<AddMorph> morphs = {
        {"Dark \u2192 bright",
         [](Rng& rng) {
             // Six frames whose roll-off constant grows from 1.5 (f = 0, steep) to 51.5 (f = 5),
             // opening up the upper partials.
             std::vector<SpecFrame> out;
             for (int f = 0; f < 6; ++f)
                 out.push_back(
                     specOf([f](int k, Rng&) { return 1.0 / k * std::exp(-k / (1.5 + 2.0 * f * f)); }, rng));
             return out;
         }},
        {"Ah \u2192 ee \u2192 oo",
         [](Rng& rng) {
             // Each vowel gives a frame at itself and another halfway to the next, for six frames
             // in all. "oo" has no next vowel, so its two frames are identical.
             const Formants sets[3] = {AH, EE, OO};
             std::vector<SpecFrame> out;
             for (int s = 0; s < 3; ++s)
                 for (double q : {0.0, 0.5}) {
                     const Formants& a = sets[s];
                     const Formants& b = sets[std::min(2, s + 1)];
                     Formants m = a;
                     for (int i = 0; i < 3; ++i)
                         m.f[i] = a.f[i] + (b.f[i] - a.f[i]) * q;
                     m.g = AH.g; // the vowel sweep keeps the "ah" gains throughout
                     out.push_back(specOf([m](int k, Rng&) { return vocal(k, m); }, rng));
                 }
             return out;
         }},
        {"Saw \u2192 square \u2192 sine",
         [](Rng& rng) {
             // Five frames; the second keeps odd partials at 1/k and halves the even ones, which
             // sets it between the saw and the square.
             return std::vector<SpecFrame>{
                 specOf([](int k, Rng&) { return saw(k); }, rng),
                 specOf([](int k, Rng&) { return k % 2 ? 1.0 / k : 0.5 / k; }, rng),
                 specOf([](int k, Rng&) { return square(k); }, rng),
                 specOf([](int k, Rng&) { return triangle(k); }, rng),
                 specOf([](int k, Rng&) { return sine(k); }, rng),
             };
         }},
        {"Harmonic sweep",
         [](Rng& rng) {
             std::vector<SpecFrame> out;
             // Eight frames with a Gaussian peak at partials 1, 5, 9 and so on up to 29, each
             // frame keeping 0.3 extra on the fundamental.
             for (int f = 0; f < 8; ++f)
                 out.push_back(specOf(
                     [f](int k, Rng&) {
                         return std::exp(-std::pow(k - (1.0 + 4 * f), 2) / 6) + (k == 1 ? 0.3 : 0);
                     },
                     rng));
             return out;
         }},
    };
    return morphs;
}

// Matches the exact display name, Unicode marks included; answers nullptr when no shape has that
// name.
const AddShape* findAddShape(std::string_view name) {
    for (const AddShape& s : ADD_SHAPES())
        if (s.name == name) return &s;
    return nullptr;
}

const AddMorph* findAddMorph(std::string_view name) {
    for (const AddMorph& m : ADD_MORPHS())
        if (m.name == name) return &m;
    return nullptr;
}

} // namespace sv
