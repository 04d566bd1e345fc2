// Sideband spectra of two-operator FM.
#include "core/instruments/fmlab/sidebands.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace sv {

// Sums the power series of J_n, deriving each term from the last by multiplying by
// −(x/2)²/((k+1)(k+1+n)). It stops after adding a term below 1e-12, or after 60 terms. A negative
// n uses |n|; sidebands() supplies the sign.
double besselJ(int n, double x) {
    n = std::abs(n);
    double sum = 0;
    const double half = x / 2;
    // term_k = (-1)^k (x/2)^(2k+n) / (k! (k+n)!)
    double term = std::pow(half, n) / std::tgamma(n + 1.0);
    for (int k = 0; k < 60; ++k) {
        sum += term;
        const double next = -term * half * half / ((k + 1.0) * (k + 1.0 + n));
        if (std::abs(next) < 1e-12) {
            sum += next;
            break;
        }
        term = next;
    }
    return sum;
}

// Spans orders n = −24..24 at frequency (c + n·m)·fc with amplitude J_|n|(index), negated for odd
// negative n. Negative frequencies fold onto positive ones with the sign flipped. Partials landing
// on the same 0.01 step are summed and can cancel, and sums of 0.002 or less are dropped; the map
// returns them in ascending frequency.
std::vector<Sideband> sidebands(double c, double m, double index, double fc) {
    std::map<long long, double> byFreq; // hundredths
    for (int n = -24; n <= 24; ++n) {
        double f = (c + n * m) * fc;
        double a = besselJ(std::abs(n), index);
        if (n < 0 && (-n) % 2 == 1) a = -a;
        if (f < 0) {
            f = -f;
            a = -a;
        }
        byFreq[static_cast<long long>(roundHalfUp(f * 100))] += a;
    }
    std::vector<Sideband> out;
    for (const auto& [k, a] : byFreq)
        if (std::abs(a) > 0.002) out.push_back({k / 100.0, a});
    return out;
}

// The base is the lowest positive frequency, since the input is sorted. Every partial must lie
// within 0.01 of a whole multiple of it. A list with no positive frequency counts as harmonic.
bool sidebandsHarmonic(const std::vector<Sideband>& s) {
    double base = 0;
    for (const Sideband& b : s)
        if (b.f > 0) {
            base = b.f;
            break;
        }
    if (base <= 0) return true;
    for (const Sideband& b : s) {
        const double q = b.f / base;
        if (std::abs(q - std::round(q)) > 0.01) return false;
    }
    return true;
}

// With fc = 1, frequencies are multiples of the note. The floor 10^(−54/20) is −54 dB, and the
// bandwidth spans the partials above 1 % of the strongest (0 when none qualify). Carson's rule
// gives 2·(index + 1)·m.
std::string sidebandText(double c, double m, double index) {
    const auto s = sidebands(c, m, index, 1);
    const double floorAmp = std::pow(10.0, -54.0 / 20);
    int count = 0;
    double strongest = 0;
    for (const Sideband& b : s) {
        if (std::abs(b.a) > floorAmp) ++count;
        strongest = std::max(strongest, std::abs(b.a));
    }
    double lo = 1e300, hi = -1e300;
    for (const Sideband& b : s)
        if (std::abs(b.a) > 0.01 * strongest) {
            lo = std::min(lo, b.f);
            hi = std::max(hi, b.f);
        }
    const double bw = hi >= lo ? hi - lo : 0;
    return std::to_string(count) + " partials above \u221254 dB \u00B7 bandwidth \u2248 " +
           numText(roundHalfUp(bw * 100) / 100) + "\u00D7 the note (Carson\u2019s rule predicts " +
           numText(roundHalfUp(2 * (index + 1) * m * 100) / 100) + "\u00D7) \u00B7 " +
           (sidebandsHarmonic(s) ? "harmonic (orange bars sit on whole multiples)"
                                 : "inharmonic: partials fall between the harmonics");
}

} // namespace sv
