// sonorvale-cli helper suggest | melody | drums: the loop sketcher's next-chord ranking, melody
// generator and rhythm recommender as JSON.
#include "cli/command_registry.hpp"
#include "core/compose/helper/hp_chords.hpp"
#include "core/compose/helper/hp_drums.hpp"
#include "core/compose/helper/hp_melody.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/util/json.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <iterator>
#include <memory>

namespace sv::cli {
namespace {

// One set of arguments serves all three helper subcommands. The defaults apply when an option is
// absent.
struct HelperArgs {
    std::string key, mode = "major", range = "mid", contour = "arch", style = "House", action, grid;
    std::vector<std::string> chords;
    bool sevenths = false;
    double density = 0.5;
    uint64_t seed = 1;
};

// Pretty-prints with two-space indent, keeps non-ASCII text as is, and replaces invalid UTF-8
// instead of throwing.
void print(const Json& j) {
    std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

// Returns 1 so a caller can write return fail(...).
int fail(const std::string& message) {
    std::cerr << "error: " << message << "\n";
    return 1;
}

// Each char is cast to unsigned char first, because std::tolower on a negative char value is
// undefined.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The search resumes after the inserted text, so a replacement is never rescanned: replacing "♯"
// with "#" in "C♯♯" gives "C##".
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The on-screen accidentals and a lower-case letter are accepted as well as the data spelling.
std::string dataSpelling(std::string text) {
    // The sharp and flat signs are multi-byte UTF-8, so they are replaced as whole strings. "f♯"
    // becomes "f#" here and "F#" after the next steps.
    text = replaceAll(std::move(text), "\u266f", "#");
    text = replaceAll(std::move(text), "\u266d", "b");
    // Only the first character is upper-cased, so the flat "b" after it stays lower case: "bb"
    // becomes "Bb".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'g') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Lookup runs in three steps: the exact scale name, then "minor" or "major" in any case, then the
// lower-cased part of each SCALES name before " (". For example, "natural minor" matches "Natural
// minor (Aeolian)". A name without a parenthesis is compared whole, and the first match in SCALES
// order wins.
const ScaleEntry* modeArg(const std::string& raw) {
    if (const ScaleEntry* exact = findScale(raw)) return exact;
    const std::string want = lower(raw);
    if (want == "minor") return findScale("Natural minor (Aeolian)");
    if (want == "major") return findScale("Major (Ionian)");
    for (const auto& s : SCALES) {
        const std::string name = lower(std::string(s.name));
        if (want == name.substr(0, name.find(" ("))) return &s;
    }
    return nullptr;
}

// The key from --key and --mode, or a message.
std::optional<HpState> keyState(const HelperArgs& a, std::string& error) {
    // The root must satisfy parseNote, have only # and b after its letter, and be one of ROOTS.
    // find_first_not_of from position 1 gives npos for a bare letter such as "A".
    const std::string root = dataSpelling(a.key);
    if (!parseNote(root) || root.find_first_not_of("#b", 1) != std::string::npos ||
        std::find(ROOTS.begin(), ROOTS.end(), root) == ROOTS.end()) {
        error = "not a key: " + a.key + " (C, C#, Db, D, ... B)";
        return std::nullopt;
    }
    const ScaleEntry* scale = modeArg(a.mode);
    if (!scale) {
        error = "unknown mode: " + a.mode + " (major, minor or a scale name)";
        return std::nullopt;
    }
    // Builds the state from a JSON object with an empty progression. The chords are added later by
    // each command.
    HpState s = normalizeHp(
        {{"root", root}, {"scale", std::string(scale->name)}, {"sev", a.sevenths}, {"prog", Json::array()}});
    return s;
}

// A chord argument: the palette's chord of that name when there is one (so its tag counts), else
// the symbol read in the key.
std::optional<Chord> chordArg(const HpState& s, const std::vector<Chord>& palette, const std::string& raw) {
    const std::string text = dataSpelling(raw);
    if (text.empty() || !parseNote(text)) return std::nullopt;
    size_t run = 1;
    while (run < text.size() && (text[run] == '#' || text[run] == 'b'))
        ++run;
    std::optional<Chord> chord;
    for (size_t end = run; end >= 1 && !chord; --end)
        chord = mkChord(text.substr(0, end), text.substr(end));
    if (!chord) return std::nullopt;
    // A palette chord matches on pitch class and symbol, so "A#" and "Bb" with the same symbol
    // both find it.
    for (const Chord& c : palette)
        if (c.rootPc == chord->rootPc && c.sym == chord->sym) return c;
    // Otherwise the chord gets the labels hpRelabel gives it, in a copy of the state that holds
    // only this chord.
    HpState one = s;
    one.prog = {*chord};
    hpRelabel(one);
    return one.prog[0];
}

// The palette is built once for all words. The first bad word prints its message and stops
// parsing. The length limit is checked only after every word has parsed.
std::optional<std::vector<Chord>> chordArgs(const HpState& s, const std::vector<std::string>& words) {
    const std::vector<Chord> palette = hpCandidates(s);
    std::vector<Chord> out;
    for (const std::string& w : words) {
        auto c = chordArg(s, palette, w);
        if (!c) {
            fail("not a chord symbol: " + w);
            return std::nullopt;
        }
        out.push_back(*c);
    }
    if (out.size() > HP_MAX_CHORDS) {
        fail("at most 8 chords");
        return std::nullopt;
    }
    return out;
}

Json chordJson(const Chord& c) {
    return {{"name", chordName(c)}, {"numeral", c.roman}, {"tag", c.tag}};
}

int runSuggest(const HelperArgs& a) {
    std::string error;
    auto s = keyState(a, error);
    if (!s) return fail(error);
    auto prog = chordArgs(*s, a.chords);
    if (!prog) return 1;
    s->prog = *prog;
    // With no reference chord, the output's "after" field reads "opening chord" instead of a chord
    // name.
    const auto ref = hpReference(*s, std::nullopt);
    Json list = Json::array();
    for (const Suggestion& x : hpSuggestions(*s, ref)) {
        Json j = chordJson(x.chord);
        j["score"] = x.score;
        j["reason"] = x.reason;
        list.push_back(j);
    }
    print({{"key", s->root},
           {"scale", s->scale},
           {"after", ref ? Json(chordName(*ref)) : Json("opening chord")},
           {"suggestions", list}});
    return 0;
}

int runMelody(const HelperArgs& a) {
    std::string error;
    auto s = keyState(a, error);
    if (!s) return fail(error);
    // All option checks run before any chord is parsed, so a bad option is reported even when the
    // chords are bad too.
    if (a.range != "low" && a.range != "mid" && a.range != "high")
        return fail("unknown range: " + a.range + " (low, mid or high)");
    static const char* const CONTOURS[] = {"arch", "rise", "fall", "wave", "flat"};
    if (std::find(std::begin(CONTOURS), std::end(CONTOURS), a.contour) == std::end(CONTOURS))
        return fail("unknown contour: " + a.contour + " (arch, rise, fall, wave or flat)");
    // Written as a negated range so that NaN also fails: every comparison with NaN is false.
    if (!(a.density >= 0.1 && a.density <= 1)) return fail("--density must lie between 0.1 and 1");
    auto prog = chordArgs(*s, a.chords);
    if (!prog) return 1;
    s->prog = *prog;
    s->rng = a.range;
    s->con = a.contour;
    s->den = a.density;
    // The generator is seeded from --seed, which defaults to 1.
    Rng rng(a.seed);
    Json notes = Json::array();
    for (const StepNote& n : genMelody(*s, rng))
        notes.push_back({{"m", n.m}, {"st", jsNum(n.st)}, {"len", jsNum(n.len)}});
    print({{"key", s->root}, {"scale", s->scale}, {"steps", hpLoopSteps(*s)}, {"notes", notes}});
    return 0;
}

// A grid as lanes of 16 booleans or of "x" / "." strings; unknown lanes are an error.
std::optional<DrumGrid> gridArg(const std::string& text, std::string& error) {
    const Json j = parseJson(text);
    if (!j.is_object()) {
        error = "the grid must be a JSON object of lanes (kick, snare, clap, hat, ohat, perc)";
        return std::nullopt;
    }
    DrumGrid g = emptyGrid();
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!g.count(it.key())) {
            error = "unknown lane: " + it.key() + " (kick, snare, clap, hat, ohat, perc)";
            return std::nullopt;
        }
        auto& lane = g[it.key()];
        if (it->is_string()) {
            const std::string s = it->get<std::string>();
            // A string must be exactly 16 characters of x and ., for example "x...x...x...x...".
            // Any other character or length is refused.
            if (s.size() != 16 || s.find_first_not_of("x.") != std::string::npos) {
                error = "lane " + it.key() + ": 16 characters of x and .";
                return std::nullopt;
            }
            for (size_t i = 0; i < 16; ++i)
                lane[i] = s[i] == 'x';
        } else if (it->is_array() && it->size() == 16) {
            for (size_t i = 0; i < 16; ++i) {
                if (!(*it)[i].is_boolean()) {
                    error = "lane " + it.key() + ": 16 booleans";
                    return std::nullopt;
                }
                lane[i] = (*it)[i].get<bool>();
            }
        } else {
            error = "lane " + it.key() + ": 16 booleans or 16 characters of x and .";
            return std::nullopt;
        }
    }
    return g;
}

int runDrums(const HelperArgs& a) {
    std::string text = a.grid;
    // With no grid argument, or with "-", the whole of standard input becomes the grid text.
    if (text.empty() || text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), {});
    std::string error;
    auto g = gridArg(text, error);
    if (!g) return fail(error);
    const std::vector<NamedGrid> styles = builtinStyles();
    DrumAction r;
    if (a.action == "complete") {
        // --style is checked only for complete. The error then lists every built-in style name,
        // separated by commas.
        if (!findStyle(styles, a.style)) {
            std::string all;
            for (const NamedGrid& s : styles)
                all += (all.empty() ? "" : ", ") + s.name;
            return fail("unknown style: " + a.style + " (" + all + ")");
        }
        r = dmComplete(*g, styles, a.style);
    } else if (a.action == "vary") {
        // vary is the only action that uses --seed.
        Rng rng(a.seed);
        r = dmVary(*g, rng);
    } else if (a.action == "fill") {
        r = dmFill(*g);
    } else {
        return fail("unknown action: " + a.action + " (complete, vary or fill)");
    }
    Json grid = Json::object(), added = Json::array();
    // Lanes are printed in LANES_D order, each as a 16-character x and . string, the same form
    // gridArg accepts.
    for (const char* lane : LANES_D) {
        std::string row;
        for (bool on : r.grid.at(lane))
            row += on ? 'x' : '.';
        grid[lane] = row;
    }
    for (const auto& [lane, step] : r.added)
        added.push_back({{"lane", lane}, {"step", step}});
    Json out = {{"grid", grid}, {"added", added}, {"status", r.status}};
    // "style" appears only when the action reports a genre.
    if (!r.genre.empty()) out["style"] = r.genre;
    print(out);
    return 0;
}

const RegisterGroup helperGroup{
    {"helper", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         // All three subcommands write into this one object. require_subcommand(1) makes sure only
         // one of them runs per call.
         auto args = std::make_shared<HelperArgs>();
         auto* helper =
             app.add_subcommand("helper", "next-chord suggestions, melodies and drum grids as JSON");
         helper->require_subcommand(1);

         auto* suggest = helper->add_subcommand("suggest", "the ranked next chords after a progression");
         suggest->add_option("chords", args->chords, "the progression so far, e.g. Am F C G");
         suggest->add_option("--key", args->key, "key root, e.g. A")->required();
         suggest->add_option("--mode", args->mode, "major (default), minor or a scale name");
         suggest->add_flag("--sevenths", args->sevenths, "offer seventh chords instead of triads");
         suggest->callback([args, &exitCode] { exitCode = runSuggest(*args); });

         auto* melody = helper->add_subcommand("melody", "a generated melody over a progression");
         melody->add_option("chords", args->chords, "one chord per bar (none: the tonic for one bar)");
         melody->add_option("--key", args->key, "key root, e.g. A")->required();
         melody->add_option("--mode", args->mode, "major (default), minor or a scale name");
         melody->add_option("--range", args->range, "low, mid (default) or high");
         melody->add_option("--contour", args->contour, "arch (default), rise, fall, wave or flat");
         melody->add_option("--density", args->density, "0.1-1 (default 0.5)");
         melody->add_option("--seed", args->seed, "random seed (default 1)");
         melody->callback([args, &exitCode] { exitCode = runMelody(*args); });

         auto* drums = helper->add_subcommand("drums", "the rhythm recommender on a one-bar grid");
         drums->add_option("action", args->action, "complete, vary or fill")->required();
         drums->add_option("grid", args->grid,
                           "JSON lanes, e.g. '{\"kick\":\"x...x...........\"}' (- or none: read stdin)");
         drums->add_option("--style", args->style, "the style an empty grid takes (default House)");
         drums->add_option("--seed", args->seed, "random seed for vary (default 1)");
         drums->callback([args, &exitCode] { exitCode = runDrums(*args); });
     }}};

} // namespace
} // namespace sv::cli
