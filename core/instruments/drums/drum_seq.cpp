// The drum step sequencer's records, normaliser and pure operations.
#include "core/instruments/drums/drum_seq.hpp"

#include "core/instruments/drums/drum_grooves.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sv {

// Menu entries as code and label. dsqKnownCond accepts only these codes, and the empty code means
// always.
const std::vector<DsqCond> DSQ_CONDS = {
    {"", "always"},
    {"1:2", "1st of 2"},
    {"2:2", "2nd of 2"},
    {"1:3", "1st of 3"},
    {"2:3", "2nd of 3"},
    {"3:3", "3rd of 3"},
    {"1:4", "1st of 4"},
    {"2:4", "2nd of 4"},
    {"3:4", "3rd of 4"},
    {"4:4", "4th of 4"},
    {"first", "first cycle only"},
    {"!first", "not first cycle"},
    {"fill", "only during Fill"},
    {"!fill", "not during Fill"},
};

bool dsqKnownCond(const std::string& code) {
    return std::any_of(DSQ_CONDS.begin(), DSQ_CONDS.end(), [&](const DsqCond& c) { return code == c.code; });
}

std::string dsqLetter(int pat) {
    // Out-of-range numbers are clamped first, so -1 gives "A" and 9 gives "D".
    return std::string(1, static_cast<char>('A' + std::clamp(pat, 0, DSQ_PATTERNS - 1)));
}

bool DsqPattern::empty() const {
    for (const auto& [k, row] : rows)
        for (const auto& s : row)
            if (s) return false;
    return true;
}

// Answers null for an unknown key, an index outside the row, or an empty slot.
const DsqStep* DsqPattern::step(const std::string& key, int i) const {
    auto it = rows.find(key);
    if (it == rows.end() || i < 0 || static_cast<size_t>(i) >= it->second.size()) return nullptr;
    const auto& s = it->second[static_cast<size_t>(i)];
    return s ? &*s : nullptr;
}

bool DsqState::empty() const {
    return std::all_of(pats.begin(), pats.end(), [](const DsqPattern& p) { return p.empty(); });
}

namespace {

// "a:b" split into its numbers; false when the code has another form.
bool parseRatio(const std::string& code, int& a, int& b) {
    const auto colon = code.find(':');
    // Only the first colon splits the code. A code with no colon, a leading colon or nothing after
    // it is rejected.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= code.size()) return false;
    const std::string sa = code.substr(0, colon), sb = code.substr(colon + 1);
    auto digits = [](const std::string& s) {
        // Each side may have at most four digits, which keeps std::stoi far from overflow. "1:2:3"
        // fails because its right side holds a colon.
        return s.size() <= 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(sa) || !digits(sb)) return false;
    a = std::stoi(sa);
    b = std::stoi(sb);
    return true;
}

// Erases the row when every slot is empty and answers whether it did. The edit functions call it
// to keep the no-empty-row rule.
bool removeIfEmpty(DsqPattern& p, const std::string& key) {
    auto it = p.rows.find(key);
    if (it == p.rows.end()) return false;
    if (std::none_of(it->second.begin(), it->second.end(), [](const auto& s) { return s.has_value(); })) {
        p.rows.erase(it);
        return true;
    }
    return false;
}

int ratchetOf(const DsqStep& s) {
    return std::clamp(s.r, 1, 8);
}

} // namespace

bool dsqCondOK(const std::string& code, int cycle, bool fill) {
    if (code.empty()) return true;
    if (code == "first") return cycle == 0;
    if (code == "!first") return cycle > 0;
    if (code == "fill") return fill;
    if (code == "!fill") return !fill;
    int a = 0, b = 0;
    // "2:3" in cycle 4 gives mod(4, 3) = 1 = 2 - 1, so the step sounds. A zero period never
    // sounds. Any other code falls through and always sounds.
    if (parseRatio(code, a, b)) return b > 0 && mod(cycle, b) == a - 1;
    return true;
}

Json dsqStepJson(const DsqStep& s) {
    Json j = {{"v", s.v}, {"p", s.p}, {"c", s.c}, {"r", s.r}, {"n", s.n}};
    Json pl = Json::object();
    for (const auto& [k, x] : s.pl)
        pl[k] = x;
    j["pl"] = std::move(pl);
    return j;
}

