// Auto-level settings per tool ("synth" and "fmlab"), stored together under "normCfg".
#pragma once

#include "core/util/json.hpp"

#include <string>

namespace sv {

// Ranges of the settings; every change is clamped into them.
inline constexpr double NORM_TARGET_MIN = -36, NORM_TARGET_MAX = -8;
inline constexpr double NORM_UP_MAX = 36;   // boost limit, dB (0..36)
inline constexpr double NORM_DOWN_MAX = 48; // cut limit, dB (0..48)

struct NormCfg {
    bool on = true;
    double target = -20; // LUFS
    double up = 18;      // largest boost, dB
    double down = 24;    // largest cut, dB
    // Fills defaults for anything missing or of the wrong type and clamps numbers into range.
    static NormCfg normalize(const Json& j);
    Json toJson() const;
    bool operator==(const NormCfg&) const = default;
};

// The two tools' settings: {"synth": {...}, "fmlab": {...}}.
struct NormConfig {
    NormCfg synth, fmlab;
    static NormConfig normalize(const Json& j);
    Json toJson() const;
    // "synth" or "fmlab"; anything else answers the synth's.
    NormCfg& tool(const std::string& name) { return name == "fmlab" ? fmlab : synth; }
    const NormCfg& tool(const std::string& name) const { return name == "fmlab" ? fmlab : synth; }
};

} // namespace sv
