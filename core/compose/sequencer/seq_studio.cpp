// Sequencer mixer to Studio track.
#include "core/compose/sequencer/seq_studio.hpp"

#include "core/compose/sequencer/seq_auto.hpp"
#include "core/compose/sequencer/seq_eq.hpp"
#include "core/util/number.hpp"

namespace sv {

SqMixOut sqMixOut(const SqTrack& t) {
    return {t.vol, t.pan, t.fx};
}

// The EQ goes along as one more insert only when it is on and either shaped or automated. Its
// index becomes the address of the EQ lanes.
SqStudioExtra sqStudioExtra(const SqTrack& t, const SqCollectedTrack& c) {
    SqStudioExtra x;
    x.inserts = t.fx;
    const bool eqOn = t.eq.value("on", false);
    bool eqPoints = false;
    for (const auto& [k, pts] : c.autos)
        eqPoints = eqPoints || (k.rfind("eq.", 0) == 0 && !pts.empty());
    int eqIndex = -1;
    if (eqOn && (!sqEqFlat(t.eq) || eqPoints)) {
        Json e = t.eq;
        e["t"] = "eq";
        e["on"] = true;
        eqIndex = static_cast<int>(x.inserts.size());
        x.inserts.push_back(e);
    }
    for (const auto& [k, pts] : c.autos) {
        if (pts.empty()) continue;
        // Send lanes cannot be carried over, so they are only counted.
        if (k == "sr" || k == "sd") {
            ++x.sendLanes;
            continue;
        }
        const auto p = sqAutoParam(t, k);
        if (!p) continue;
        std::string key;
        if (k == "vol" || k == "pan")
            key = k;
        else if (p->fx == -2) {
            // fx == -2 marks an EQ parameter. Its lane is dropped when the EQ did not travel, and
            // otherwise is addressed as "fx.<index>.<key>".
            if (eqIndex < 0) continue;
            key = "fx." + std::to_string(eqIndex) + "." + p->fxKey;
        } else
            key = k;
        Json out = Json::array();
        for (const auto& pt : pts) {
            // Lane values are normalised to 0-1 and rounded to four decimals. Pan maps -1..1 onto
            // 0..1, so -0.5 becomes 0.25.
            double v = k == "vol"   ? clamp(pt.v, 0, 1)
                       : k == "pan" ? (clamp(pt.v, -1, 1) + 1) / 2
                                    : sqNorm(*p, pt.v);
            out.push_back({{"b", jsNum(pt.b)}, {"v", jsNum(roundDecimals(clamp(v, 0, 1), 4))}});
        }
        x.lanes.push_back({{"p", key}, {"pts", out}});
    }
    return x;
}

} // namespace sv
