// Normalisation of the FM Lab patch.
#include "core/instruments/fmlab/fml_patch.hpp"

#include "core/audio/patch/patch_normalize.hpp"
#include "core/util/number.hpp"

#include <cmath>

namespace sv {

namespace {

constexpr double DEFAULT_RATIOS[FML_OPS] = {1, 2, 3, 4, 5, 7};

// Accepts only JSON numbers that are neither NaN nor infinite, so strings, booleans, null and
// non-finite values all fall back to the caller's default.
bool finite(const Json& j) {
    return j.is_number() && std::isfinite(j.get<double>());
}

// Answers the key's value only when `o` is an object holding a finite number there; a non-object
// `o`, a missing key or any other value gives `def`.
double numOr(const Json& o, const char* key, double def) {
    if (!o.is_object()) return def;
    auto it = o.find(key);
    return it != o.end() && finite(*it) ? it->get<double>() : def;
}

// Only a real JSON boolean counts: a number 1 or the string "true" still gives `def`.
bool flagOr(const Json& o, const char* key, bool def) {
    if (!o.is_object()) return def;
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return def;
    return it->get<bool>();
}

// The defaults depend on whether the operator entry is an object. A missing entry takes `defRatio`
// and `defLevel`, but an object without "r" or "l" gets ratio 1 and level 0. So fmxNorm({}) gives
// operator 3 ratio 3, while {"ops":[{},{},{}]} gives it ratio 1.
Json normOp(const Json& in, double defRatio, double defLevel) {
    const Json& o = in.is_object() ? in : Json::object();
    Json op = Json::object();
    op["r"] = clamp(numOr(o, "r", in.is_object() ? 1 : defRatio), 0.0625, 32);
    op["fx"] = clamp(numOr(o, "fx", 0), 0, 20000);
    op["det"] = clamp(numOr(o, "det", 0), -1200, 1200);
    op["l"] = clamp(numOr(o, "l", in.is_object() ? 0 : defLevel), 0, 1);
    // The wave is rounded to the nearest whole number, then clamped to 0..5, the range FMX_WAVES
    // names.
    op["w"] = static_cast<int>(clamp(std::round(numOr(o, "w", 0)), 0, 5));
    op["a"] = clamp(numOr(o, "a", 0.002), 0.0005, 10);
    op["d"] = clamp(numOr(o, "d", 0.8), 0.001, 20);
    op["s"] = clamp(numOr(o, "s", 0.8), 0, 1);
    op["rl"] = clamp(numOr(o, "rl", 0.3), 0.001, 20);
    op["v"] = clamp(numOr(o, "v", 0.3), 0, 1);
    op["ams"] = fmlRound(clamp(numOr(o, "ams", 0), 0, 1), 3);
    // The "eg" and "ks" fields are copied through unchecked when they are objects; any other value
    // is dropped.
    if (auto it = o.find("eg"); it != o.end() && it->is_object()) op["eg"] = *it;
    if (auto it = o.find("ks"); it != o.end() && it->is_object()) op["ks"] = *it;
    return op;
}

// Builds a four-entry array: each slot takes o[key][i] when it is finite, otherwise def[i], then
// clamps to lo..hi and rounds to `dec` decimals. For example "T": [1] with the pitch-envelope
// defaults becomes [1, 0.2, 0.2, 0.3].
Json four(const Json& o, const char* key, const std::array<double, 4>& def, double lo, double hi, int dec) {
    Json out = Json::array();
    const Json* a = o.is_object() && o.contains(key) && o[key].is_array() ? &o[key] : nullptr;
    for (size_t i = 0; i < 4; ++i) {
        double v = def[i];
        if (a && i < a->size() && finite((*a)[i])) v = (*a)[i].get<double>();
        out.push_back(fmlRound(clamp(v, lo, hi), dec));
    }
    return out;
}

// Synth oscillators of type "fmx" keep their FM Lab patch in this shape too.
[[maybe_unused]] const bool registered = (setFmxNormalizer(&fmxNorm), true);

} // namespace

// Scales by 10^decimals, rounds half up, then scales back: fmlRound(0.125, 2) is 12.5 → 13 → 0.13.
double fmlRound(double x, int decimals) {
    const double f = std::pow(10.0, decimals);
    return roundHalfUp(x * f) / f;
}

// The overrides replace or add fields one by one without range checks, so the result is meant to
// pass through fmxNorm (as make() does). Overrides that are not an object are ignored.
Json FMX_OP(double ratio, double level, const Json& overrides) {
    Json o = {{"r", ratio}, {"fx", 0},  {"det", 0},  {"l", level}, {"w", 0},  {"a", 0.002},
              {"d", 0.8},   {"s", 0.8}, {"rl", 0.3}, {"v", 0.3},   {"ams", 0}};
    if (overrides.is_object())
        for (auto& [k, v] : overrides.items())
            o[k] = v;
    return o;
}

// Normalising an empty object yields every default. Operator 1 has ratio 1 and level 0.9;
// operators 2–6 are silent at ratios 2, 3, 4, 5 and 7, and the single matrix entry m[0][1] = 2 is
// operator 2 modulating operator 1.
Json fmlDefault() {
    return fmxNorm(Json::object());
}

Json fmxNorm(const Json& in) {
    const Json& x = in.is_object() ? in : Json::object();
    Json p = Json::object();
    Json ops = Json::array();
    // Slots past the end of "ops" become null and so take that slot's default ratio and level;
    // entries beyond the sixth are dropped.
    const Json* src = x.contains("ops") && x["ops"].is_array() ? &x["ops"] : nullptr;
    for (size_t k = 0; k < FML_OPS; ++k) {
        const Json& o = src && k < src->size() ? (*src)[k] : Json();
        ops.push_back(normOp(o, DEFAULT_RATIOS[k], k == 0 ? 0.9 : 0));
    }
    p["ops"] = std::move(ops);
    Json m = Json::array();
    const Json* sm = x.contains("m") && x["m"].is_array() ? &x["m"] : nullptr;
    for (size_t i = 0; i < FML_OPS; ++i) {
        Json row = Json::array();
        const Json* sr = sm && i < sm->size() && (*sm)[i].is_array() ? &(*sm)[i] : nullptr;
        for (size_t j = 0; j < FML_OPS; ++j) {
            // Row i is the modulated operator and column j the modulator. The 2 at m[0][1] is used
            // only when there is no "m" array at all; a given matrix with missing or non-finite
            // cells gets zeros there.
            double v = !sm && i == 0 && j == 1 ? 2 : 0;
            if (sr && j < sr->size() && finite((*sr)[j])) v = clamp((*sr)[j].get<double>(), -32, 32);
            row.push_back(v);
        }
        m.push_back(std::move(row));
    }
    p["m"] = std::move(m);
    // The mode is truncated, not rounded, before clamping, so 1.9 becomes 1, whereas operator and
    // LFO waves round.
    p["mode"] = static_cast<int>(clamp(std::trunc(numOr(x, "mode", 0)), 0, 2));
    p["index"] = clamp(numOr(x, "index", 1), 0, 64);
    p["warp"] = clamp(numOr(x, "warp", 1), 0.25, 4);
    // Oversampling stays on unless "hq" is exactly the boolean false.
    p["hq"] = !(x.contains("hq") && x["hq"].is_boolean() && !x["hq"].get<bool>());
    const Json& pe = x.contains("peg") && x["peg"].is_object() ? x["peg"] : Json::object();
    p["peg"] = {{"on", flagOr(pe, "on", false)},
                {"L", four(pe, "L", {0, 0, 0, 0}, -48, 48, 3)},
                {"T", four(pe, "T", {0.05, 0.2, 0.2, 0.3}, 0.001, 30, 4)}};
    const Json& lf = x.contains("lfo") && x["lfo"].is_object() ? x["lfo"] : Json::object();
    p["lfo"] = {{"on", flagOr(lf, "on", false)},
                {"wave", static_cast<int>(clamp(std::round(numOr(lf, "wave", 0)), 0, 5))},
                {"rate", fmlRound(clamp(numOr(lf, "rate", 5), 0.01, 60), 3)},
                {"delay", fmlRound(clamp(numOr(lf, "delay", 0), 0, 10), 3)},
                {"pitch", fmlRound(clamp(numOr(lf, "pitch", 0.3), 0, 24), 3)},
                {"amp", fmlRound(clamp(numOr(lf, "amp", 0), 0, 1), 3)},
                {"sync", flagOr(lf, "sync", true)}};
    // A DX7 origin, a name and motion lanes travel with the patch untouched.
    if (x.contains("dx") && x["dx"].is_object()) p["dx"] = x["dx"];
    // The name is kept only when it is a string.
    if (x.contains("name") && x["name"].is_string()) p["name"] = x["name"];
    if (x.contains("auto") && x["auto"].is_object()) p["auto"] = x["auto"];
    return p;
}

} // namespace sv
