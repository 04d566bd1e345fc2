// UTF-8 checks and white-space trimming shared by the host and the core.
#pragma once

#include <string_view>

namespace sv::host {

bool isValidUtf8(std::string_view s);

// Length in bytes of a Unicode white-space character at the start of s (ASCII, NEL, NBSP,
// the U+2000 block, line and paragraph separators, ideographic space, BOM), or 0.
size_t unicodeSpaceAt(std::string_view s);

// Trims Unicode white space at both ends.
std::string_view trimUnicode(std::string_view s);

} // namespace sv::host
