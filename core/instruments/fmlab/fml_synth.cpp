// The synth patch around an FM Lab patch.
#include "core/instruments/fmlab/fml_synth.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"

#include <algorithm>

namespace sv {

// The patch is normalised first so every operator has "rl". The amp release is the longest
// operator release plus 0.05, capped at 8 s, so the amp envelope outlasts the operator tails:
// releases 0.3 and 3 give 3.05.
Json fmlPatchDesc(const Json& fml, double cutoff, double reverb) {
    const Json p = fmxNorm(fml);
    double release = 0;
    for (const Json& o : p["ops"])
        release = std::max(release, o["rl"].get<double>());
    return {{"osc", Json::array({{{"on", true}, {"wave", "fmx"}, {"fmx", p}, {"level", 0.9}, {"uni", 1}}})},
            {"filter", {{"type", "lowpass"}, {"cutoff", cutoff}, {"env", 0}, {"res", 0.3}}},
            {"aenv", {{"a", 0.001}, {"d", 1}, {"s", 1}, {"r", std::min(8.0, release + 0.05)}}},
            {"fx", {{"rmix", reverb}, {"rsize", 2.5}}},
            {"voice", {{"mode", "poly"}, {"count", 8}, {"velCurve", "linear"}, {"velAmp", 0.5}}}};
}

// The same description handed to mkPatch.
Patch fmlPatch(const Json& fml, double cutoff, double reverb) {
    return mkPatch(fmlPatchDesc(fml, cutoff, reverb));
}

} // namespace sv
