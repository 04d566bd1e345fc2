// UTF-8 checks and white-space trimming shared by the host and the core.
#include "host/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace sv::host {

// Walks the string one sequence at a time and returns false at the first bad lead byte, cut-off
// tail, wrong continuation byte, overlong form, surrogate or value past U+10FFFF. An empty string
// counts as valid.
bool isValidUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<uint8_t>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // The lead byte fixes the length, and its low bits start the code point. For example, 0xE2
        // gives len 3 and cp 0x02. Stray continuation bytes 0x80–0xBF and leads 0xF8–0xFF fall
        // through to return false.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        // This check runs before any continuation byte is read, so a sequence cut off at the end
        // never reads past n.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For example, E2 82 AC gives ((0x02 << 6 |
            // 0x02) << 6) | 0x2C = 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += len;
    }
    return true;
}

// Matches only a fixed set of byte patterns and checks nothing else about the encoding. The size
// checks before each group keep every b(i) read inside s.
size_t unicodeSpaceAt(std::string_view s) {
    if (s.empty()) return 0;
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    auto c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // A sequence cut short at the end is not a space, whatever its first bytes say.
    if (s.size() < 2) return 0;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() < 3) return 0;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
    // A third byte of 0x80–0x8A covers U+2000 to U+200A, and 0xA8, 0xA9 and 0xAF are U+2028,
    // U+2029 and U+202F.
    if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    if (c == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return 3;
    return 0;
}

// Drops leading spaces in place, then scans forward remembering where the last non-space character
// ended. Trailing spaces are cut without stepping backwards through multibyte sequences.
std::string_view trimUnicode(std::string_view s) {
    while (auto n = unicodeSpaceAt(s)) s.remove_prefix(n);
    size_t i = 0, end = 0;
    while (i < s.size()) {
        if (auto n = unicodeSpaceAt(s.substr(i))) {
            i += n;
            continue;
        }
        auto c = static_cast<uint8_t>(s[i]);
        // Advances by the length the lead byte claims. A stray continuation byte or an invalid
        // lead byte steps a single byte.
        i += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // min keeps end inside s when a cut-off sequence at the end claims more bytes than remain.
        // For example, a lone final 0xE2 pushes i two past size, and end becomes size.
        end = std::min(i, s.size());
    }
    return s.substr(0, end);
}

} // namespace sv::host