std::optional<DsqStep> normalizeDsqStep(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    DsqStep s;
    // A missing velocity takes 0.9, and every value is clamped to 0.05..1.
    s.v = clamp(jsonNum(j, "v", 0.9), 0.05, 1);
    s.p = clamp(jsonNum(j, "p", 1), 0, 1);
    // A non-string or unlisted condition leaves the code empty, which means always.
    if (auto c = j.find("c"); c != j.end() && c->is_string() && dsqKnownCond(c->get<std::string>()))
        s.c = c->get<std::string>();
    const double r = jsonNum(j, "r", 1);
    // A ratchet of 0 or less becomes 1, 2.5 becomes 3, and 12 becomes 8.
    s.r = static_cast<int>(clamp(roundHalfUp(r <= 0 ? 1 : r), 1, 8));
    s.n = static_cast<int>(clamp(roundHalfUp(jsonNum(j, "n", 0)), -11, 11));
    if (auto pl = j.find("pl"); pl != j.end() && pl->is_object())
        for (auto it = pl->begin(); it != pl->end(); ++it)
            if (it.value().is_number() && std::isfinite(it.value().get<double>()))
                s.pl[it.key()] = it.value().get<double>();
    return s;
}

Json dsqPatternJson(const DsqPattern& p) {
    Json rows = Json::object();
    for (const auto& [key, row] : p.rows) {
        Json a = Json::array();
        for (const auto& s : row)
            a.push_back(s ? dsqStepJson(*s) : Json(nullptr));
        rows[key] = std::move(a);
    }
    return {{"len", p.len}, {"rows", std::move(rows)}};
}

DsqPattern normalizeDsqPattern(const Json& j) {
    DsqPattern p;
    if (!j.is_object()) return p;
    const double len = jsonNum(j, "len", 16);
    // A length off the list takes the next one up (64 at most).
    p.len = 64;
    // A length off the list takes the next listed length up: 20 becomes 24 and 5 becomes 8.
    // Anything over 64 keeps the 64 set above.
    for (int l : DSQ_LENS)
        if (l >= len) {
            p.len = l;
            break;
        }
    if (auto rows = j.find("rows"); rows != j.end() && rows->is_object())
        for (auto it = rows->begin(); it != rows->end(); ++it) {
            // Rows of unknown voices and non-array rows are skipped.
            if (dsVoiceIndex(it.key()) < 0 || !it.value().is_array()) continue;
            DsqRow row(static_cast<size_t>(p.len));
            bool any = false;
            // Entries past the pattern length are dropped, and a shorter array leaves the trailing
            // slots empty.
            for (size_t i = 0; i < it.value().size() && i < row.size(); ++i)
                if ((row[i] = normalizeDsqStep(it.value()[i]))) any = true;
            // A row whose entries all fail normalizeDsqStep is not stored, so no empty row is
            // kept.
            if (any) p.rows[it.key()] = std::move(row);
        }
    return p;
}

Json dsqJson(const DsqState& s) {
    Json pats = Json::array();
    for (const auto& p : s.pats)
        pats.push_back(dsqPatternJson(p));
    return {
        {"pat", s.pat}, {"pats", std::move(pats)}, {"swing", s.swing}, {"page", s.page}, {"show", s.show}};
}

DsqState normalizeDsq(const Json& j) {
    DsqState s;
    if (!j.is_object()) return s;
    // The pattern index is rounded and clamped to 0..3 before current() is used below.
    s.pat = static_cast<int>(clamp(roundHalfUp(jsonNum(j, "pat", 0)), 0, DSQ_PATTERNS - 1));
    // Patterns past the fourth are ignored. Missing ones stay default: 16 empty steps.
    if (auto pats = j.find("pats"); pats != j.end() && pats->is_array())
        for (size_t i = 0; i < pats->size() && i < s.pats.size(); ++i)
            s.pats[i] = normalizeDsqPattern((*pats)[i]);
    s.swing = clamp(jsonNum(j, "swing", 0), 0, 0.5);
    s.page = static_cast<int>(std::max(0.0, std::floor(jsonNum(j, "page", 0))));
    // The page must fall inside the current pattern. With 32 steps, pages 0 and 1 are valid and
    // page 2 resets to 0. This relies on pat already being set.
    if (s.page * 16 >= s.current().len) s.page = 0;
    // Only "all" is taken. Any other value keeps "used".
    if (auto show = j.find("show"); show != j.end() && *show == "all") s.show = "all";
    return s;
}

