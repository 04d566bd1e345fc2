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

// Parses without throwing; a malformed text gives a discarded value (is_discarded()).
inline Json parseJson(std::string_view text) { return Json::parse(text, nullptr, false); }

} // namespace sv
