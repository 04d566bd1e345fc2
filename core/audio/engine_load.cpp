// Patch cost and the engine load line.
#include "core/audio/engine_load.hpp"

#include "core/audio/synth/synth.hpp"
#include "core/util/number.hpp"

#include <algorithm>

namespace sv {

namespace {

// Prices one oscillator by its wave type, with a unison count below 1 treated as 1. For example, a
// "va" oscillator at unison 3 costs 2 + 1.2 × 3 = 5.6. A wave type not listed here costs its
// unison count.
double oscCost(const Osc& o) {
    const double u = std::max(1, o.uni);
    const std::string& w = o.wave;
    if (w == "va") return 2 + 1.2 * u;
    if (w == "wt" || w == "pd") return 2 + u;
    if (w == "fm") return 2 * u;
    // Physical models count at most 4 unison voices: "string" and "reed" cost 1.5 each and any
    // other model 2.5, so a string at unison 6 costs 1.5 × 4 = 6.
    if (w == "phys") return (o.pmodel == "string" || o.pmodel == "reed" ? 1.5 : 2.5) * std::min(u, 4.0);
    if (w == "add" || w == "wc") return 4;
    if (w == "fmx") {
        // An fmx oscillator is high quality unless its option object holds "hq" set to false. High
        // quality costs 5 per unison voice and low quality costs 3.
        const bool hq = !(o.fmx && o.fmx->is_object() && o.fmx->contains("hq") && (*o.fmx)["hq"] == false);
        return (hq ? 5 : 3) * u;
    }
    if (w == "noise") return 0.5;
    // Sample mode scales with unison. Any other mode is priced from grain density times grain
    // size.
    if (w == "smp") return o.smode == "sample" ? 0.6 * u : 3 + o.gdens * o.gsize * 2.5;
    if (w == "chip") return 1;
    return u;
}

double filterCost(const std::string& type) {
    if (type == "ladder" || type == "comb") return 3;
    if (type == "formant" || type == "svf" || type == "ms20" || type == "acid") return 2.5;
    return 0.8;
}

} // namespace

// Starts at 1, then adds each enabled oscillator, the filter, and 0.3 when ring mode is not "off".
// One "va" oscillator at unison 1 through an "svf" filter costs 1 + 3.2 + 2.5 = 6.7.
double dspPatchCost(const Patch& p) {
    double c = 1;
    for (const Osc& o : p.osc)
        if (o.on) c += oscCost(o);
    c += filterCost(p.filter.type);
    if (p.ring.mode != "off") c += 0.3;
    return c;
}

void addSynthLoad(LoadEstimate& est, const Synth& synth, double now) {
    int sounding = 0;
    for (const auto& v : synth.voices())
        if (v->end > now) {
            ++sounding;
            // A voice with no positive cost of its own counts as 4 units.
            est.units += v->cost > 0 ? v->cost : 4;
        }
    est.voices += sounding;
    // The rack's effects are charged in full while any voice sounds and at 0.3 of their cost while
    // the synth is idle.
    if (const SynthFx* fx = synth.fx()) est.units += (sounding > 0 ? 1 : 0.3) * fx->cost();
}

std::string engineLoadLine(const LoadEstimate& est, const std::optional<LoadFigures>& measured, double patchCost) {
    std::string s = numText(est.voices) + " voices \u00b7 ";
    if (measured)
        s += "measured " + numText(roundHalfUp(100 * measured->average)) + "%";
    else
        s += "\u2248" + numText(roundHalfUp(100 * est.units / DSP_BUDGET)) + "% (estimate)";
    return s + " \u00b7 this patch \u2248 " + numText(roundHalfUp(patchCost)) + " units per note";
}

} // namespace sv
