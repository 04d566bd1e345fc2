// The effect types of the FX rack (FXR): names, costs, choice and numeric parameters with their
// ranges, steps, scaling and read-outs, and the rules that make a rack entry complete.
#pragma once

#include "core/util/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace sv {

inline constexpr int FXR_MAX = 8;

// How a numeric parameter's value reads.
enum class FxFormat {
    Percent,   // whole percent
    Freq,      // Hz below 1 kHz, kHz with 2 decimals, 1 decimal from 10 kHz
    Db,        // signed, 1 decimal
    Time,      // milliseconds below 1 s, else seconds
    Rate,      // 2 decimals and " Hz"
    Ms,        // 1 decimal and " ms"
    Ratio,     // 1 decimal and ":1"
    Times,     // 2 decimals and "×"
    Semitones, // signed whole semitones
    PerSecond, // 1 decimal and "/s"
    Plain,     // 2 decimals
};

struct FxOption {
    Json value; // a string or a number, as stored
    std::string label;
};

struct FxChoice {
    std::string key;
    std::vector<FxOption> options;
    Json def;
};

struct FxParam {
    std::string key, label;
    double min, max, step;
    bool log;
    double def;
    FxFormat format;
    // Values at or below offBelow, or at or above offAbove, read "off" (a low or high cut).
    double offBelow = -1e300, offAbove = 1e300;
};

struct FxType {
    std::string key, name;
    double cost;
    std::vector<FxChoice> choices;
    std::vector<FxParam> params;
    bool randomisable = true; // false: never chosen by the randomiser
    bool inMixer = true;      // false: not offered as a mixer insert
    // Extra non-numeric fields and their defaults (the vocoder's sample name).
    Json extraDefaults = Json::object();
};

// Every effect type in display order: dist, phaser, flanger, eq, comp, ott, shimmer, gdelay,
// trem, vocoder.
const std::vector<FxType>& FXR();
const FxType* fxType(std::string_view key);
const FxParam* fxParam(const FxType& type, std::string_view key);

// The type's defaults as an entry: {t, on: true, every parameter}. Null for an unknown type.
Json fxDefaults(std::string_view type);
// The type's defaults overlaid with the entry's own values; `t` kept, `on` a boolean (true unless
// explicitly false); a parameter of the wrong kind or not finite takes its default. An entry of
// unknown type (or not an object) comes back unchanged.
Json fxNorm(const Json& entry);
// A numeric parameter of a normalised entry, clamped to its range.
double fxValue(const Json& entry, const FxParam& p);
// The parameter's read-out for a value ("900 Hz", "-3.0 dB", "4.0:1", "off").
std::string fxReadout(const FxParam& p, double v);

// The type key of an entry, or "" when it has none.
std::string fxTypeKey(const Json& entry);
bool fxOn(const Json& entry);

// The sum of the costs of the switched-on entries of known type.
double rackCost(const std::vector<Json>& rack);

} // namespace sv
