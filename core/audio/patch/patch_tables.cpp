// Read-outs, curves and velocity response of the patch's modulation lists.
#include "core/audio/patch/patch_tables.hpp"

#include "core/util/number.hpp"

#include <cmath>

namespace sv {

// Linear search in MOD_DST order; the first matching key wins.
const ModDest* findModDest(std::string_view key) {
    for (const auto& d : MOD_DST)
        if (d.key == key) return &d;
    return nullptr;
}

std::string modAmountText(std::string_view dst, double a) {
    const ModDest* d = findModDest(dst);
    const ReadOut how = d ? d->readOut : ReadOut::Plain;
    // Only positive amounts get a "+", and never on Plain destinations: cut2 at 0.5 reads "0.50",
    // while reso at 0.2 reads "+3.0 Q".
    const std::string sign = (a > 0 && how != ReadOut::Plain) ? "+" : "";
    switch (how) {
    case ReadOut::Cents:
        return sign + numText(roundHalfUp(a * 1200)) + " ct";
    case ReadOut::Octaves:
        return sign + fixedText(a * 4, 2) + " oct";
    case ReadOut::Q:
        return sign + fixedText(a * 15, 1) + " Q";
    case ReadOut::Percent:
        return sign + numText(roundHalfUp(a * 100)) + "%";
    case ReadOut::FmIndex:
        return sign + fixedText(a * 5, 1) + " idx";
    case ReadOut::PulseWidth:
        return sign + numText(roundHalfUp(a * 45)) + "%";
    case ReadOut::Ratio:
        return sign + fixedText(a * 4, 2) + "\u00d7";
    case ReadOut::Tilt:
        return sign + fixedText(a * 12, 1) + " dB/oct";
    case ReadOut::Warp:
        return sign + fixedText(a * 0.5, 2) + "\u00d7 exponent";
    case ReadOut::Plain:
        break;
    }
    return fixedText(a, 2);
}

double modCurveValue(std::string_view key, double x) {
    // The sign keeps exp and log odd: exp at -0.5 gives -0.25 rather than 0.25.
    const double sgn = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    if (key == "exp") return sgn * x * x;
    if (key == "log") return sgn * std::sqrt(std::abs(x));
    // The end points stay fixed (x = 1 gives 1) while the middle is pushed outward: x = 0.5 gives
    // 0.5 × (1.5 − 0.125) = 0.6875.
    if (key == "s") return 0.5 * (3 * x - x * x * x);
    if (key == "uni") return (x + 1) / 2;
    if (key == "inv") return -x;
    // Snaps to quarters: x = 0.3 gives 4x = 1.2, which rounds to 1, so 0.25. This leaves 9 levels
    // across -1..1.
    if (key == "step") return roundHalfUp(4 * x) / 4;
    return x;
}

const std::array<float, MOD_CURVE_POINTS>& modCurve(std::string_view key) {
    using Table = std::array<float, MOD_CURVE_POINTS>;
    // The first call builds all seven tables, and the language runs this initialiser once even
    // with concurrent callers.
    static const std::array<Table, MOD_CURVES.size()> tables = [] {
        std::array<Table, MOD_CURVES.size()> all{};
        for (size_t c = 0; c < MOD_CURVES.size(); ++c)
            for (int i = 0; i < MOD_CURVE_POINTS; ++i) {
                // x covers -1..1 inclusive: i = 0 gives -1, i = 512 gives 0, i = 1024 gives 1.
                const double x = -1.0 + 2.0 * i / (MOD_CURVE_POINTS - 1);
                all[c][i] = static_cast<float>(modCurveValue(MOD_CURVES[c].key, x));
            }
        return all;
    }();
    const int i = indexOf(MOD_CURVES, key);
    // An unknown key falls back to table 0, the linear curve.
    return tables[i < 0 ? 0 : i];
}

double velCurve(double v, std::string_view curve) {
    v = clamp(v, 0, 1); // keeps the square root real for a stray negative velocity
    if (curve == "soft") return std::sqrt(v);
    if (curve == "hard") return v * v;
    // Fixed ignores the played velocity.
    if (curve == "fixed") return 0.85;
    return v;
}

} // namespace sv
