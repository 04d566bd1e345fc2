// The interpolation walks JSON so that rack entries and any later field morph without edits here.
#include "core/instruments/workbench/morph.hpp"

#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/instruments/workbench/schema.hpp"
#include "core/util/number.hpp"

#include <cmath>

namespace sv {

namespace {

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Recurses with a dotted path such as "osc.0.cutoff", so LOGISH and fieldSpec see the same paths
// as the rest of the workbench.
Json lerp(const Json& a, const Json& b, double f, const std::string& path) {
    if (a.is_object() && b.is_object()) {
        Json out = Json::object();
        for (const auto& [k, v] : a.items()) {
            const std::string sub = path.empty() ? k : path + "." + k;
            auto it = b.find(k);
            // Only the base's keys are walked, so keys that only the target has are dropped. The
            // top-level "macros" is copied from the base unchanged.
            out[k] = it == b.end() || (path.empty() && k == "macros") ? v : lerp(v, *it, f, sub);
        }
        return out;
    }
    if (a.is_array() && b.is_array()) {
        Json out = Json::array();
        for (size_t i = 0; i < a.size(); ++i)
            out.push_back(i < b.size() ? lerp(a[i], b[i], f, path + "." + std::to_string(i)) : a[i]);
        return out;
    }
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        // Example: a cutoff from 200 to 800 at f = 0.5 gives 400 geometrically, not 500.
        const double v = LOGISH(path) && x > 0 && y > 0 ? x * std::pow(y / x, f) : x + (y - x) * f;
        const FieldSpec* spec = fieldSpec(path);
        return jsNum(spec && spec->integer ? roundHalfUp(v) : v);
    }
    // Strings, booleans, nulls and mismatched kinds are not blended; they switch at the midpoint.
    return f < 0.5 ? a : b;
}

} // namespace

bool LOGISH(std::string_view path) {
    // These are substring tests, so a name that merely contains "cutoff" also counts as
    // logarithmic.
    for (std::string_view part : {"cutoff", "dtone", "crate", "dtime", "rsize", "idecay"})
        if (path.find(part) != std::string_view::npos) return true;
    for (std::string_view end : {".rate", ".a", ".d", ".r"})
        if (endsWith(path, end)) return true;
    return false;
}

Json lerpPatch(const Json& base, const Json& target, double f) {
    return lerp(base, target, f, "");
}

Patch lerpPatch(const Patch& base, const Patch& target, double f) {
    // The blend is done on JSON and then rebuilt with normalizePatch, so that fields stay
    // consistent.
    return normalizePatch(lerpPatch(toJson(base), toJson(target), f));
}

std::string structureSignature(const Patch& p) {
    std::string s;
    for (const Osc& o : p.osc)
        s += o.wave + (o.on ? "+" : "-") + std::to_string(o.uni) + o.wt + o.vshape + "|";
    s += p.filter.type + std::to_string(p.filter.slope) + p.filter.lmode + "|";
    for (const ModSlot& m : p.mods)
        s += m.src + ">" + m.dst + ";";
    return s;
}

} // namespace sv
