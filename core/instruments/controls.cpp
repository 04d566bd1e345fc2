// Slider mappings, read-outs and the editor's small rules.
#include "core/instruments/controls.hpp"

#include "core/instruments/presets.hpp"
#include "core/theory/notes.hpp"
#include "core/util/number.hpp"
#include "core/util/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sv {

// The position is first held to 0..1000. With min 20 and max 20000, u = 500 gives 20 × 1000^0.5 ≈
// 632.5, the geometric middle of the range.
double logSliderValue(int u, double min, double max) {
    const double t = clamp(u, 0, LOG_STEPS) / static_cast<double>(LOG_STEPS);
    return min * std::pow(max / min, t);
}

int logSliderPos(double v, double min, double max) {
    // Zero, negative and NaN values all fail v > 0 and show at position 0, so ln is never given a
    // non-positive ratio.
    if (!(v > 0)) return 0;
    // For example, 632.5 on 20..20000 gives 1000 × ln(31.6) / ln(1000) ≈ 500. A value below min
    // gives a negative position, which is held to 0.
    const double u = roundHalfUp(LOG_STEPS * std::log(v / min) / std::log(max / min));
    return static_cast<int>(clamp(u, 0, LOG_STEPS));
}

// With step 1 a value of 2.7 becomes 3. With step 0.01 the value passes through unchanged.
double linearSliderValue(double v, double step) { return step >= 1 ? roundHalfUp(v) : v; }

std::string fmtSeconds(double s) {
    // Below one second the value is shown in whole milliseconds, so 0.25 gives "250 ms". From 1 s
    // up it switches to two decimals, so 1 gives "1.00 s".
    if (s < 1) return numText(roundHalfUp(s * 1000)) + " ms";
    return fixedText(s, 2) + " s";
}

std::string fmtHz(double hz) {
    // From 10 kHz up the text keeps one decimal and from 1 kHz up two: 12000 gives "12.0 kHz" and
    // 2400 gives "2.40 kHz".
    if (hz >= 10000) return fixedText(hz / 1000, 1) + " kHz";
    if (hz >= 1000) return fixedText(hz / 1000, 2) + " kHz";
    return numText(roundHalfUp(hz)) + " Hz";
}

std::string fmtPercent(double f) { return numText(roundHalfUp(f * 100)) + "%"; }

std::string fmtSigned(double v, std::string_view unit) {
    const double r = roundHalfUp(v);
    // Only a positive rounded value gets "+". A value that rounds to zero prints unsigned, and a
    // negative value carries numText's own minus sign.
    return (r > 0 ? "+" : "") + numText(r) + " " + std::string(unit);
}

std::string fmtUnison(double n) {
    // Any count of 1 or less, including 0, reads "off".
    return n <= 1 ? "off" : numText(roundHalfUp(n)) + " voices";
}

std::string fmtSpread(double ct) { return "\u00b1" + numText(roundHalfUp(ct)) + " ct"; }

// The threshold sits a hair above 1, so a ratio of 1.0005 still reads "off".
std::string fmtSync(double r) { return r <= 1.001 ? "off" : fixedText(r, 2) + "\u00d7"; }

std::string fmtOffPercent(double v) { return v < 0.01 ? "off" : fmtPercent(v); }

std::string fmtRatio(double r) { return fixedText(r, 2) + "\u00d7"; }

std::string fmtIndexDecay(double s) { return s <= 0 ? "static" : fmtSeconds(s); }

std::string fmtCrossFm(double v) { return v <= 0 ? "off" : fixedText(v, 3); }

std::string fmtGlide(double s) { return s <= 0 ? "off" : fmtSeconds(s); }

std::string fmtEnvAmount(double v) {
    const double oct = v * 6;
    std::string t = fixedText(oct, 1);
    // A small negative such as -0.004 (× 6 = -0.024) formats as "-0.0" and is shown as "0.0". The
    // "+" is added only when the text is not zero, so 0.01 (0.06 oct) reads "+0.1 oct".
    if (t == "-0.0") t = "0.0";
    return (oct > 0 && t != "0.0" ? "+" : "") + t + " oct";
}

std::string fmtSvfMorph(double v) {
    // The bands are uneven: band-pass covers only 0.45 up to 0.55.
    if (v < 0.25) return "low-pass";
    if (v < 0.45) return "LP/BP";
    if (v < 0.55) return "band-pass";
    if (v < 0.75) return "BP/HP";
    return "high-pass";
}

std::string fmtVowel(double v) {
    // v is held to 0..1 and scaled to 0..4: 0.3 gives 1.2, which rounds to 1 ("E"), and 0.7 gives
    // 2.8, which rounds to 3 ("O"). min keeps the index within the five letters.
    const int i = static_cast<int>(std::min(4.0, roundHalfUp(clamp(v, 0, 1) * 4)));
    return std::string(1, "AEIOU"[i]);
}

std::string fmtRate(double hz) { return fixedText(hz, 2) + " Hz"; }

std::string fmtBendRange(double st) { return "\u00b1" + numText(roundHalfUp(st)) + " st"; }

std::string fmtModIndex(double level) { return fixedText(level * 10, 2); }

std::string fmtPlain(double v, int decimals) { return fixedText(v, decimals); }

// 120 BPM at 1/8 (× 2) gives 2 × 2 = 4 Hz. 1/16 at 100 BPM gives 6.6667, which is stored as 6.667.
double syncedRate(double bpm, double mult) { return roundHalfUp(bpm / 60 * mult * 1000) / 1000; }

