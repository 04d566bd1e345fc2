// The sideband calculator: the spectrum of a sine carrier phase-modulated by a sine, from Bessel
// functions, with its read-out text.
#pragma once

#include <string>
#include <vector>

namespace sv {

struct Sideband {
    double f; // Hz (or multiples of the note when fc is 1)
    double a; // signed amplitude
};

// J_n(x) by its power series, summed until a term falls below 1e-12 (at most 60 terms).
double besselJ(int n, double x);
// Components at (c + n m) fc for n = -24..24, negative frequencies folded, equal frequencies
// (to 0.01) summed, |a| <= 0.002 dropped, sorted by frequency.
std::vector<Sideband> sidebands(double c, double m, double index, double fc = 220);
// "{count} partials above −54 dB · bandwidth ≈ {b}× the note (Carson’s rule predicts {x}×) · ..."
std::string sidebandText(double c, double m, double index);
// Whether every component sits on a whole multiple (within 0.01) of the lowest positive one.
bool sidebandsHarmonic(const std::vector<Sideband>& s);

} // namespace sv
