// FM Lab presets, XY axes and parameter keys.
#include "core/instruments/fmlab/fml_presets.hpp"

#include "core/instruments/fmlab/fml_patch.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// One matrix entry for make(); from == to gives a feedback entry on the matrix diagonal.
struct Link {
    int from, to; // 1-based: operator `from` modulates operator `to`
    double depth;
};

// Pads to six operators with silent ratio-1 operators and ignores any beyond six. Each link writes
// m[to-1][from-1], so the row is the modulated operator; a later link to the same cell overwrites
// an earlier one. `extras` supplies the other top-level fields (index, mode, peg, lfo) before
// everything is normalised.
FmlPreset make(const char* name, std::vector<Json> ops, std::vector<Link> links,
               Json extras = Json::object()) {
    Json p = extras;
    Json o = Json::array();
    for (size_t k = 0; k < 6; ++k)
        o.push_back(k < ops.size() ? ops[k] : FMX_OP(1, 0));
    p["ops"] = o;
    Json m = Json::array();
    for (int i = 0; i < 6; ++i)
        m.push_back(Json::array({0, 0, 0, 0, 0, 0}));
    for (const Link& l : links)
        m[static_cast<size_t>(l.to - 1)][static_cast<size_t>(l.from - 1)] = l.depth;
    p["m"] = m;
    // fmxNorm fills the pitch envelope, LFO and operator fields the preset leaves out, and clamps
    // every value to its range.
    return {name, fmxNorm(p)};
}

