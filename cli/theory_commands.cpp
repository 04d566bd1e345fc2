// sonorvale-cli theory ...: scales, chords, numerals, chord recognition, voice leading, keys and
// progressions as JSON.
#include "cli/command_registry.hpp"
#include "core/theory/harmony.hpp"
#include "core/theory/theory.hpp"
#include "core/util/json.hpp"
#include "core/util/number.hpp"

#include <cctype>
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sv::cli {
namespace {

// Implements "theory" subcommands that print music-theory facts as single-line JSON. Every
// argument is first brought to the library's spelling: note names through dataSpelling and
// noteArg, scales through scaleArg, and numerals or notes through splitWords. Then the theory and
// harmony functions build the results, and chordJson and keyedJson shape them. Errors go through
// failWith, whose return value becomes the exit code. One TheoryArgs is shared by all subcommands,
// because only one subcommand runs per invocation.
struct TheoryArgs {
    std::string root;
    std::string scale;
    std::string symbol;
    std::vector<std::string> words; // numerals or notes
    std::string key;
    // A scale name for roman and voice-lead, resolved through scaleArg. keyMode below is separate,
    // is used by key and progs, and accepts only major or minor.
    std::string mode = "Major (Ionian)";
    std::string bass;
    int inversion = 0;
    // The MIDI note the chord root is placed at when voicing.
    int low = 60;
    bool block = false;
    std::string position;
    std::string keyMode = "major";
};

// Output is one line with no indentation.
void print(const Json& j) {
    // Arguments may hold any bytes; broken UTF-8 is replaced rather than aborting the dump.
    std::cout << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Searching resumes after the inserted text, so a replacement that contains the searched text is
// not rescanned. Example: "C♯♯" gives "C##".
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Accepts the on-screen symbols and a lower-case letter as well as the data spelling.
std::string dataSpelling(std::string text) {
    text = replaceAll(std::move(text), "\U0001D12A", "##");
    text = replaceAll(std::move(text), "\U0001D12B", "bb");
    text = replaceAll(std::move(text), "\u266f", "#");
    text = replaceAll(std::move(text), "\u266d", "b");
    // Only the first character is raised, so "bb" becomes "Bb" (B flat) and "eb" becomes "Eb".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'g') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// A whole argument that is a note name: a letter and accidentals, nothing else.
std::optional<std::string> noteArg(const std::string& raw) {
    std::string name = dataSpelling(raw);
    if (!parseNote(name)) return std::nullopt;
    // This rejects anything after the letter other than # or b. For example, "C4" and "Cm" are
    // refused even if parseNote accepts them.
    if (name.find_first_not_of("#b", 1) != std::string::npos) return std::nullopt;
    return name;
}

std::optional<int> intArg(std::string_view text) {
    int value = 0;
    // The whole text must be consumed, so "60x", "+60", an empty text or an out-of-range value all
    // give nullopt.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "60", "C", "F#3": a MIDI note, a pitch class, or a name with an octave (C4 = 60).
std::optional<int> noteNumberArg(const std::string& raw) {
    // A plain integer is taken as a MIDI note as it stands, with no range check.
    if (auto n = intArg(raw)) return n;
    std::string text = dataSpelling(raw);
    // end covers the letter and its accidentals. Example: "F#3" gives end 2, the pitch class of
    // "F#" is 6 and the octave is 3, so the result is 12 × 4 + 6 = 54. "C-1" gives 0.
    size_t end = 1;
    while (end < text.size() && (text[end] == '#' || text[end] == 'b'))
        ++end;
    auto pc = pcOf(text.substr(0, end));
    if (!pc || end > text.size()) return std::nullopt;
    // A name without an octave, such as "A", gives only its pitch class (0 to 11).
    if (end == text.size()) return *pc;
    auto octave = intArg(std::string_view(text).substr(end));
    if (!octave || *octave < -1 || *octave > 9) return std::nullopt;
    return 12 * (*octave + 1) + *pc;
}

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A scale by its stored name or, ignoring case, by either half of it ("major", "aeolian", "blues").
const ScaleEntry* scaleArg(const std::string& raw) {
    // Exact stored names win first. Next, a match ignoring case is tried against the whole name,
    // the part before " (", or the part inside the parentheses. For example, "aeolian" matches
    // "Natural minor (Aeolian)". The first entry in SCALES order wins.
    if (const ScaleEntry* exact = findScale(raw)) return exact;
    const std::string want = lower(raw);
    // "minor" is mapped straight to natural minor instead of being searched.
    if (want == "minor") return findScale("Natural minor (Aeolian)");
    for (const auto& s : SCALES) {
        const std::string name = lower(std::string(s.name));
        const size_t paren = name.find(" (");
        if (want == name || want == name.substr(0, paren)) return &s;
        // The substring drops the " (" before the text and the ")" after it.
        if (paren != std::string::npos && want == name.substr(paren + 2, name.size() - paren - 3)) return &s;
    }
    return nullptr;
}

std::string scaleNames() {
    std::string all;
    for (const auto& s : SCALES)
        all += (all.empty() ? "" : ", ") + std::string(s.name);
    return all;
}

// Words may be given as separate arguments or joined: "I vi IV V", "I-vi-IV-V", "ii,V,I". Notes
// keep "-" for octave -1 ("C-1").
std::vector<std::string> splitWords(const std::vector<std::string>& words, bool dashSeparates) {
    std::vector<std::string> out;
    for (const auto& w : words) {
        std::string cur;
        for (char c : w) {
            if (c == ' ' || c == '\t' || c == ',' || (dashSeparates && c == '-')) {
                if (!cur.empty()) out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) out.push_back(cur);
    }
    return out;
}

Json strings(const std::vector<std::string>& v) {
    return Json(v);
}

Json displayed(const std::vector<std::string>& names) {
    Json out = Json::array();
    for (const auto& n : names)
        out.push_back(pn(n));
    return out;
}

// Each note named with the chord's or scale's own spelling where it has one ("Gb4", not "F#4").
Json midiNames(const std::vector<int>& notes, const std::vector<std::string>& spelling) {
    Json out = Json::array();
    // The octave uses the C4 = 60 convention. Only the pitch-class name is taken from the
    // spelling.
    for (int m : notes)
        out.push_back(pn(nameInContext(mod(m, 12), spelling)) + std::to_string(octaveOf(m)));
    return out;
}

Json chordJson(const Chord& c, const std::vector<int>& midi) {
    Json j = Json::object();
    if (!c.roman.empty()) j["roman"] = c.roman;
    j["name"] = chordName(c);
    // chordBy is dereferenced without a check, so c.sym must be a known symbol.
    j["fullName"] = std::string(chordBy(c.sym)->name);
    j["root"] = c.root;
    j["sym"] = c.sym;
    j["spelled"] = strings(c.spelled);
    j["display"] = displayed(c.spelled);
    j["semis"] = c.semis;
    j["midi"] = midi;
    j["names"] = midiNames(midi, c.spelled);
    return j;
}

int runScale(const TheoryArgs& a) {
    auto root = noteArg(a.root);
    if (!root) return failWith("not a note name: " + a.root);
    const ScaleEntry* scale = scaleArg(a.scale);
    if (!scale) return failWith("unknown scale: " + a.scale + " (one of: " + scaleNames() + ")");
    const auto spelled = spell(*root, scale->formula);
    // The scale is played upward from the root placed relative to MIDI 60, and each scale step is
    // added to that base.
    const int base = rootMidi(*pcOf(*root), 60);
    std::vector<int> midi;
    for (int s : scaleSemis(scale->name))
        midi.push_back(base + s);

    Json j = Json::object();
    j["root"] = *root;
    j["scale"] = std::string(scale->name);
    j["formula"] = std::string(scale->formula);
    j["description"] = std::string(scale->description);
    j["spelled"] = strings(spelled);
    j["display"] = displayed(spelled);
    j["midi"] = midi;
    j["names"] = midiNames(midi, spelled);
    for (bool sevenths : {false, true}) {
        Json chords = Json::array();
        for (const auto& c : diatonic(*root, scale->formula, sevenths))
            chords.push_back({{"roman", c.roman}, {"name", chordName(c)}, {"spelled", strings(c.spelled)}});
        // The triads are listed first, then the sevenths. A list comes out empty only when
        // diatonic returns nothing, and then its key is left out.
        if (!chords.empty()) j[sevenths ? "sevenths" : "triads"] = chords;
    }
    print(j);
    return 0;
}

int runChord(const TheoryArgs& a) {
    std::string text = a.symbol;
    std::optional<std::string> bass;
    // The last slash marks the bass, so "C/E" gives bass E and the symbol "C".
    if (size_t slash = text.rfind('/'); slash != std::string::npos) {
        bass = noteArg(text.substr(slash + 1));
        if (!bass) return failWith("not a bass note: " + text.substr(slash + 1));
        text.resize(slash);
    }
    text = dataSpelling(text);
    if (text.empty() || !parseNote(text)) return failWith("not a chord symbol: " + a.symbol);
    // Longest accidental run first, so "Cb5" is C flat's power chord and "Bb" is B flat major.
    size_t run = 1;
    while (run < text.size() && (text[run] == '#' || text[run] == 'b'))
        ++run;
    std::optional<Chord> chord;
    // When a root gives no chord, one accidental is moved from the root into the symbol and tried
    // again, down to the bare letter. The loop stops at end 1, so the root is never empty.
    for (size_t end = run; end >= 1 && !chord; --end)
        chord = mkChord(text.substr(0, end), text.substr(end));
    if (!chord)
        return failWith("not a chord symbol: " + a.symbol +
                        " (symbols: m, dim, aug, sus2, sus4, 5, 6, "
                        "m6, 7, maj7, m7, m(maj7), m7b5, dim7, maj7#5, 7sus4, add9, madd9, 9, maj9, "
                        "m9, 7b9, 7#9)");
    auto midi = chordVoicing(*chord, a.inversion, a.low);
    Json j = Json::object();
    j["symbol"] = a.symbol;
    j.update(chordJson(*chord, midi));
    j["formula"] = std::string(chordBy(chord->sym)->formula);
    if (bass) {
        // The bass sounds below the voicing.
        const int lowest = midi.front();
        // The bass goes 1 to 12 semitones below the lowest note. Example: C E G from 60 with bass
        // E gives lowest 60 and mod(4 − 60, 12) = 4, so the bass is 60 − 12 + 4 = 52. A bass with
        // the lowest note's pitch class sits a full octave below.
        midi.insert(midi.begin(), lowest - 12 + mod(*pcOf(*bass) - lowest, 12));
        j["name"] = chordName(*chord) + "/" + pn(*bass);
        j["bass"] = *bass;
        j["midi"] = midi;
        auto spelling = chord->spelled;
        // The bass's own spelling is added so it is named the way it was typed.
        spelling.insert(spelling.begin(), *bass);
        j["names"] = midiNames(midi, spelling);
    }
    print(j);
    return 0;
}

struct KeyedChords {
    std::string key;
    const ScaleEntry* mode = nullptr;
    std::vector<std::string> numerals;
    std::vector<Chord> chords;
};

// On every failure, exitCode is set to failWith's result and nullopt is returned. Numerals are
// split at dashes too, and the first numeral that fails stops the whole call.
std::optional<KeyedChords> numeralChords(const TheoryArgs& a, int& exitCode) {
    KeyedChords k;
    auto key = noteArg(a.key);
    if (!key) {
        exitCode = failWith("not a key: " + a.key);
        return std::nullopt;
    }
    k.key = *key;
    k.mode = scaleArg(a.mode);
    if (!k.mode) {
        exitCode = failWith("unknown mode: " + a.mode + " (one of: " + scaleNames() + ")");
        return std::nullopt;
    }
    k.numerals = splitWords(a.words, true);
    if (k.numerals.empty()) {
        exitCode = failWith("no numerals given");
        return std::nullopt;
    }
    for (const auto& n : k.numerals) {
        // Each numeral is read against the key root and the mode's formula, so the same numeral
        // gives different chords in different modes.
        auto c = romanChord(n, k.key, k.mode->formula);
        if (!c) {
            exitCode = failWith("not a numeral in " + k.key + " " + std::string(k.mode->name) + ": " + n);
            return std::nullopt;
        }
        k.chords.push_back(std::move(*c));
    }
    return k;
}

// voicings must run parallel to k.chords, with one entry per chord, because both are indexed with
// i.
Json keyedJson(const KeyedChords& k, const std::vector<std::vector<int>>& voicings) {
    Json j = Json::object();
    j["key"] = k.key;
    j["mode"] = std::string(k.mode->name);
    Json chords = Json::array();
    for (size_t i = 0; i < k.chords.size(); ++i) {
        Json c = Json::object();
        c["numeral"] = k.numerals[i];
        c.update(chordJson(k.chords[i], voicings[i]));
        chords.push_back(std::move(c));
    }
    j["chords"] = std::move(chords);
    return j;
}

int runRoman(const TheoryArgs& a) {
    int exitCode = 0;
    auto k = numeralChords(a, exitCode);
    if (!k) return exitCode;
    std::vector<std::vector<int>> voicings;
    for (const auto& c : k->chords)
        voicings.push_back(chordVoicing(c, 0, a.low));
    print(keyedJson(*k, voicings));
    return 0;
}

int runVoiceLead(const TheoryArgs& a) {
    int exitCode = 0;
    auto k = numeralChords(a, exitCode);
    if (!k) return exitCode;
    // With --block, smoothing is turned off. The "smooth" field records which kind of voicing was
    // used.
    Json j = keyedJson(*k, voiceProgression(k->chords, !a.block));
    j["smooth"] = !a.block;
    print(j);
    return 0;
}

int runIdentify(const TheoryArgs& a) {
    std::vector<int> notes;
    // Notes are not split at dashes, so "C-1" stays a single note name.
    for (const auto& w : splitWords(a.words, false)) {
        auto n = noteNumberArg(w);
        if (!n) return failWith("not a MIDI note or note name: " + w);
        notes.push_back(*n);
    }
    if (notes.empty()) return failWith("no notes given");
    std::optional<int> bass;
    if (!a.bass.empty()) {
        bass = noteNumberArg(a.bass);
        if (!bass) return failWith("not a bass note: " + a.bass);
    }
    Json matches = Json::array();
    for (const auto& m : identifyChords(notes, bass)) {
        matches.push_back({{"name", m.name},
                           {"root", pn(DEFAULT_NAMES[static_cast<size_t>(m.rootPc)])},
                           {"rootPc", m.rootPc},
                           {"sym", m.sym},
                           {"fullName", m.fullName},
                           {"inversion", m.inversion}});
    }
    Json pcs = Json::array();
    for (int n : notes)
        pcs.push_back(mod(n, 12));
    Json j = Json::object();
    j["notes"] = notes;
    j["pitchClasses"] = pcs;
    // The bass is reported only as a pitch class, even when a full MIDI note was given.
    if (bass) j["bass"] = mod(*bass, 12);
    j["matches"] = std::move(matches);
    print(j);
    return 0;
}

std::optional<bool> minorArg(const std::string& raw, int& exitCode) {
    // Matching ignores case, so "Minor" is accepted.
    const std::string m = lower(raw);
    if (m == "major") return false;
    if (m == "minor") return true;
    exitCode = failWith("mode must be major or minor: " + raw);
    return std::nullopt;
}

int runKey(const TheoryArgs& a) {
    int exitCode = 0;
    auto minor = minorArg(a.keyMode, exitCode);
    if (!minor) return exitCode;
    // The position arrives as text and is parsed strictly, so "3a" and "12" both fail.
    auto pos = intArg(a.position);
    if (!pos || *pos < 0 || *pos > 11) return failWith("position must be 0 to 11: " + a.position);
    const ThKey k{*pos, *minor};
    const KeyFacts f = keyFacts(k);
    Json j = Json::object();
    j["position"] = *pos;
    j["mode"] = *minor ? "minor" : "major";
    j["root"] = keyRoot(k);
    j["name"] = f.name;
    j["label"] = circleLabel(*pos, *minor);
    j["accidentals"] = accidentalCount(*pos);
    j["accidentalsWord"] = accidentalWord(*pos);
    j["signature"] = f.signature;
    j["relative"] = f.relative;
    j["dominant"] = f.dominant;
    j["subdominant"] = f.subdominant;
    j["scale"] = strings(f.scale);
    j["display"] = displayed(f.scale);
    if (!f.note.empty()) j["note"] = f.note;
    for (bool sevenths : {false, true}) {
        Json chips = Json::array();
        for (const auto& c : keyChips(k, sevenths))
            chips.push_back({{"numeral", c.numeral}, {"name", chordName(c.chord)}, {"tag", c.chord.tag}});
        // Unlike the scale subcommand, both lists are always written, even when empty.
        j[sevenths ? "sevenths" : "triads"] = std::move(chips);
    }
    print(j);
    return 0;
}

// The template lets this take either progression table, whatever its length.
template <size_t N>
Json progsJson(const std::array<Progression, N>& table, const std::string& key, bool minor) {
    Json out = Json::array();
    for (const auto& p : table) {
        Json chords = Json::array();
        for (const auto& c : progChords(p.numerals, key, minor))
            chords.push_back(chordName(c));
        out.push_back({{"name", std::string(p.name)},
                       {"numerals", std::string(p.numerals)},
                       {"shown", numeralsShown(p.numerals)},
                       {"chords", std::move(chords)}});
    }
    return out;
}

int runProgs(const TheoryArgs& a) {
    int exitCode = 0;
    auto minor = minorArg(a.keyMode, exitCode);
    if (!minor) return exitCode;
    auto key = noteArg(a.key);
    if (!key) return failWith("not a key: " + a.key);
    Json j = Json::object();
    j["key"] = *key;
    j["mode"] = *minor ? "minor" : "major";
    // The mode decides which table is used, and the key root spells each table's numerals as
    // chords.
    j["progressions"] = *minor ? progsJson(PROGS_MINOR, *key, true) : progsJson(PROGS_MAJOR, *key, false);
    print(j);
    return 0;
}

const RegisterGroup theoryGroup{
    {"theory", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         // All subcommands fill fields of this one object, and the callbacks copy the shared
         // pointer, so it lives as long as they do.
         auto args = std::make_shared<TheoryArgs>();
         auto* theory = app.add_subcommand(
             "theory", "note names, scales, chords, numerals, voice leading, keys and progressions as JSON");
         theory->require_subcommand(1);

         auto* scale = theory->add_subcommand("scale", "the notes and chords of a scale");
         scale->add_option("root", args->root, "root note, e.g. F#")->required();
         scale->add_option("name", args->scale, "scale name, e.g. \"Major (Ionian)\", dorian, blues")
             ->required();
         scale->callback([args, &exitCode] { exitCode = runScale(*args); });

         auto* chord = theory->add_subcommand("chord", "the notes of a chord symbol");
         chord->add_option("symbol", args->symbol, "chord symbol, e.g. F#m7b5 or C/E")->required();
         chord->add_option("--inversion", args->inversion, "chord tones raised an octave");
         chord->add_option("--low", args->low, "lowest note for the root (default 60)");
         chord->callback([args, &exitCode] { exitCode = runChord(*args); });

         auto* roman = theory->add_subcommand("roman", "chords of Roman numerals in a key");
         // Several positionals are collected into words, and splitWords breaks up joined forms
         // later.
         roman->add_option("numerals", args->words, "numerals, e.g. I vi IV V or ii7-V7-Imaj7")->required();
         roman->add_option("--key", args->key, "key root, e.g. Eb")->required();
         roman->add_option("--mode", args->mode, "reference scale (default Major (Ionian))");
         roman->add_option("--low", args->low, "lowest note for each root (default 60)");
         roman->callback([args, &exitCode] { exitCode = runRoman(*args); });

         auto* identify = theory->add_subcommand("identify", "name the chords that notes form");
         identify->add_option("notes", args->words, "MIDI notes or names, e.g. 57 60 64 67 or A C E G")
             ->required();
         identify->add_option("--bass", args->bass, "bass note (MIDI note or name)");
         identify->callback([args, &exitCode] { exitCode = runIdentify(*args); });

         auto* lead = theory->add_subcommand("voice-lead", "voice a progression of numerals smoothly");
         lead->add_option("numerals", args->words, "numerals, e.g. I vi IV V")->required();
         lead->add_option("--key", args->key, "key root, e.g. G")->required();
         lead->add_option("--mode", args->mode, "reference scale (default Major (Ionian))");
         lead->add_flag("--block", args->block, "root-position block chords instead of smooth voice leading");
         lead->callback([args, &exitCode] { exitCode = runVoiceLead(*args); });

         auto* key =
             theory->add_subcommand("key", "a key on the circle of fifths: signature, neighbours, chords");
         // The position is read as text and checked in runKey, so its error message is the
         // command's own.
         key->add_option("position", args->position, "circle position 0-11 clockwise from C")->required();
         key->add_option("--mode", args->keyMode, "major (default) or minor");
         key->callback([args, &exitCode] { exitCode = runKey(*args); });

         auto* progs = theory->add_subcommand("progs", "the progression table with its chords in a key");
         progs->add_option("--key", args->key, "key root, e.g. A")->required();
         progs->add_option("--mode", args->keyMode, "major (default) or minor");
         progs->callback([args, &exitCode] { exitCode = runProgs(*args); });
     }}};

} // namespace
} // namespace sv::cli
