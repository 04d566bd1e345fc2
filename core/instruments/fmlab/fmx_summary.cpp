// The Synthesis tab's summary of an FM Lab patch.
#include "core/instruments/fmlab/fmx_summary.hpp"

#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// An operator counts as heard when its level is above 0. Links count every nonzero matrix cell,
// feedback included, so the default patch gives "1 heard (1) · 1 modulation link".
std::string fmxSummary(const Json& fml) {
    const Json p = fmxNorm(fml);
    std::string heard;
    int n = 0;
    for (int k = 0; k < FML_OPS; ++k)
        if (p["ops"][size_t(k)]["l"].get<double>() > 0) {
            heard += (n ? ", " : "") + std::to_string(k + 1);
            ++n;
        }
    int links = 0;
    for (const Json& row : p["m"])
        for (const Json& v : row)
            if (v.get<double>() != 0) ++links;
    std::string s = "6 operators \u00B7 " + std::to_string(n) + " heard";
    if (n) s += " (" + heard + ")";
    s += " \u00B7 " + std::to_string(links) + (links == 1 ? " modulation link" : " modulation links");
    s += " \u00B7 " + std::string(FMX_MODES[size_t(std::clamp(p["mode"].get<int>(), 0, 2))]);
    if (p["hq"].get<bool>()) s += " \u00B7 2\u00D7 oversampled";
    return s;
}

// The slider's inverse pair. p = 0 gives 0.01, p = 0.5 gives 0.01·40 = 0.4 and p = 1 gives 16.
double fmxIndexAt(double p) {
    return fmlRound(0.01 * std::pow(1600.0, clamp(p, 0, 1)), 3);
}

// Any index not above 0.01 (including NaN) maps to 0, and any index above 16 maps to 1.
double fmxIndexPos(double index) {
    if (!(index > 0.01)) return 0;
    return clamp(std::log(index / 0.01) / std::log(1600.0), 0, 1);
}

} // namespace sv