std::optional<int> computerKeyOffset(char key) {
    // A key's position in this string is its semitone offset: "a" is 0, "w" is 1 and ";" is 16.
    // Upper-case keys are folded to lower case first.
    static constexpr std::string_view KEYS = "awsedftgyhujkolp;";
    const auto i = KEYS.find(static_cast<char>(std::tolower(static_cast<unsigned char>(key))));
    if (i == std::string_view::npos) return std::nullopt;
    return static_cast<int>(i);
}

int clampKeyboardStart(int start) { return std::clamp(start, KB_LOW, KB_HIGH); }

std::string keyboardLabel(int start) { return "C" + std::to_string(octaveOf(start)); }

std::string holdLine(bool hold, const std::set<int>& latched) {
    if (!latched.empty()) {
        std::string s = "Holding";
        // A std::set iterates in ascending order, so the note names come lowest first.
        for (int n : latched) s += " " + midiName(n);
        return s;
    }
    return hold ? "Hold is on: click keys to latch them." : "";
}

int oscillatorsOn(const Patch& p) {
    return static_cast<int>(std::count_if(p.osc.begin(), p.osc.end(), [](const Osc& o) { return o.on; }));
}

int sourcesPerVoice(const Patch& p) {
    // Noise oscillators are skipped, and an oscillator that is on with unison 0 or less still
    // counts as one source. For example, a saw at unison 7 plus a noise oscillator gives 7.
    int u = 0;
    for (const Osc& o : p.osc)
        if (o.on && o.wave != "noise") u += std::max(1, o.uni);
    return u;
}

std::string oscillatorsHeading(const Patch& p) {
    return std::to_string(oscillatorsOn(p)) + " of 8 on \u00b7 " + std::to_string(sourcesPerVoice(p)) +
           " sound sources per voice";
}

std::optional<std::string> heavyPatchWarning(const Patch& p) {
    const int u = sourcesPerVoice(p);
    const bool poly = p.voice.mode == "poly";
    const int v = poly ? p.voice.count : 1;
    // Any mode other than "poly" counts as a single voice. So 8 sources with 8 poly voices makes
    // 64 and warns, while the same patch in mono makes 8 and gives no warning.
    if (u * v <= 60) return std::nullopt;
    const std::string voices = poly ? std::to_string(v) + " voices" : "1 voice";
    return "Heavy patch: " + std::to_string(u) + " sources \u00d7 " + voices +
           ". Older laptops, tablets and phones may crackle; lower unison or the voice count if so.";
}

std::string shortWaveName(const Osc& o) {
    static const std::pair<std::string_view, std::string_view> NAMES[] = {
        {"sine", "Sine"}, {"triangle", "Tri"}, {"square", "Sq"},  {"sawtooth", "Saw"}, {"noise", "Noise"},
        {"va", "VA"},     {"wt", "WT"},        {"fm", "FM"},      {"fm4", "FM4"},      {"smp", "Smp"},
        {"phys", "Phys"}, {"add", "Add"},      {"fmx", "FMLab"},  {"pd", "PD"},        {"wc", "West"},
        {"chip", "Chip"}};
    // Only the "va" wave appends its vshape. A wave id not in the table falls through and is shown
    // as the raw id.
    for (const auto& [k, n] : NAMES)
        if (o.wave == k) return o.wave == "va" ? std::string(n) + " " + o.vshape : std::string(n);
    return o.wave;
}

int matrixRowsShown(const Patch& p, bool showAll) {
    if (showAll) return NSLOTS;
    int last = -1;
    // This tracks the highest used slot rather than counting used slots, so unused slots below it
    // are still shown. A last used index of 10 shows 12 rows, and index 2 shows the minimum of 8.
    for (int i = 0; i < NSLOTS; ++i)
        if (p.mods[i].src != "none") last = i;
    return std::min(NSLOTS, std::max(8, last + 2));
}

std::vector<BrowserItem> browserItems(const std::vector<std::string>& libraryNames) {
    std::vector<BrowserItem> out;
    // Factory patches come first, in PRESETS order and without "Init". Library names follow under
    // "Mine" with mine set.
    for (const auto& p : PRESETS().all())
        if (p.name != "Init") out.push_back({p.name, presetCategory(p.name), false});
    for (const auto& n : libraryNames) out.push_back({n, "Mine", true});
    return out;
}

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
} // namespace

std::vector<BrowserGroup> browse(const std::vector<BrowserItem>& items, const BrowserFilter& f,
                                 const std::set<std::string>& favourites) {
    // The search is trimmed and lowered once here. Each item is matched case-insensitively as a
    // substring of its name or its category.
    const std::string q = lower(trimJs(f.search));
    std::vector<BrowserGroup> groups;
    for (const auto& it : items) {
        // The checks run in order: category (unless "All"), favourites, then search. An empty
        // search lets every item through.
        if (f.category != "All" && f.category != it.category) continue;
        if (f.favsOnly && !favourites.contains(it.name)) continue;
        if (!q.empty() && lower(it.name).find(q) == std::string::npos &&
            lower(it.category).find(q) == std::string::npos)
            continue;
        // Groups are found by linear search and appear in order of first use. Items inside a group
        // keep their input order.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const BrowserGroup& x) { return x.category == it.category; });
        if (g == groups.end()) {
            groups.push_back({it.category, {}});
            g = groups.end() - 1;
        }
        // The groups hold pointers into `items`, so they are valid only while that vector lives
        // and is not resized.
        g->items.push_back(&it);
    }
    return groups;
}

std::string shownText(size_t n) { return std::to_string(n) + " shown"; }

std::string emptyBrowserText(bool favsOnly) {
    return favsOnly ? "No favourites here yet. Tap \u2606 next to a patch." : "No patches match.";
}

} // namespace sv