// The order here is the order of FML_PRESETS. In "Classic 2-op", for example, the link {2, 1, 2.5}
// puts 2.5 at m[0][1].
std::vector<FmlPreset> build() {
    std::vector<FmlPreset> v;
    v.push_back(
        make("Classic 2-op", {FMX_OP(1, 0.9), FMX_OP(2, 0, {{"d", 1.2}, {"s", 0.3}})}, {{2, 1, 2.5}}));
    v.push_back(
        make("DX-ish e-piano",
             {FMX_OP(1, 0.7, {{"d", 2.5}, {"s", 0.2}, {"rl", 0.6}}), FMX_OP(1, 0, {{"d", 1.2}, {"s", 0.2}}),
              FMX_OP(1, 0.4, {{"d", 2}, {"s", 0.1}}), FMX_OP(14, 0, {{"d", 0.15}, {"s", 0}, {"v", 0.9}})},
             {{2, 1, 1.8}, {4, 3, 1.2}}));
    v.push_back(make("Feedback screech", {FMX_OP(1, 0.85, {{"s", 1}}), FMX_OP(1, 0, {{"s", 1}})},
                     {{1, 1, 6}, {2, 1, 3}, {2, 2, 4}}, {{"index", 1.4}}));
    v.push_back(make("Metallic cluster",
                     {FMX_OP(1, 0.6, {{"d", 3}, {"s", 0}}), FMX_OP(1.41, 0.3, {{"d", 2.5}, {"s", 0}}),
                      FMX_OP(2.76, 0, {{"d", 2}, {"s", 0}}), FMX_OP(5.4, 0, {{"d", 1.2}, {"s", 0}}),
                      FMX_OP(8.93, 0, {{"d", 0.8}, {"s", 0}})},
                     {{3, 1, 2}, {4, 2, 3}, {5, 3, 2.5}, {4, 1, 1.5}}));
    v.push_back(make("Ring of six",
                     {FMX_OP(1, 0.4), FMX_OP(1.5, 0.3), FMX_OP(2, 0.2), FMX_OP(2.5, 0.2), FMX_OP(3, 0.1),
                      FMX_OP(3.5, 0.1)},
                     {{2, 1, 1.2}, {3, 2, 1.2}, {4, 3, 1.2}, {5, 4, 1.2}, {6, 5, 1.2}, {1, 6, 1.2}}));
    v.push_back(make("Through-zero growl",
                     {FMX_OP(1, 0.9, {{"s", 1}}), FMX_OP(0.5, 0, {{"s", 1}}), FMX_OP(0.251, 0, {{"s", 1}})},
                     {{2, 1, 2.2}, {3, 2, 1.5}}, {{"mode", 2}, {"index", 1.2}}));
    v.push_back(
        make("Linear FM wobble",
             {FMX_OP(1, 0.9, {{"s", 1}}), FMX_OP(0.02, 0, {{"fx", 3}, {"s", 1}}), FMX_OP(3, 0, {{"s", 0.6}})},
             {{2, 1, 0.6}, {3, 1, 0.8}}, {{"mode", 1}}));
    v.push_back(make("Chaos noise",
                     {FMX_OP(1, 0.6, {{"s", 1}}), FMX_OP(1.13, 0.3, {{"s", 1}}), FMX_OP(0.77, 0, {{"s", 1}})},
                     {{2, 1, 9}, {1, 2, 9}, {3, 1, 7}, {1, 3, 8}, {3, 3, 5}}, {{"index", 2}}));
    v.push_back(make(
        "Bell cascade",
        {FMX_OP(1, 0.6, {{"d", 6}, {"s", 0}, {"rl", 3}}), FMX_OP(3.5, 0, {{"d", 4}, {"s", 0}, {"rl", 2}}),
         FMX_OP(2, 0.4, {{"d", 5}, {"s", 0}, {"rl", 3}}), FMX_OP(7, 0, {{"d", 2}, {"s", 0}}),
         FMX_OP(0.5, 0.2, {{"d", 7}, {"s", 0}, {"rl", 3}}), FMX_OP(1.01, 0, {{"d", 5}, {"s", 0}})},
        {{2, 1, 2}, {4, 3, 1.6}, {6, 5, 1.2}, {3, 2, 0.6}}));
    v.push_back(make("Formant FM (voice)",
                     {FMX_OP(1, 0.5, {{"s", 1}}), FMX_OP(1, 0, {{"s", 1}}), FMX_OP(6, 0.3, {{"s", 1}}),
                      FMX_OP(1, 0, {{"s", 1}}), FMX_OP(11, 0.2, {{"s", 1}})},
                     {{2, 1, 0.8}, {4, 3, 0.5}, {4, 5, 0.5}}));
    v.push_back(make("Square-wave FM grit",
                     {FMX_OP(1, 0.7, {{"w", 1}, {"s", 1}}), FMX_OP(2, 0, {{"w", 3}, {"s", 1}}),
                      FMX_OP(0.5, 0.3, {{"w", 2}, {"s", 1}})},
                     {{2, 1, 1.5}, {2, 3, 0.8}, {3, 2, 0.6}}));
    v.push_back(make("PEG tom drop",
                     {FMX_OP(1, 0.9, {{"a", 0.001}, {"d", 0.5}, {"s", 0}, {"rl", 0.3}}),
                      FMX_OP(1.5, 0, {{"a", 0.001}, {"d", 0.12}, {"s", 0}, {"rl", 0.1}})},
                     {{2, 1, 1.6}},
                     {{"peg", {{"on", true}, {"L", {0, 0, 0, 14}}, {"T", {0.18, 0.1, 0.1, 0.1}}}}}));
    v.push_back(make("LFO growl brass",
                     {FMX_OP(1, 0.8, {{"a", 0.04}, {"d", 1}, {"s", 0.85}, {"rl", 0.3}}),
                      FMX_OP(1, 0, {{"a", 0.08}, {"d", 0.6}, {"s", 0.7}, {"rl", 0.3}, {"ams", 0.8}})},
                     {{2, 1, 2.4}, {2, 2, 0.4}},
                     {{"lfo",
                       {{"on", true},
                        {"wave", 0},
                        {"rate", 5.5},
                        {"delay", 0.6},
                        {"pitch", 0.25},
                        {"amp", 0.5},
                        {"sync", false}}}}));
    v.push_back(make("Laser (PEG)",
                     {FMX_OP(1, 0.85, {{"a", 0.001}, {"d", 0.4}, {"s", 0}, {"rl", 0.2}}),
                      FMX_OP(2, 0, {{"a", 0.001}, {"d", 0.3}, {"s", 0.2}, {"rl", 0.2}})},
                     {{2, 1, 2}, {2, 2, 0.8}},
                     {{"peg", {{"on", true}, {"L", {-24, -24, -24, 24}}, {"T", {0.25, 0.1, 0.1, 0.1}}}}}));
    return v;
}

// Maps '1'..'6' to 0..5 and anything else to -1, so keys such as "r7" or "m10" are rejected.
int digit(char c) {
    return c >= '1' && c <= '6' ? c - '1' : -1;
}

} // namespace

