// The JSON type used at every edge (store, files, messages, host answers). Objects keep their
// insertion order so written files read like the records they came from.
#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace sv {

using Json = nlohmann::ordered_json;

// A number as JavaScript would write it: integral values without a fraction, non-finite as null.
inline Json jsNum(double x) {
    if (!std::isfinite(x)) return nullptr;
    if (x == std::floor(x) && std::abs(x) < 9007199254740992.0) return static_cast<int64_t>(x);
    return x;
}

// The finite number stored under key, or def when j is not an object or the value there is
// missing, not a number or not finite.
inline double jsonNum(const Json& j, const char* key, double def) {
    if (!j.is_object()) return def;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return def;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : def;
}

// Parses without throwing; a malformed text gives a discarded value (is_discarded()).
inline Json parseJson(std::string_view text) { return Json::parse(text, nullptr, false); }

} // namespace sv
