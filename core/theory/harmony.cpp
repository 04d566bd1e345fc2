// Keys on the circle of fifths, key-panel facts, scale and chord texts, and the progression table.
#include "core/theory/harmony.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cctype>

namespace sv {

namespace {
constexpr std::string_view MAJOR_FORMULA = "1 2 3 4 5 6 7";
constexpr std::string_view MINOR_FORMULA = "1 2 b3 4 5 b6 b7";
constexpr std::string_view HARMONIC_MINOR = "1 2 b3 4 5 b6 7";
// Letters in the order sharps enter a key signature; keyFacts takes the first |accidentals| of
// them.
constexpr std::string_view SHARP_ORDER = "FCGDAEB";
// Flats enter in the reverse order of sharps, so a = -3 takes B, E and A.
constexpr std::string_view FLAT_ORDER = "BEADGCF";

// The cast to unsigned char keeps std::tolower defined for bytes above 127; such bytes pass
// through unchanged.
std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string modeWord(bool minor) {
    return minor ? " minor" : " major";
}

// The separator goes only between parts, so an empty list gives "" and a single part gives that
// part alone.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : std::string(sep)) + p;
    return out;
}
} // namespace

// Numerals are in data spelling and read against the major formula by progChords.
const std::array<Progression, 16> PROGS_MAJOR = {{
    {"Axis (pop)", "I V vi IV"},
    {"50s / doo-wop", "I vi IV V"},
    {"Jazz ii\u2013V\u2013I", "ii7 V7 Imaj7"},
    {"Sensitive female", "vi IV I V"},
    {"Rock I\u2013IV\u2013V", "I IV V IV"},
    {"Canon (Pachelbel)", "I V vi iii IV I IV V"},
    {"Mixolydian rock", "I bVII IV I"},
    {"Minor iv colour", "I iii IV iv"},
    {"Circle of fifths", "vi7 ii7 V7 Imaj7"},
    {"Neo-soul", "IVmaj7 iii7 ii7 Imaj7"},
    {"12-bar blues", "I7 I7 I7 I7 IV7 IV7 I7 I7 V7 IV7 I7 V7"},
    {"Royal road (J-pop, future bass)", "IVmaj7 V7 iii7 vi"},
    {"Borrowed epic (Mario cadence)", "I bVI bVII I"},
    {"Lydian float", "I II"},
    {"House piano turnaround", "I vi7 ii7 V7"},
    {"Anthem lift", "IV V vi vi"},
}};

// Read against the natural minor formula, because progChords is called with minor set for this
// table.
const std::array<Progression, 14> PROGS_MINOR = {{
    {"Epic minor", "i VI III VII"},
    {"Minor plagal", "i iv v i"},
    {"Andalusian cadence", "i VII VI V"},
    {"Aeolian loop", "i iv VII III"},
    {"Minor rise", "i VI VII i"},
    {"Minor ii\u2013V\u2013i", "ii\u00f87 V7 i"},
    {"Dark pop", "i III VII VI"},
    {"Lament", "i v iv V"},
    {"Deep house vamp", "i9 iv9"},
    {"Dorian groove", "i7 IV7"},
    {"Phrygian dark (drill, metal)", "i bII"},
    {"Harmonic-minor drama", "i iv V i"},
    {"Melodic techno", "i VI III VII"},
    {"Minor descent", "i VII VI VII"},
}};

// Starts from a default ThKey, so a field that is missing or has the wrong type keeps its default
// and the rest still load.
ThKey thKeyFromJson(const Json& j) {
    ThKey k;
    if (!j.is_object()) return k;
    if (auto it = j.find("i"); it != j.end() && it->is_number()) {
        const double v = it->get<double>();
        // v == v rejects NaN, and the bounds keep the int cast in range before wrapping; for
        // example, 13 is stored as position 1.
        if (v == v && v > -1e6 && v < 1e6) k.i = mod(static_cast<int>(roundHalfUp(v)), 12);
    }
    // Any string other than "minor" reads as major.
    if (auto it = j.find("mode"); it != j.end() && it->is_string())
        k.minor = it->get<std::string>() == "minor";
    return k;
}

Json thKeyToJson(const ThKey& k) {
    // Wraps the position, so a stored key is always 0-11 whatever the in-memory value is.
    return Json{{"i", mod(k.i, 12)}, {"mode", k.minor ? "minor" : "major"}};
}

std::string keyRoot(const ThKey& k) {
    const CirclePlace& p = CIRCLE[static_cast<size_t>(mod(k.i, 12))];
    return std::string(k.minor ? p.minor : p.major);
}

std::string keyName(const ThKey& k) {
    return pn(keyRoot(k)) + modeWord(k.minor);
}

std::string circleLabel(int position, bool minor) {
    const int i = mod(position, 12);
    // CIRCLE holds only the sharp spellings at position 6, so both names are written out here.
    if (i == 6) return minor ? "D\u266fm/E\u266dm" : "F\u266f/G\u266d";
    const CirclePlace& p = CIRCLE[static_cast<size_t>(i)];
    return minor ? pn(p.minor) + "m" : pn(p.major);
}

