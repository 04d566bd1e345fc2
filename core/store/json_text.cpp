// JSON text as stored: JavaScript's layout on write, a bounded and non-throwing parse on read.
#include "core/store/store.hpp"
#include "core/util/number.hpp"

#include <cmath>

namespace sv {
namespace {

// parseStored rejects text nested deeper than this before the parser sees it, which bounds the
// parser's recursion.
constexpr int MAX_DEPTH = 512;

// Appends the UTF-8 sequence at s[i] (advancing i), or U+FFFD for an invalid byte.
void copyChar(std::string_view s, size_t& i, std::string& out) {
    auto c = static_cast<unsigned char>(s[i]);
    // Sequence length comes from the lead byte's high bits. A continuation byte or a byte of 0xF8
    // and above gives 0, which is invalid.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k)
        ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && n > 1) {
        uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        static constexpr uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values above U+10FFFF and surrogates. Example: C0 80 decodes to
        // 0, which is below 0x80, so it is invalid.
        ok = cp >= MIN[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    // Only the lead byte is consumed. Example: a truncated E2 82 at the end gives two U+FFFD, one
    // for each byte.
    if (!ok) {
        out += "\xEF\xBF\xBD";
        ++i;
        return;
    }
    out.append(s.substr(i, n));
    i += n;
}

void writeString(std::string_view s, std::string& out) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++i;
            } else {
                copyChar(s, i, out);
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static const char* HEX = "0123456789abcdef";
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
        }
    }
    out += '"';
}

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
}

// With indent 0 the output is compact, using ":". With a positive indent, each member goes on its
// own line, indented by indent×depth spaces, and ": " is used. Empty containers stay "[]" and
// "{}". Infinite and NaN floats, binary values and discarded values are written as null.
void write(const Json& v, std::string& out, int indent, int depth) {
    switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<uint64_t>());
        break;
    case Json::value_t::number_float: {
        double d = v.get<double>();
        out += std::isfinite(d) ? numText(d) : "null";
        break;
    }
    case Json::value_t::string:
        writeString(v.get_ref<const std::string&>(), out);
        break;
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            if (indent > 0) newline(out, indent, depth + 1);
            write(e, out, indent, depth + 1);
        }
        if (indent > 0) newline(out, indent, depth);
        out += ']';
        break;
    }
    case Json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            if (indent > 0) newline(out, indent, depth + 1);
            writeString(it.key(), out);
            out += indent > 0 ? ": " : ":";
            write(it.value(), out, indent, depth + 1);
        }
        if (indent > 0) newline(out, indent, depth);
        out += '}';
        break;
    }
    case Json::value_t::binary:
        out += "null";
        break;
    }
}

// Nesting depth of the text's arrays and objects, stopping early once past the limit.
bool depthWithin(std::string_view t, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

std::string jsonText(const Json& v, int indent) {
    std::string out;
    write(v, out, indent, 0);
    return out;
}

std::optional<Json> parseStored(std::string_view text) {
    if (!depthWithin(text, MAX_DEPTH)) return std::nullopt;
    // Parses with exceptions off; failure shows as a discarded value.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

} // namespace sv
