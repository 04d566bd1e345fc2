// Small text helpers: UTF-8 validation, trimming and ASCII case.
#pragma once

#include "host/utf8.hpp"

#include <cctype>
#include <string>
#include <string_view>

namespace sv {

using host::isValidUtf8;

// Trims white space at both ends like JavaScript's String#trim.
inline std::string trimJs(std::string_view s) { return std::string(host::trimUnicode(s)); }

// Upper-cases ASCII letters only; other bytes, UTF-8 included, pass unchanged.
inline std::string asciiUpper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace sv