// The library form keeps only the patterns and swing, not the view state (pat, page, show).
Json dsqLibJson(const DsqState& s) {
    Json pats = Json::array();
    for (const auto& p : s.pats)
        pats.push_back(dsqPatternJson(p));
    return {{"pats", std::move(pats)}, {"swing", s.swing}};
}

DsqStep& dsqEnsure(DsqPattern& p, const std::string& key, int i) {
    // operator[] creates the row when missing, and the resize makes it exactly the pattern length.
    DsqRow& row = p.rows[key];
    row.resize(static_cast<size_t>(p.len));
    // The index is clamped, so an out-of-range i edits the first or last step instead.
    auto& s = row[static_cast<size_t>(std::clamp(i, 0, p.len - 1))];
    if (!s) s = DsqStep{};
    return *s;
}

void dsqRemove(DsqPattern& p, const std::string& key, int i) {
    auto it = p.rows.find(key);
    if (it == p.rows.end()) return;
    // An out-of-range index clears nothing, but the row is still removed if already empty.
    if (i >= 0 && static_cast<size_t>(i) < it->second.size()) it->second[static_cast<size_t>(i)].reset();
    removeIfEmpty(p, key);
}

bool dsqToggle(DsqPattern& p, const std::string& key, int i) {
    // Rejects an out-of-range step or an unknown voice before any row is touched.
    if (i < 0 || i >= p.len || dsVoiceIndex(key) < 0) return false;
    if (p.step(key, i)) {
        dsqRemove(p, key, i);
        return false;
    }
    dsqEnsure(p, key, i);
    return true;
}

void dsqSetLength(DsqPattern& p, int len) {
    // A length that is not in DSQ_LENS is ignored.
    if (std::find(DSQ_LENS.begin(), DSQ_LENS.end(), len) == DSQ_LENS.end()) return;
    p.len = len;
    std::vector<std::string> keys;
    // Keys are collected first because erasing rows inside this loop would invalidate the map
    // iterator.
    for (auto& [key, row] : p.rows) {
        row.resize(static_cast<size_t>(len));
        keys.push_back(key);
    }
    for (const auto& k : keys)
        removeIfEmpty(p, k);
}

std::vector<DsqHit> dsqStepHits(const DsqPattern& p, int index, int cycle, bool fill, Rng& rng) {
    std::vector<DsqHit> hits;
    for (const auto& [key, row] : p.rows) {
        if (dsVoiceIndex(key) < 0 || index < 0 || static_cast<size_t>(index) >= row.size()) continue;
        const auto& s = row[static_cast<size_t>(index)];
        if (!s || !dsqCondOK(s->c, cycle, fill)) continue;
        // The rng is drawn only for steps with a chance below 1, in the map's key order. A draw of
        // next() under p plays the hit.
        if (s->p < 1 && !(rng.next() < s->p)) continue;
        const int r = s->r <= 0 ? 1 : ratchetOf(*s);
        const double t0 = s->n / 24.0;
        for (int k = 0; k < r; ++k)
            hits.push_back({key, t0 + static_cast<double>(k) / r, s->v * std::pow(0.82, k), &s->pl});
    }
    return hits;
}

int dsqGmNote(const std::string& key) {
    static const std::map<std::string, int> GM = {
        {"crash", 49},   {"ride", 51},  {"ohat", 46},  {"hat", 42},  {"shaker", 82},
        {"cowbell", 56}, {"perc", 63},  {"tom", 45},   {"rim", 37},  {"snap", 40},
        {"clap", 39},    {"snare", 38}, {"kickx", 35}, {"kick", 36},
    };
    auto it = GM.find(key);
    // Any key not in the table answers 63.
    return it == GM.end() ? 63 : it->second;
}

