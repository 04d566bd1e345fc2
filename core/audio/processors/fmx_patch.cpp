// Parsing of the six-operator FM patch.
#include "core/audio/processors/fmx_patch.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

double clampTo(double x, double lo, double hi) {
    return std::clamp(x, lo, hi);
}

// Reads a yes/no setting: a JSON boolean as it is, any number as true when nonzero (so 0.5 counts
// as true), and anything else, including a string or a j that is not an object, as def.
bool flag(const Json& j, const char* key, bool def) {
    if (!j.is_object()) return def;
    auto it = j.find(key);
    if (it == j.end()) return def;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return def;
}

// Four numbers of a list, each clamped; missing ones keep their defaults.
void four(const Json& j, const char* key, std::array<double, 4>& out, double lo, double hi) {
    // Only positions present in the array are touched, and non-numeric or non-finite entries are
    // skipped, so [0.2, "x"] sets out[0] and leaves out[1] to out[3] at their defaults.
    if (!j.is_object() || !j.contains(key) || !j[key].is_array()) return;
    const Json& a = j[key];
    for (size_t i = 0; i < 4 && i < a.size(); ++i)
        if (a[i].is_number() && std::isfinite(a[i].get<double>()))
            out[i] = clampTo(a[i].get<double>(), lo, hi);
}

FmxOp readOp(const Json& j) {
    FmxOp o;
    if (!j.is_object()) return o;
    const double r = jsonNum(j, "r", 1);
    // A ratio that is not above zero, NaN included, becomes 1; larger ones are capped at 64.
    o.r = r > 0 ? std::min(r, 64.0) : 1;
    o.fx = clampTo(jsonNum(j, "fx", 0), 0, 20000);
    o.det = clampTo(jsonNum(j, "det", 0), -2400, 2400);
    o.l = clampTo(jsonNum(j, "l", 0), 0, 1);
    // Clamping comes before truncation, so 2.7 selects wave 2 and anything above 5 selects wave 5.
    o.w = static_cast<int>(clampTo(jsonNum(j, "w", 0), 0, 5));
    // The envelope times only have floors; there is no upper cap on them.
    o.a = std::max(0.0005, jsonNum(j, "a", 0.001));
    o.d = std::max(0.001, jsonNum(j, "d", 0.5));
    o.s = clampTo(jsonNum(j, "s", 1), 0, 1);
    o.rl = std::max(0.001, jsonNum(j, "rl", 0.3));
    o.v = clampTo(jsonNum(j, "v", 0), 0, 1);
    o.ams = clampTo(jsonNum(j, "ams", 0), 0, 1);
    // An "eg" object alone switches the operator to the DX-style envelope, even if it is empty;
    // absent levels and times keep the FmxOp defaults.
    if (j.contains("eg") && j["eg"].is_object()) {
        const Json& e = j["eg"];
        o.eg = true;
        four(e, "L", o.egL, -96, 0);
        four(e, "T", o.egT, 0.0005, 120);
        o.egLoop = flag(e, "loop", false);
    }
    if (j.contains("ks") && j["ks"].is_object()) {
        const Json& k = j["ks"];
        o.ks = true;
        o.bp = clampTo(jsonNum(k, "bp", 60), 0, 127);
        o.ld = clampTo(jsonNum(k, "ld", 0), 0, 99);
        o.rd = clampTo(jsonNum(k, "rd", 0), 0, 99);
        o.lc = static_cast<int>(clampTo(jsonNum(k, "lc", 0), 0, 3));
        o.rc = static_cast<int>(clampTo(jsonNum(k, "rc", 0), 0, 3));
        o.rs = clampTo(jsonNum(k, "rs", 0), 0, 7);
    }
    return o;
}

// "index", "warp", "m" + two operator digits, or "f"/"r"/"l"/"d" + one.
bool laneTarget(const std::string& key, FmxLane& lane) {
    auto digit = [](char c) { return c >= '1' && c <= '6' ? c - '1' : -1; };
    // The comma expression stores the kind and then answers true.
    if (key == "index") return lane.kind = FmxLane::INDEX, true;
    if (key == "warp") return lane.kind = FmxLane::WARP, true;
    // Digits are 1-based in the key and stored 0-based: "m25" gives a=1, b=4, row 1 modulated by
    // column 4.
    if (key.size() == 3 && key[0] == 'm' && digit(key[1]) >= 0 && digit(key[2]) >= 0) {
        lane.kind = FmxLane::MATRIX;
        lane.a = digit(key[1]);
        lane.b = digit(key[2]);
        return true;
    }
    // Keys such as "f3" or "l1"; any other first letter answers false, and the caller then drops
    // the lane.
    if (key.size() == 2 && digit(key[1]) >= 0) {
        lane.a = digit(key[1]);
        switch (key[0]) {
        case 'f':
            return lane.kind = FmxLane::FIXED, true;
        case 'r':
            return lane.kind = FmxLane::RATIO, true;
        case 'l':
            return lane.kind = FmxLane::LEVEL, true;
        case 'd':
            return lane.kind = FmxLane::DETUNE, true;
        default:
            return false;
        }
    }
    return false;
}

} // namespace

