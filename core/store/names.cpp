// How saved names are cut to their kind's length and ordered the way a user reads a list.
#include "core/store/library.hpp"
#include "core/util/text.hpp"

#include <algorithm>
#include <cstring>

namespace sv {
namespace {

// Decodes one code point at s[i], advancing i; an invalid byte gives U+FFFD and advances by one.
char32_t decode(std::string_view s, size_t& i) {
    // Bytes below 0x80 are ASCII and stand for themselves.
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The lead byte's high bits give the sequence length: 110xxxxx means two bytes, 1110xxxx
    // three, 11110xxx four. A continuation byte or a byte 0xF8 and above gives 0.
    size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A bad lead byte or a sequence running past the end yields one U+FFFD, and decoding resumes
    // at the very next byte.
    if (n == 0 || i + n > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // For example, 0xC3 0xA9: the lead keeps 0x03, then (0x03 << 6) | 0x29 gives U+00E9.
    char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by sequence length. A value below its length's minimum is an overlong form: 0xC0
    // 0x80 decodes to 0, which is below 0x80, so it becomes U+FFFD. Surrogates and values past
    // U+10FFFF are refused too.
    static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += n;
    return cp;
}

// Does no checking of its own. Every caller in this file passes what decode returned, which is at
// most U+10FFFF and never a surrogate.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Base letters of Latin-1 and Latin Extended-A, so accents only break ties.
char32_t baseLetter(char32_t c) {
    static const char* L1 = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    static const char* EXT_A =
        "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOo"
        "RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
    // Entries marked '*' or '/' have no base letter, so those code points fall through and weigh
    // as themselves.
    if (c >= 0xC0 && c <= 0xFF && L1[c - 0xC0] != '*' && L1[c - 0xC0] != '/')
        return static_cast<unsigned char>(L1[c - 0xC0]);
    if (c >= 0x100 && c <= 0x17F) return static_cast<unsigned char>(EXT_A[c - 0x100]);
    return c;
}

char32_t lower(char32_t c) {
    // Only ASCII, Latin-1 and Latin Extended-A are folded; any other code point keeps its case.
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c == 0x178) return 0xFF;
    // Upper case sits on even code points, except in the two runs where it sits on odd ones.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // For example, U+0100 is even and outside the odd runs, so it lowers to U+0101. U+0139 is
    // inside an odd run and lowers to U+013A.
    if (c >= 0x100 && c <= 0x177 && c != 0x138 && c != 0x149 && (c % 2 == 1) == oddUpper) return c + 1;
    // The second odd run lies above 0x177, where the test before stops.
    if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
    return c;
}

struct Weight {
    int cls;       // white space, punctuation, symbols, digits, letters and the rest
    char32_t base; // primary: the letter without accent or case
    char32_t accent;
    int upper; // tertiary: lower case sorts first
};

Weight weigh(char32_t c) {
    static const char* PUNCT = "_-,;:!?.'\"()[]{}@*/\\&#%";
    static const char* SYM = "`^+<=>|~$";
    // White space weighs by its own code point in the lowest class, so it sorts before any
    // punctuation.
    if (c == ' ' || c == '\t' || c == 0xA0 || c == '\n' || c == '\r') return {0, c, c, 0};
    // Punctuation and symbols weigh by their position in their list, not by code point. So '_'
    // sorts before '-', and both sort before any symbol.
    if (c < 0x80 && c && std::strchr(PUNCT, static_cast<int>(c)))
        return {1, static_cast<char32_t>(std::strchr(PUNCT, static_cast<int>(c)) - PUNCT), c, 0};
    if (c < 0x80 && c && std::strchr(SYM, static_cast<int>(c)))
        return {2, static_cast<char32_t>(std::strchr(SYM, static_cast<int>(c)) - SYM), c, 0};
    if (c >= '0' && c <= '9') return {3, c, c, 0};
    char32_t lo = lower(c);
    // Letters and every remaining code point share class 4. The primary key drops accent and case,
    // the secondary keeps the accent with case folded, and upper is 1 only when lowering changed
    // c.
    return {4, lower(baseLetter(c)), lo, lo != c ? 1 : 0};
}

std::vector<Weight> weights(std::string_view s) {
    std::vector<Weight> w;
    w.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        w.push_back(weigh(decode(s, i)));
    return w;
}

// Compares position by position under one key; when one list is a prefix of the other, the shorter
// comes first.
template <class F> int compareBy(const std::vector<Weight>& a, const std::vector<Weight>& b, F key) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ka = key(a[i]), kb = key(b[i]);
        if (ka != kb) return ka < kb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

size_t nameLimit(std::string_view kind) {
    if (kind == "wt") return 30;
    if (kind == "smp") return 40;
    return 60;
}

std::string cutName(std::string_view name, size_t limit) {
    std::string clean;
    for (size_t i = 0; i < name.size();)
        encode(decode(name, i), clean);
    // Invalid bytes were already replaced above, so the trim and the cut both work on valid UTF-8.
    std::string trimmed = trimJs(clean);
    std::string out;
    size_t units = 0;
    for (size_t i = 0; i < trimmed.size();) {
        char32_t cp = decode(trimmed, i);
        // Code points above U+FFFF count as two UTF-16 units. With limit 3, "a", U+1F600, "b"
        // keeps the first two, since "b" would make 4.
        size_t u = cp >= 0x10000 ? 2 : 1;
        // Stops at the first code point that does not fit, so a character is never split and
        // nothing after it is added.
        if (units + u > limit) break;
        units += u;
        encode(cp, out);
    }
    return out;
}

namespace {
bool weightsLess(const std::vector<Weight>& wa, const std::vector<Weight>& wb, std::string_view a,
                 std::string_view b) {
    // Each level is compared over the whole name before the next starts. Names equal up to accents
    // and case tie here and are settled by accent, then case, then raw bytes.
    if (int c = compareBy(wa, wb, [](const Weight& w) { return std::pair(w.cls, w.base); })) return c < 0;
    if (int c = compareBy(wa, wb, [](const Weight& w) { return w.accent; })) return c < 0;
    if (int c = compareBy(wa, wb, [](const Weight& w) { return w.upper; })) return c < 0;
    // Bytewise order makes the result total, so names the weights cannot tell apart still order
    // consistently.
    return a < b;
}
} // namespace

std::string presetPlural(std::string_view noun) {
    std::string n(noun);
    // es is decided before the y rule, which returns first whenever it applies.
    bool es = n.ends_with("ch") || n.ends_with("sh") || n.ends_with("s") || n.ends_with("x");
    // "melody" -> "melodies", but "key" -> "keys".
    if (n.size() > 1 && n.back() == 'y' && std::string_view("aeiou").find(n[n.size() - 2]) == std::string_view::npos)
        return n.substr(0, n.size() - 1) + "ies";
    return n + (es ? "es" : "s");
}

std::string presetBarHeading(std::string_view noun, size_t count) {
    // For example, noun "patch" with count 3 gives "Saved patches (3)", and with count 0 gives "No
    // saved patches yet".
    if (count == 0) return "No saved " + presetPlural(noun) + " yet";
    return "Saved " + presetPlural(noun) + " (" + std::to_string(count) + ")";
}

bool localeLess(std::string_view a, std::string_view b) {
    // Weighs both names on every call; sorting many names is cheaper through localeOrder.
    return weightsLess(weights(a), weights(b), a, b);
}

std::vector<size_t> localeOrder(const std::vector<std::string_view>& names) {
    // Weigh each name once; a sort compares each name many times.
    std::vector<std::vector<Weight>> w;
    w.reserve(names.size());
    for (auto n : names)
        w.push_back(weights(n));
    // The sort reorders indices, not names, so order[0] is the index of the first name in locale
    // order.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return weightsLess(w[x], w[y], names[x], names[y]); });
    return order;
}

} // namespace sv