Clip clipFromDsq(const DsqPattern& p, int pat, double bpm, double swing) {
    Clip c;
    c.name = "Pattern " + dsqLetter(pat);
    c.bpm = bpm;
    c.spb = 4;
    if (p.len != 12 && p.len != 24 && p.len != 48) {
        c.beats = 4;
        // An 8-step pattern still gets one full 4/4 bar, and 32 steps give two bars.
        c.bars = std::max(1, static_cast<int>(std::ceil(p.len / 16.0)));
    } else {
        // Bars of three beats, so the clip is exactly as long as the pattern.
        c.beats = 3;
        c.bars = p.len / 12;
    }
    // The clip stores half the sequencer swing. dsqCopyGroove doubles it back.
    c.swing = 0.5 * swing;
    for (const auto& [key, row] : p.rows)
        for (int i = 0; i < p.len && static_cast<size_t>(i) < row.size(); ++i) {
            const auto& s = row[static_cast<size_t>(i)];
            if (!s) continue;
            const int r = ratchetOf(*s);
            for (int k = 0; k < r; ++k)
                c.drums.push_back({roundDecimals((i + s->n / 24.0) * 0.25 + k * 0.25 / r, 5), key,
                                   clamp(s->v * std::pow(0.82, k), 0.05, 1)});
        }
    // The stable sort keeps key order among hits at the same time.
    std::stable_sort(c.drums.begin(), c.drums.end(),
                     [](const ClipHit& a, const ClipHit& b) { return a.t < b.t; });
    return c;
}

int dsqFillFromClip(DsqPattern& p, const Clip& c) {
    // The clip's length in sixteenths: 2 bars of 3 beats give 24, which then takes the smallest
    // listed length at least that long.
    const int steps = std::max(1, c.bars) * std::max(1, c.beats) * 4;
    p.len = 64;
    for (int l : DSQ_LENS)
        if (l >= steps) {
            p.len = l;
            break;
        }
    p.rows.clear();
    struct Merge {
        int count = 0;
        double v = 0;
    };
    std::map<std::string, std::map<int, Merge>> hits;
    for (const auto& h : c.drums) {
        if (dsVoiceIndex(h.k) < 0 || !std::isfinite(h.t)) continue;
        // The 1e-6 lets a time just under a sixteenth boundary, from float error, land on that
        // step.
        const double at = std::floor(4 * h.t + 1e-6);
        // Hits before the start or past the new length are dropped.
        if (at < 0 || at > p.len - 1) continue;
        Merge& m = hits[h.k][static_cast<int>(at)];
        ++m.count;
        // Hits on the same step merge: their count becomes the ratchet and the loudest velocity is
        // kept. A non-finite velocity counts as 0.8.
        m.v = std::max(m.v, std::isfinite(h.v) ? h.v : 0.8);
    }
    for (const auto& [key, steps] : hits) {
        DsqRow row(static_cast<size_t>(p.len));
        for (const auto& [i, m] : steps) {
            DsqStep s;
            s.r = std::clamp(m.count, 1, 8);
            s.v = clamp(m.v, 0.05, 1);
            row[static_cast<size_t>(i)] = s;
        }
        p.rows[key] = std::move(row);
    }
    return p.len;
}

Clip dsGrooveClip(const DrumGroove& g, double bpm) {
    Clip c;
    c.name = g.name;
    // A groove without a positive tempo takes the caller's bpm.
    c.bpm = g.bpm > 0 ? g.bpm : bpm;
    c.beats = std::max(1, g.beats);
    // Integer division gives the steps per beat, at least 1.
    c.spb = std::max(1, g.res / c.beats);
    c.bars = std::max(1, g.bars);
    c.swing = g.swing;
    // With res 16 and 4 beats, step 6 with offset 0.1 lands at 1.525 beats.
    const double perBeat = static_cast<double>(g.res) / c.beats;
    for (int i = 0; i < g.steps(); ++i)
        for (const auto& h : dsGrooveStep(g, i))
            c.drums.push_back({roundDecimals((i + h.offset) / perBeat, 5), h.key, h.velocity});
    std::stable_sort(c.drums.begin(), c.drums.end(),
                     [](const ClipHit& a, const ClipHit& b) { return a.t < b.t; });
    return c;
}