std::string accidentalCount(int position) {
    const int a = CIRCLE[static_cast<size_t>(mod(position, 12))].accidentals;
    if (a == 0) return "0";
    // Flats are stored as negatives, so position 9 with -3 shows "3♭".
    return std::to_string(std::abs(a)) + (a > 0 ? "\u266f" : "\u266d");
}

std::string accidentalWord(int position) {
    const int a = CIRCLE[static_cast<size_t>(mod(position, 12))].accidentals;
    if (a == 0) return "no accidentals";
    if (a > 0) return a == 1 ? "sharp" : "sharps";
    return a == -1 ? "flat" : "flats";
}

std::string_view modeFormula(bool minor) {
    return minor ? MINOR_FORMULA : MAJOR_FORMULA;
}

KeyFacts keyFacts(const ThKey& key) {
    // Normalises first so that CIRCLE indexing and the checks at positions 6 and 7 also work for
    // an unwrapped input such as 18.
    const ThKey k{mod(key.i, 12), key.minor};
    KeyFacts f;
    f.name = keyName(k);
    const int a = CIRCLE[static_cast<size_t>(k.i)].accidentals;
    if (a == 0) {
        f.signature = "none";
    } else {
        std::vector<std::string> marks;
        const std::string_view order = a > 0 ? SHARP_ORDER : FLAT_ORDER;
        // Each mark is a letter plus the sign, e.g. a = 2 gives "F♯ C♯".
        for (int n = 0; n < std::abs(a); ++n)
            marks.push_back(std::string(1, order[static_cast<size_t>(n)]) + (a > 0 ? "\u266f" : "\u266d"));
        f.signature = join(marks, " ");
    }
    // The relative key sits at the same circle position; only the mode flips.
    f.relative = keyName({k.i, !k.minor});
    // keyName wraps, so the dominant of position 11 is position 0, and the subdominant of position
    // 0 is 11.
    f.dominant = keyName({k.i + 1, k.minor});
    f.subdominant = keyName({k.i - 1, k.minor});
    f.scale = spell(keyRoot(k), modeFormula(k.minor));
    // The two keys at the bottom of the circle have a spelling on the other side as well; B flat
    // minor's (A sharp minor, seven sharps) is named too rather than leaving its row empty.
    if (k.i == 6)
        f.note =
            std::string("Enharmonic: ") + (k.minor ? "E\u266d minor (6\u266d)" : "G\u266d major (6\u266d)");
    if (k.i == 7)
        f.note =
            std::string("Enharmonic: ") + (k.minor ? "A\u266f minor (7\u266f)" : "C\u266f major (7\u266f)");
    return f;
}

std::vector<KeyChip> keyChips(const ThKey& key, bool sevenths) {
    const std::string root = keyRoot(key);
    const std::string name = keyName(key);
    std::vector<KeyChip> out;
    // Each diatonic chord keeps its own numeral; the caption joins the chord name, the numeral and
    // the key name.
    for (auto& c : diatonic(root, modeFormula(key.minor), sevenths)) {
        KeyChip chip;
        chip.numeral = c.roman;
        chip.caption = chordName(c) + " \u00b7 " + c.roman + " in " + name;
        chip.chord = std::move(c);
        out.push_back(std::move(chip));
    }
    if (key.minor) {
        // Built against HARMONIC_MINOR so the raised seventh is used; if romanChord gives nothing,
        // the chip is simply left out.
        if (auto v = romanChord(sevenths ? "V7" : "V", root, HARMONIC_MINOR, "Harmonic minor")) {
            KeyChip chip;
            chip.numeral = sevenths ? "V7 \u00b7 harm." : "V \u00b7 harm.";
            chip.title = "Raised 7th from harmonic minor";
            chip.caption = chordName(*v) + " \u00b7 V (harmonic minor)";
            chip.harmonic = true;
            chip.chord = std::move(*v);
            out.push_back(std::move(chip));
        }
    }
    return out;
}

std::vector<std::string> splitNumerals(std::string_view numerals) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : numerals) {
        // Runs of spaces, tabs and newlines split tokens and produce no empty entries; '\r' is not
        // a separator and stays inside a token.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::vector<Chord> progChords(std::string_view numerals, std::string_view root, bool minor) {
    std::vector<Chord> out;
    for (const auto& n : splitNumerals(numerals))
        if (auto c = romanChord(n, root, modeFormula(minor))) out.push_back(std::move(*c));
    return out;
}

std::string numeralsShown(std::string_view numerals) {
    std::string out;
    for (size_t i = 0; i < numerals.size(); ++i) {
        const bool beforeNumeral = i + 1 < numerals.size() &&
                                   std::string_view("IViv").find(numerals[i + 1]) != std::string_view::npos;
        // Only a space counts as a token boundary here; a b after a tab is left as a letter.
        const bool atStart = i == 0 || numerals[i - 1] == ' ';
        if (numerals[i] == 'b' && beforeNumeral && atStart) {
            out += "\u266d";
        } else if (numerals[i] == '#' && beforeNumeral && atStart) {
            out += "\u266f";
        } else {
            out += numerals[i];
        }
    }
    return out;
}

