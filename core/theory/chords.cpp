// The chord object and the ways to make one: from a symbol, from a scale, from a Roman numeral.
#include "core/theory/chords.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace sv {
namespace {

constexpr std::string_view kDim = "\u00b0";
constexpr std::string_view kHalfDim = "\u00f8";

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string toLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isNumeralLetter(char c) {
    return c == 'I' || c == 'V' || c == 'i' || c == 'v';
}

// Turns the first `sign` that stands before a numeral letter into `shown`.
void showSign(std::string& text, char sign, std::string_view shown) {
    // The sign must be followed by a numeral letter, so "bVII" shows as "♭VII" while a b inside a
    // suffix such as "7b5", followed by a digit, is left alone.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == sign && isNumeralLetter(text[i + 1])) {
            text.replace(i, 1, shown);
            return;
        }
    }
}

struct ParsedNumeral {
    int accidental = 0; // -1 for "b", +1 for "#"
    int degree = 0;     // 0-6
    bool upper = true;
    std::string_view mark; // "", "°", "ø" or "+"
    std::string_view suffix;
};

// Reads an optional b or # accidental, then a numeral, uppercase tried before lowercase, then at
// most one of the marks; the rest is the suffix. Example: "#iv°7" gives accidental +1, lowercase,
// mark ° and suffix "7". No numeral gives nothing.
std::optional<ParsedNumeral> parseNumeral(std::string_view text) {
    ParsedNumeral p;
    if (!text.empty() && (text[0] == 'b' || text[0] == '#')) {
        p.accidental = text[0] == '#' ? 1 : -1;
        text.remove_prefix(1);
    }
    // Longer numerals first, so "IV" is not read as "I" followed by "V".
    static constexpr std::array<int, 7> kTryOrder = {6, 5, 4, 3, 2, 1, 0};
    bool found = false;
    for (bool upper : {true, false}) {
        for (int d : kTryOrder) {
            std::string numeral =
                upper ? std::string(ROMAN[static_cast<size_t>(d)]) : toLower(ROMAN[static_cast<size_t>(d)]);
            if (startsWith(text, numeral)) {
                p.degree = d;
                p.upper = upper;
                text.remove_prefix(numeral.size());
                found = true;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return std::nullopt;
    for (std::string_view mark : {kDim, kHalfDim, std::string_view("+")}) {
        if (startsWith(text, mark)) {
            p.mark = mark;
            text.remove_prefix(mark.size());
            break;
        }
    }
    p.suffix = text;
    return p;
}

// Example: lowercase with suffix "7" asks for "m7"; ° with suffix "7" gives "dim7", and ° with any
// other suffix gives "dim", dropping the suffix; ø and + also ignore it.
std::string symbolFor(const ParsedNumeral& p) {
    std::string sym;
    if (p.mark == kDim)
        sym = p.suffix == "7" ? "dim7" : "dim";
    else if (p.mark == kHalfDim)
        sym = "m7b5";
    else if (p.mark == "+")
        sym = "aug";
    else if (!p.upper)
        sym = p.suffix.empty() ? "m" : "m" + std::string(p.suffix);
    else
        sym = std::string(p.suffix);
    // "ii11" has no chord of its own: it falls back to the plain triad of the numeral's case.
    if (!chordBy(sym)) sym = p.upper ? "" : "m";
    return sym;
}

} // namespace

// Fails when the root does not parse as a note or the symbol has no definition; semis and spelled
// come from the definition, and extra is kept only when it is an object.
std::optional<Chord> mkChord(std::string_view root, std::string_view sym, std::string_view roman,
                             std::string_view tag, const Json& extra) {
    auto note = parseNote(root);
    const ChordDef* def = chordBy(sym);
    if (!note || !def) return std::nullopt;
    Chord c;
    c.root = std::string(root);
    c.rootPc = note->pc;
    c.sym = std::string(sym);
    c.roman = std::string(roman);
    c.tag = std::string(tag);
    c.semis = def->semis;
    c.spelled = spell(root, def->formula);
    if (extra.is_object()) c.extra = extra;
    return c;
}

std::string chordName(const Chord& chord) {
    return pn(chord.root) + psym(chord.sym);
}

// Sizes must be equal and the setKey strings agree; the first such definition in chordDefs order
// wins.
std::optional<std::string> matchChord(const std::vector<int>& semis) {
    std::string key = setKey(semis);
    for (const auto& d : chordDefs())
        if (d.semis.size() == semis.size() && setKey(d.semis) == key) return std::string(d.sym);
    return std::nullopt;
}

// An out-of-range degIndex gives an empty string; the numeral's case follows isUpperSymbol(sym)
// and romanSuffix(sym) is appended.
std::string romanFor(int degSemis, int degIndex, std::string_view sym) {
    if (degIndex < 0 || degIndex > 6) return {};
    // One sign whatever the size of the difference; compared rather than subtracted so no value overflows.
    const int major = MAJ[static_cast<size_t>(degIndex)];
    std::string out = degSemis < major ? "\u266d" : degSemis > major ? "\u266f" : "";
    std::string_view numeral = ROMAN[static_cast<size_t>(degIndex)];
    out += isUpperSymbol(sym) ? std::string(numeral) : toLower(numeral);
    out += romanSuffix(sym);
    return out;
}

// Stacks thirds on each of the seven steps. Example: step 6 of a formula with semis 0 2 4 5 7 9 11
// takes j = 6, 8, 10, giving 11, 14, 17, minus 11, so 0 3 6. A stack with no matching definition
// falls back to "7" or "".
std::vector<Chord> diatonic(std::string_view root, std::string_view formula, bool sevenths) {
    auto steps = parseFormula(formula);
    if (steps.size() != 7) return {};
    auto names = spell(root, steps);
    if (names.size() != 7) return {};
    std::vector<Chord> chords;
    chords.reserve(7);
    const int tones = sevenths ? 4 : 3;
    for (int i = 0; i < 7; ++i) {
        const int base = steps[static_cast<size_t>(i)].semis;
        std::vector<int> rel;
        for (int t = 0; t < tones; ++t) {
            int j = i + 2 * t;
            rel.push_back(steps[static_cast<size_t>(j % 7)].semis + (j >= 7 ? 12 : 0) - base);
        }
        std::string sym = matchChord(rel).value_or(sevenths ? "7" : "");
        auto c = mkChord(names[static_cast<size_t>(i)], sym, romanFor(base, i, sym));
        // One chord that cannot be built empties the whole result rather than leaving a gap.
        if (!c) return {};
        c->deg = i;
        chords.push_back(std::move(*c));
    }
    return chords;
}

std::optional<Chord> romanChord(std::string_view numeral, std::string_view keyRoot, std::string_view formula,
                                std::string_view tag) {
    auto p = parseNumeral(numeral);
    if (!p) return std::nullopt;
    auto names = spell(keyRoot, formula);
    // A degree past the spelled names fails; the accidental is then applied to that degree's
    // spelled name, and the shown roman keeps the typed text with its first qualifying b and #
    // turned into flat and sharp signs.
    if (static_cast<size_t>(p->degree) >= names.size()) return std::nullopt;
    auto root = alter(names[static_cast<size_t>(p->degree)], p->accidental);
    if (!root) return std::nullopt;
    std::string shown(numeral);
    showSign(shown, 'b', "\u266d");
    showSign(shown, '#', "\u266f");
    auto c = mkChord(*root, symbolFor(*p), shown, tag);
    if (!c) return std::nullopt;
    c->deg = p->degree;
    return c;
}

Json chordToJson(const Chord& chord) {
    Json j = Json::object();
    j["root"] = chord.root;
    j["rootPc"] = chord.rootPc;
    j["sym"] = chord.sym;
    j["roman"] = chord.roman;
    j["tag"] = chord.tag;
    j["semis"] = chord.semis;
    j["spelled"] = chord.spelled;
    if (chord.deg) j["deg"] = *chord.deg;
    // Extra keys are copied only where they do not clash, so extra never overwrites the chord's
    // own fields.
    if (chord.extra.is_object())
        for (auto it = chord.extra.begin(); it != chord.extra.end(); ++it)
            if (!j.contains(it.key())) j[it.key()] = it.value();
    return j;
}

// root must be present and a string; a missing sym reads as "", a missing or non-string roman as
// "", and tag as "Diatonic". Keys in kOwn stay out of extra because mkChord recomputes rootPc,
// semis and spelled from root and sym.
std::optional<Chord> chordFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto text = [&](const char* key, std::string_view fallback) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end()) return std::string(fallback);
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto root = text("root", "");
    auto sym = text("sym", "");
    if (!root || !sym || j.find("root") == j.end()) return std::nullopt;
    auto roman = text("roman", "").value_or("");
    auto tag = text("tag", "Diatonic").value_or("Diatonic");
    Json extra = Json::object();
    static constexpr std::array<std::string_view, 8> kOwn = {"root", "rootPc", "sym",     "roman",
                                                             "tag",  "semis",  "spelled", "deg"};
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(kOwn.begin(), kOwn.end(), it.key()) == kOwn.end()) extra[it.key()] = it.value();
    auto c = mkChord(*root, *sym, roman, tag, extra);
    if (!c) return std::nullopt;
    auto deg = j.find("deg");
    // deg is taken only when stored as an integer from 0 to 6; anything else leaves it unset.
    if (deg != j.end() && deg->is_number_integer()) {
        auto d = deg->get<int64_t>();
        if (d >= 0 && d <= 6) c->deg = static_cast<int>(d);
    }
    return c;
}

} // namespace sv