std::string dsqCopyGroove(DsqState& s, const Clip& c) {
    const int len = dsqFillFromClip(s.current(), c);
    // A clip without swing leaves the state's swing as it was.
    if (c.swing > 0) s.swing = clamp(2 * c.swing, 0, 0.5);
    // Page 0 always exists, whatever the new length.
    s.page = 0;
    return "Copied the test groove into the current pattern: " + std::to_string(len) + " steps.";
}

int dsqCycleCount(const DsqPattern& p) {
    // Cycle count is the lcm of every condition's period, capped at 1000 while it grows so the lcm
    // cannot overflow.
    long long c = 1;
    for (const auto& [key, row] : p.rows)
        for (const auto& s : row) {
            if (!s || s->c.empty()) continue;
            int period = 1, a = 0, b = 0;
            // The first-cycle conditions need two cycles to show both outcomes.
            if (s->c == "first" || s->c == "!first")
                period = 2;
            else if (parseRatio(s->c, a, b) && b > 0)
                period = b;
            c = std::min<long long>(std::lcm(c, static_cast<long long>(period)), 1000);
        }
    // Conditions 1:3 and 2:4 give 12 cycles. 1:5 and 1:7 give 35, held to 12.
    return static_cast<int>(std::clamp<long long>(c, 1, 12));
}

DsqStudioTake dsqStudioTake(const DsqPattern& p) {
    DsqStudioTake take;
    take.cycles = dsqCycleCount(p);
    for (int c = 0; c < take.cycles; ++c)
        for (const auto& [key, row] : p.rows)
            for (int i = 0; i < p.len && static_cast<size_t>(i) < row.size(); ++i) {
                const auto& s = row[static_cast<size_t>(i)];
                if (!s || !dsqCondOK(s->c, c, false)) continue;
                const int r = ratchetOf(*s);
                // The beat time counts earlier cycles as whole pattern lengths.
                const double base = (c * p.len + i + s->n / 24.0) * 0.25;
                for (int k = 0; k < r; ++k) {
                    DsqStudioNote n;
                    // A negative nudge on the very first step is held at time 0.
                    n.t = roundDecimals(std::max(0.0, base + k * 0.25 / r), 4);
                    // Each note lasts one ratchet slice of the step, rounded to 4 decimals.
                    n.d = roundDecimals(0.25 / r, 4);
                    n.m = dsqGmNote(key);
                    n.v = roundDecimals(s->v * std::pow(0.82, k), 3);
                    // The chance is set only when below 1. The Fill-off pass has already excluded
                    // "fill" steps.
                    if (s->p < 1) n.prob = s->p;
                    n.pl = s->pl;
                    take.notes.push_back(std::move(n));
                }
            }
    std::stable_sort(take.notes.begin(), take.notes.end(),
                     [](const DsqStudioNote& a, const DsqStudioNote& b) { return a.t < b.t; });
    // Length in beats: 2 cycles of 16 steps give 8.
    take.length = take.cycles * p.len * 0.25;
    return take;
}

std::string dsqStudioMessage(const std::string& letter, const std::string& track, size_t hits, int cycles) {
    std::string m = "Sent pattern " + letter + " to the Studio as \u201c" + track +
                    "\u201d: " + std::to_string(hits) + " hits over " + std::to_string(cycles) + " cycle";
    if (cycles > 1) m += "s (so the conditions play out)";
    return m + ". Chance and parameter locks travel with every hit; Fill steps are left out.";
}

std::string dsqStudioKit(const std::string& workName, bool stored) {
    // An edited copy is recognised by the 9-character " (edited)" suffix.
    const bool edited = workName.size() >= 9 && workName.compare(workName.size() - 9, 9, " (edited)") == 0;
    if (edited || !(dsIsBuiltin(workName) || stored)) return "";
    return workName;
}

