// Note names, degree formulas and spelling: the text side of pitch.
#include "core/theory/notes.hpp"

#include "core/theory/tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cstdint>

namespace sv {
namespace {

// Bounds that keep every count and semitone sum far from integer overflow; nothing musical comes
// near them (the widest spelling is six accidentals, the widest chord a ninth).
constexpr int kMaxAccidentals = 1000;
constexpr int kMaxDegree = 1000;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string accidentalText(int count) {
    // A positive count gives sharps, a negative count gives flats, and zero gives the natural
    // letter.
    return count >= 0 ? std::string(static_cast<size_t>(count), '#')
                      : std::string(static_cast<size_t>(-count), 'b');
}

// Replaces the first occurrence of `from` at or after `start`.
void replaceFirst(std::string& s, std::string_view from, std::string_view to, size_t start) {
    // Replaces only one occurrence; later matches are left as they are.
    size_t at = s.find(from, start);
    if (at != std::string::npos) s.replace(at, from.size(), to);
}

} // namespace

std::optional<NoteParts> parseNote(std::string_view name) {
    if (name.empty()) return std::nullopt;
    size_t letter = LETTERS.find(name[0]);
    if (letter == std::string_view::npos) return std::nullopt;
    int64_t acc = 0;
    // Characters other than # and b after the letter are ignored, so "C#x" reads as C#. The int64
    // counter means a very long run cannot overflow.
    for (char c : name.substr(1)) {
        if (c == '#')
            ++acc;
        else if (c == 'b')
            --acc;
    }
    NoteParts p;
    p.letter = static_cast<int>(letter);
    p.accidentals = static_cast<int>(std::clamp<int64_t>(acc, INT32_MIN, INT32_MAX));
    // The double mod keeps a negative sum in range; for example, -1 becomes 11.
    p.pc = static_cast<int>(((LETTER_PC[letter] + acc) % 12 + 12) % 12);
    return p;
}

std::optional<int> pcOf(std::string_view name) {
    auto p = parseNote(name);
    if (!p) return std::nullopt;
    return p->pc;
}

std::string pn(std::string_view name) {
    if (name.empty()) return {};
    // Keep the whole first character even when it is a multi-byte one.
    size_t head = 1;
    // Skips UTF-8 continuation bytes (10xxxxxx), which belong to the first character.
    while (head < name.size() && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80)
        ++head;
    std::string rest(name.substr(head));
    // Only the first ## and the first bb become double signs; any single marks left over are
    // converted below, so "F###" shows a double sharp followed by ♯.
    replaceFirst(rest, "##", "\U0001D12A", 0);
    replaceFirst(rest, "bb", "\U0001D12B", 0);
    std::string out(name.substr(0, head));
    out.reserve(name.size() + 8);
    for (char c : rest) {
        if (c == '#')
            out += "\u266f";
        else if (c == 'b')
            out += "\u266d";
        else
            out += c;
    }
    return out;
}

std::string psym(std::string_view sym) {
    std::string out;
    out.reserve(sym.size() + 4);
    for (size_t i = 0; i < sym.size(); ++i) {
        char c = sym[i];
        // A b or # becomes a sign only before a digit, so "m7b5" shows ♭5 while letters in "dim"
        // or "sus" stay plain.
        bool beforeDigit = i + 1 < sym.size() && isDigit(sym[i + 1]);
        if (c == 'b' && beforeDigit)
            out += "\u266d";
        else if (c == '#' && beforeDigit)
            out += "\u266f";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> alter(std::string_view name, int change) {
    auto p = parseNote(name);
    if (!p) return std::nullopt;
    int64_t count = static_cast<int64_t>(p->accidentals) + change;
    // The sum is taken in int64 so a huge change cannot wrap around before this bounds check.
    if (count > kMaxAccidentals || count < -kMaxAccidentals) return std::nullopt;
    return std::string(1, LETTERS[static_cast<size_t>(p->letter)]) + accidentalText(static_cast<int>(count));
}

int octaveOf(int midi) {
    // Subtracting the pitch class first makes the division exact for negatives too: 60 gives 4,
    // and -1 gives -2.
    return static_cast<int>((static_cast<int64_t>(midi) - mod(midi, 12)) / 12) - 1;
}

std::string midiName(int midi) {
    return pn(DEFAULT_NAMES[static_cast<size_t>(mod(midi, 12))]) + std::to_string(octaveOf(midi));
}

std::vector<FormulaStep> parseFormula(std::string_view formula) {
    std::vector<FormulaStep> steps;
    size_t i = 0;
    while (i < formula.size()) {
        while (i < formula.size() && isSpace(formula[i]))
            ++i;
        if (i == formula.size()) break;
        size_t start = i;
        while (i < formula.size() && !isSpace(formula[i]))
            ++i;
        std::string_view token = formula.substr(start, i - start);

        size_t k = 0;
        int acc = 0;
        for (; k < token.size() && (token[k] == 'b' || token[k] == '#'); ++k) {
            acc += token[k] == '#' ? 1 : -1;
            if (acc > kMaxAccidentals || acc < -kMaxAccidentals) return {};
        }
        // A token of accidentals with no digits, like any other malformed token, empties the whole
        // result rather than skipping that token.
        if (k == token.size()) return {};
        int degree = 0;
        for (; k < token.size(); ++k) {
            if (!isDigit(token[k])) return {};
            degree = degree * 10 + (token[k] - '0');
            if (degree > kMaxDegree) return {};
        }
        if (degree < 1) return {};
        // Degrees above 7 wrap onto the first seven and add octaves, so "b9" uses degree 2's
        // semitones plus 12, minus 1.
        int octaves = (degree - 1) / 7;
        steps.push_back({degree, DEG_SEMI[static_cast<size_t>((degree - 1) % 7)] + 12 * octaves + acc,
                         std::string(token)});
    }
    return steps;
}

std::vector<std::string> spell(std::string_view root, const std::vector<FormulaStep>& steps) {
    auto r = parseNote(root);
    if (!r) return {};
    std::vector<std::string> names;
    names.reserve(steps.size());
    for (const auto& s : steps) {
        if (s.degree < 1) return {};
        // The letter counts up degree-1 letters from the root's letter, so each degree gets its
        // own letter whatever its accidental.
        size_t letter = static_cast<size_t>((r->letter + static_cast<int64_t>(s.degree) - 1) % 7);
        int target = static_cast<int>(((r->pc + static_cast<int64_t>(s.semis)) % 12 + 12) % 12);
        // The signed distance is folded into -6..5; a target one semitone above the letter gives
        // "#", and eleven above gives "b".
        int acc = mod(target - LETTER_PC[letter] + 6, 12) - 6;
        names.push_back(std::string(1, LETTERS[letter]) + accidentalText(acc));
    }
    return names;
}

std::vector<std::string> spell(std::string_view root, std::string_view formula) {
    return spell(root, parseFormula(formula));
}

std::string nameInContext(int pc, const std::vector<std::string>& names) {
    int want = mod(pc, 12);
    // The first name with the wanted pitch class wins; DEFAULT_NAMES is used only when none
    // matches.
    for (const auto& n : names) {
        auto p = pcOf(n);
        if (p && *p == want) return n;
    }
    return std::string(DEFAULT_NAMES[static_cast<size_t>(want)]);
}

std::string setKey(const std::vector<int>& semis) {
    bool seen[12] = {};
    // Semitones are reduced mod 12, so octaves and negatives merge: {0, 4, 7, 12} gives "0,4,7" in
    // ascending order.
    for (int s : semis)
        seen[mod(s, 12)] = true;
    std::string key;
    for (int pc = 0; pc < 12; ++pc) {
        if (!seen[pc]) continue;
        if (!key.empty()) key += ',';
        key += std::to_string(pc);
    }
    return key;
}

} // namespace sv
