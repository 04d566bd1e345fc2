// Reading and writing the auto-level settings.
#include "core/audio/level/norm_config.hpp"

#include "core/util/number.hpp"

namespace sv {

// A non-object gives all defaults, and "on" counts only when boolean. A number that is missing, of
// the wrong type or not finite keeps its default; others are clamped, so a target of −50 becomes
// −36, up 40 becomes 36, and down −3 becomes 0.
NormCfg NormCfg::normalize(const Json& j) {
    NormCfg c;
    if (!j.is_object()) return c;
    if (auto it = j.find("on"); it != j.end() && it->is_boolean()) c.on = it->get<bool>();
    auto num = [&j](const char* key, double def, double lo, double hi) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return def;
        const double v = it->get<double>();
        return std::isfinite(v) ? clamp(v, lo, hi) : def;
    };
    c.target = num("target", c.target, NORM_TARGET_MIN, NORM_TARGET_MAX);
    c.up = num("up", c.up, 0, NORM_UP_MAX);
    c.down = num("down", c.down, 0, NORM_DOWN_MAX);
    return c;
}

Json NormCfg::toJson() const {
    return Json{{"on", on}, {"target", jsNum(target)}, {"up", jsNum(up)}, {"down", jsNum(down)}};
}

NormConfig NormConfig::normalize(const Json& j) {
    NormConfig c;
    if (!j.is_object()) return c;
    // A missing tool keeps its defaults, and a non-object one normalizes to defaults too.
    if (auto it = j.find("synth"); it != j.end()) c.synth = NormCfg::normalize(*it);
    if (auto it = j.find("fmlab"); it != j.end()) c.fmlab = NormCfg::normalize(*it);
    return c;
}

Json NormConfig::toJson() const {
    return Json{{"synth", synth.toJson()}, {"fmlab", fmlab.toJson()}};
}

} // namespace sv