FmxPatch FmxPatch::fromJson(const Json& j) {
    FmxPatch p;
    if (!j.is_object()) return p;
    // Entries past the sixth are ignored, and operators the list does not reach keep the FmxOp
    // defaults.
    if (j.contains("ops") && j["ops"].is_array()) {
        const Json& ops = j["ops"];
        for (size_t k = 0; k < FMX_OPS && k < ops.size(); ++k)
            p.ops[k] = readOp(ops[k]);
    }
    if (j.contains("m") && j["m"].is_array()) {
        const Json& m = j["m"];
        // Rows that are not arrays and non-finite cells are skipped, leaving zero modulation
        // there.
        for (size_t r = 0; r < FMX_OPS && r < m.size(); ++r)
            if (m[r].is_array())
                for (size_t c = 0; c < FMX_OPS && c < m[r].size(); ++c)
                    if (m[r][c].is_number() && std::isfinite(m[r][c].get<double>()))
                        p.m[r][c] = clampTo(m[r][c].get<double>(), -64, 64);
    }
    const double mode = jsonNum(j, "mode", 0);
    // Only exactly 1 or 2 are kept; 1.5, 3 or a negative value fall back to 0, phase modulation.
    p.mode = mode == 1 || mode == 2 ? static_cast<int>(mode) : 0;
    p.hq = flag(j, "hq", true);
    p.vel = clampTo(jsonNum(j, "vel", 0.8), 0, 1);
    p.glide = flag(j, "glide", false);
    if (j.contains("peg") && j["peg"].is_object()) {
        const Json& e = j["peg"];
        p.peg.on = flag(e, "on", false);
        four(e, "L", p.peg.L, -48, 48);
        four(e, "T", p.peg.T, 0.001, 120);
    }
    if (j.contains("lfo") && j["lfo"].is_object()) {
        const Json& l = j["lfo"];
        p.lfo.on = flag(l, "on", false);
        p.lfo.wave = static_cast<int>(clampTo(jsonNum(l, "wave", 0), 0, 5));
        p.lfo.rate = std::clamp(jsonNum(l, "rate", 5), 0.01, 200.0);
        p.lfo.delay = clampTo(jsonNum(l, "delay", 0), 0, 60);
        p.lfo.pitch = clampTo(jsonNum(l, "pitch", 0), -48, 48);
        p.lfo.amp = clampTo(jsonNum(l, "amp", 0), 0, 1);
        p.lfo.sync = flag(l, "sync", true);
    }
    if (j.contains("auto") && j["auto"].is_object()) {
        const Json& a = j["auto"];
        p.t0 = jsonNum(a, "t0", 0);
        if (a.contains("lanes") && a["lanes"].is_object())
            for (auto& [key, pts] : a["lanes"].items()) {
                // The cap counts only stored lanes, so skipped keys do not use it up.
                if (static_cast<int>(p.lanes.size()) == FMX_MAX_LANES) break;
                FmxLane lane;
                // A key naming no target, or points that are not a list, skips that lane.
                if (!laneTarget(key, lane) || !pts.is_array()) continue;
                for (const Json& pt : pts)
                    if (pt.is_array() && pt.size() >= 2 && pt[0].is_number() && pt[1].is_number() &&
                        std::isfinite(pt[0].get<double>()) && std::isfinite(pt[1].get<double>()))
                        lane.points.emplace_back(pt[0].get<double>(), pt[1].get<double>());
                // A lane with no valid (time, value) pair is dropped.
                if (lane.points.empty()) continue;
                // A stable sort keeps equal-time points in their given order, so two points at the
                // same time still form a step in that order.
                std::stable_sort(lane.points.begin(), lane.points.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
                p.lanes.push_back(std::move(lane));
            }
    }
    return p;
}

} // namespace sv