std::vector<int> scaleMidisUp(std::string_view root, std::string_view formula, int lowest) {
    auto pc = pcOf(root);
    auto steps = parseFormula(formula);
    // An unknown root or a formula that parseFormula rejects gives an empty list rather than a
    // partial scale.
    if (!pc || steps.empty()) return {};
    const int base = rootMidi(*pc, lowest);
    std::vector<int> out;
    for (const auto& s : steps)
        out.push_back(base + s.semis);
    // The octave is appended, so a seven-degree formula yields eight notes.
    out.push_back(base + 12);
    return out;
}

std::vector<std::string> formulaTokensShown(std::string_view formula) {
    std::vector<std::string> out;
    for (const auto& s : parseFormula(formula)) {
        std::string t;
        // Every b and # in a token becomes a sign, because formula tokens hold only accidentals
        // and digits.
        for (char c : s.token) {
            if (c == 'b')
                t += "\u266d";
            else if (c == '#')
                t += "\u266f";
            else
                t += c;
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::string formulaShown(std::string_view formula) {
    return join(formulaTokensShown(formula), " ");
}

std::string stepsText(std::string_view formula) {
    const auto steps = parseFormula(formula);
    std::vector<std::string> gaps;
    for (size_t i = 0; i < steps.size(); ++i) {
        // The last degree is measured up to 12, so the gap to the octave is included; a major
        // scale (0 2 4 5 7 9 11) gives W W H W W W H.
        const int next = i + 1 < steps.size() ? steps[i + 1].semis : 12;
        switch (next - steps[i].semis) {
        case 1:
            gaps.push_back("H");
            break;
        case 2:
            gaps.push_back("W");
            break;
        case 3:
            gaps.push_back("W+H");
            break;
        case 4:
            gaps.push_back("2W");
            break;
        // Any gap other than 1-4 semitones, including zero or a negative gap from an out-of-order
        // formula, shows "?".
        default:
            gaps.push_back("?");
        }
    }
    return join(gaps, " \u2013 ");
}

bool scaleIsMinor(std::string_view scaleName) {
    const std::string s = lowerCase(scaleName);
    // This is a substring match, so "Harmonic minor" and "Dorian" both count as minor.
    for (std::string_view w : {"minor", "aeolian", "dorian", "phrygian", "locrian"})
        if (s.find(w) != std::string::npos) return true;
    return false;
}

std::vector<std::string> inversionLabels(int noteCount) {
    static constexpr std::array<std::string_view, 6> ORD = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
    std::vector<std::string> out{"Root position"};
    // Stops at six inversions, so noteCount 9 gives seven labels, and a count of 0 or 1 gives only
    // "Root position".
    for (int k = 1; k < noteCount && k <= static_cast<int>(ORD.size()); ++k)
        out.push_back(std::string(ORD[static_cast<size_t>(k - 1)]) + " inversion");
    return out;
}

std::string chordTypeLabel(std::string_view sym) {
    const ChordDef* def = chordBy(sym);
    if (!def) return {};
    // The major triad's symbol is empty, so it is shown as "maj".
    return (sym.empty() ? std::string("maj") : psym(sym)) + " \u00b7 " + std::string(def->name);
}

std::optional<ChordFacts> chordFacts(std::string_view root, std::string_view sym, int inversion) {
    auto chord = mkChord(root, sym);
    if (!chord) return std::nullopt;
    // Dereferenced below without a check; the code relies on mkChord having succeeded for this
    // symbol.
    const ChordDef* def = chordBy(sym);
    ChordFacts f;
    const int n = static_cast<int>(chord->semis.size());
    // Keeps the inversion within the chord's tones: a triad asked for inversion 5 uses 2, and a
    // chord of 0 or 1 notes uses 0.
    const int inv = std::clamp(inversion, 0, std::max(0, n - 1));
    f.voicing = chordVoicing(*chord, inv, 48);
    f.name = chordName(*chord);
    if (inv > 0 && !f.voicing.empty()) {
        // The tone that ends up lowest names the bass (a ninth raised an octave never does).
        const int bassPc = mod(f.voicing.front(), 12);
        // The bass is spelled from the chord's own notes, so Cmaj7 in first inversion becomes
        // "Cmaj7/E" rather than using a default name.
        if (bassPc != chord->rootPc) f.name += "/" + pn(nameInContext(bassPc, chord->spelled));
    }
    f.fullName = pn(chord->root) + " " + lowerCase(def->name);
    f.tokens = formulaTokensShown(def->formula);
    f.formula = formulaShown(def->formula);
    std::vector<std::string> semis;
    for (int s : chord->semis)
        semis.push_back(std::to_string(s));
    // Gives a text such as "0 · 4 · 7 · 11".
    f.semitones = join(semis, " \u00b7 ");
    f.chord = std::move(*chord);
    return f;
}

} // namespace sv