void dsqHumanize(DsqPattern& p, Rng& rng) {
    for (auto& [key, row] : p.rows)
        for (auto& s : row) {
            if (!s) continue;
            // Ghost notes stay ghost notes: the floor is the step's own minimum.
            s->v = clamp(s->v + rng.range(-0.1, 0.1), 0.05, 1);
            // Draw order per step is a velocity offset, a coin, then a nudge offset only on heads.
            // The same seed therefore repeats the result.
            if (rng.next() < 0.5)
                s->n = static_cast<int>(clamp(s->n + roundHalfUp(rng.range(-2, 2)), -11, 11));
        }
}

double dsqLockValue(const DrumParamSpec& s, double u) {
    u = clamp(u, 0, 1);
    // A log range of 20..20000 at u = 0.5 gives 20 x the square root of 1000, about 632.46.
    const double x = s.log ? s.min * std::pow(s.max / s.min, u) : s.min + u * (s.max - s.min);
    if (s.step >= 1) return clamp(roundHalfUp(x / s.step) * s.step, s.min, s.max);
    return roundDecimals(x, 4);
}

double dsqLockPos(const DrumParamSpec& s, double value) {
    // A range with no width answers 0.
    if (s.max <= s.min) return 0;
    const double v = clamp(value, s.min, s.max);
    // The log mapping needs a positive minimum, so other log ranges fall back to linear.
    if (s.log && s.min > 0) return clamp(std::log(v / s.min) / std::log(s.max / s.min), 0, 1);
    return clamp((v - s.min) / (s.max - s.min), 0, 1);
}

std::string dsqLockText(const DrumParamSpec& s, double value) {
    std::string t;
    if (std::abs(value) >= 100)
        t = numText(roundHalfUp(value));
    else
        t = fixedText(value, s.step >= 1 ? 0 : 2);
    const std::string unit = s.unit;
    if (!unit.empty() && unit.find("\u00b7") == std::string::npos) t += " " + unit;
    return t;
}

std::vector<std::string> dsqUsedVoices(const DsqPattern& p, bool all) {
    std::vector<std::string> out;
    // The used-voices view applies only once three or more rows are in use. It always includes
    // kick, snare and closed hat, in pad order.
    if (!all && p.rows.size() >= 3) {
        for (const auto& v : DS_VOICES) {
            const std::string k = v.key;
            if (p.rows.count(k) || k == "kick" || k == "snare" || k == "hat") out.push_back(k);
        }
        return out;
    }
    for (const auto& v : DS_VOICES)
        out.push_back(v.key);
    return out;
}

std::string dsqCellText(const DsqStep* s) {
    if (!s) return "";
    // A ratchet wins over a condition in the cell text.
    if (s->r > 1) return "\u00d7" + std::to_string(s->r);
    if (s->c == "first") return "1st";
    return s->c;
}

std::string dsqCellLabel(const std::string& voiceLabel, int i, bool on) {
    // Steps are numbered from 1 for the label.
    return voiceLabel + " step " + std::to_string(i + 1) + (on ? " on" : " off");
}

std::string dsqCellTip(const DsqStep* s) {
    if (!s) return "Click to add \u00b7 Shift-click or right-click: add and edit";
    std::string t = "Velocity " + numText(roundHalfUp(s->v * 100)) + "%";
    if (s->p < 1) t += " \u00b7 " + numText(roundHalfUp(s->p * 100)) + "% chance";
    if (!s->c.empty()) t += " \u00b7 " + s->c;
    if (s->r > 1) t += " \u00b7 ratchet \u00d7" + std::to_string(s->r);
    if (s->n != 0) t += " \u00b7 nudge " + std::to_string(s->n) + "/24";
    if (!s->pl.empty()) {
        std::string keys;
        for (const auto& [k, x] : s->pl)
            keys += (keys.empty() ? "" : ", ") + k;
        t += " \u00b7 locked: " + keys;
    }
    return t + "\nClick: on/off \u00b7 Shift-click or right-click: edit";
}

std::vector<std::string> dsqPages(int len) {
    std::vector<std::string> out;
    if (len <= 16) return out;
    for (int a = 0; a < len; a += 16)
        out.push_back(std::to_string(a + 1) + "\u2013" + std::to_string(std::min(len, a + 16)));
    return out;
}

} // namespace sv