// The list is built on the first call and reused afterwards.
const std::vector<FmlPreset>& FML_PRESETS() {
    static const std::vector<FmlPreset> all = build();
    return all;
}

// Answers the first preset whose name matches exactly, or nullptr.
const FmlPreset* findFmlPreset(const std::string& name) {
    for (const FmlPreset& p : FML_PRESETS())
        if (p.name == name) return &p;
    return nullptr;
}

const FmlAxis* findFmlAxis(const std::string& key) {
    for (const FmlAxis& a : FML_XY)
        if (key == a.key) return &a;
    return nullptr;
}

// After clamping u, a linear axis interpolates min..max. A log axis gives lo·(max/lo)^u, with lo =
// 0.01 when min is 0: the index axis (0..8) at u = 0.5 gives 0.01·√800 ≈ 0.283.
double fmlAxisValue(const FmlAxis& a, double u) {
    u = std::clamp(u, 0.0, 1.0);
    if (!a.log) return a.min + u * (a.max - a.min);
    const double lo = a.min > 0 ? a.min : 0.01;
    return lo * std::pow(a.max / lo, u);
}

// The clamp ranges match fmxNorm's. Index and warp answer false; ratio and matrix keys answer
// true. Any other key, "verb" included, leaves the patch alone and answers false.
bool fmlSetAxis(Json& p, const std::string& key, double v) {
    if (key == "index") {
        p["index"] = std::clamp(v, 0.0, 64.0);
        return false;
    }
    if (key == "warp") {
        p["warp"] = std::clamp(v, 0.25, 4.0);
        return false;
    }
    // "r2" addresses operator index 1; the value is rounded to 3 decimals before clamping.
    if (key.size() == 2 && key[0] == 'r' && digit(key[1]) >= 0) {
        p["ops"][static_cast<size_t>(digit(key[1]))]["r"] = std::clamp(fmlRound(v, 3), 0.0625, 32.0);
        return true;
    }
    // "m12" writes m[0][1], operator 2 modulating operator 1, which matches the "2 → 1 depth"
    // axis.
    if (key.size() == 3 && key[0] == 'm' && digit(key[1]) >= 0 && digit(key[2]) >= 0) {
        p["m"][static_cast<size_t>(digit(key[1]))][static_cast<size_t>(digit(key[2]))] =
            std::clamp(fmlRound(v, 3), -32.0, 32.0);
        return true;
    }
    return false;
}

// Holds 62 keys built once: index and warp, then m11..m66 row by row, then r, l, d and f for
// operators 1..6.
const std::vector<std::string>& FML_KEYS() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k{"index", "warp"};
        for (char i = '1'; i <= '6'; ++i)
            for (char j = '1'; j <= '6'; ++j)
                k.push_back(std::string("m") + i + j);
        for (char c : {'r', 'l', 'd', 'f'})
            for (char i = '1'; i <= '6'; ++i)
                k.push_back(std::string(1, c) + i);
        return k;
    }();
    return keys;
}

// verb, cutoff and morph come from `lab`, and morph can be empty. Patch keys are read with
// get<double>, which throws unless the patch holds a number there, so the patch is expected to be
// normalised.
std::optional<double> fmlGetVal(const Json& p, const std::string& key, const FmlLabValues& lab) {
    if (key == "index" || key == "warp") return p[key].get<double>();
    if (key == "verb") return lab.verb;
    if (key == "cutoff") return lab.cutoff;
    if (key == "morph") return lab.morph;
    if (key.size() == 3 && key[0] == 'm' && digit(key[1]) >= 0 && digit(key[2]) >= 0)
        return p["m"][static_cast<size_t>(digit(key[1]))][static_cast<size_t>(digit(key[2]))].get<double>();
    // The letter is checked only in the switch: "d" reads detune ("det"), "f" reads the fixed
    // frequency ("fx"), and any other letter answers nullopt.
    if (key.size() == 2 && digit(key[1]) >= 0) {
        const Json& o = p["ops"][static_cast<size_t>(digit(key[1]))];
        switch (key[0]) {
        case 'r':
            return o["r"].get<double>();
        case 'l':
            return o["l"].get<double>();
        case 'd':
            return o["det"].get<double>();
        case 'f':
            return o["fx"].get<double>();
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace sv
