// Small text helpers: UTF-8 validation and trimming.
#pragma once

#include "host/utf8.hpp"

#include <string>
#include <string_view>

namespace sv {

using host::isValidUtf8;

// Trims white space at both ends like JavaScript's String#trim.
inline std::string trimJs(std::string_view s) { return std::string(host::trimUnicode(s)); }

} // namespace sv
