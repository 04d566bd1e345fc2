// Palette, next-chord ranking, adding, generated progressions and key changes of the loop.
#include "core/compose/helper/hp_chords.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

// True when s begins with p; compare on a shorter s does not report equality, so the result is
// false then.
bool startsWith(const std::string& s, std::string_view p) {
    return s.compare(0, p.size(), p) == 0;
}

// Pitch class of the key's root; a root that pcOf cannot read falls back to 9, so numerals and
// scores still have a key to measure from.
int keyPc(const HpState& s) {
    return pcOf(s.root).value_or(9);
}

bool isSecondary(const Chord& c) {
    return c.tag == TAG_SECONDARY;
}

// The stored target is wrapped with mod 12; a missing or non-integer entry gives none.
std::optional<int> targetOf(const Chord& c) {
    auto it = c.extra.find("target");
    if (it == c.extra.end() || !it->is_number_integer()) return std::nullopt;
    return mod(static_cast<int>(it->get<int64_t>()), 12);
}

std::string targetNameOf(const Chord& c) {
    auto it = c.extra.find("targetName");
    return it != c.extra.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A numeral with its seventh marks taken off, for "V7/" + target.
std::string stripSeventh(std::string n) {
    // Suffixes are tried in this order, and only the first one found is erased, once. "(maj7)"
    // comes before "maj7" so the brackets go too, and the bare "7" comes last so a "maj7" is not
    // cut to "maj". So "ii7" becomes "ii".
    for (std::string_view suf : {"(maj7)", "maj7", "\u00f87", "\u00b07", "7"})
        if (size_t at = n.find(suf); at != std::string::npos) {
            n.erase(at, suf.size());
            break;
        }
    return n;
}

// The quality part of a shown chord name: "F♯m7" -> "m7".
std::string qualityOf(const std::string& name) {
    // Skips the first byte (the letter), then loops until no accidental matches, so a run of two
    // flats is skipped whole. An empty name returns empty because i stays 0.
    size_t i = name.empty() ? 0 : 1;
    for (bool more = true; more;) {
        more = false;
        for (std::string_view acc : {"\u266d", "\u266f", "\U0001D12A", "\U0001D12B"})
            if (name.compare(i, acc.size(), acc) == 0) {
                i += acc.size();
                more = true;
            }
    }
    return name.substr(i);
}

// The symbol whose shown form is `quality`, or the major triad.
std::string symbolOfQuality(const std::string& quality) {
    // Scans CHORDS in table order; the first symbol whose psym form equals quality wins.
    for (const ChordEntry& e : CHORDS)
        if (psym(e.sym) == quality) return std::string(e.sym);
    return "";
}

// The key's pitch class plus each parent-formula step, wrapped by mod; hpRelabel tests chord tones
// against this list.
std::vector<int> parentPcs(const HpState& s) {
    std::vector<int> out;
    const int k = keyPc(s);
    for (const FormulaStep& st : parseFormula(hpParentFormula(s)))
        out.push_back(mod(k + st.semis, 12));
    return out;
}

// Rebuilds the numeral from the stored target pitch class and the quality read back from
// targetName; a chord without a target keeps its old numeral.
void secondaryLabel(const HpState& s, Chord& c) {
    const auto t = targetOf(c);
    if (!t) return;
    const std::string tsym = symbolOfQuality(qualityOf(targetNameOf(c)));
    c.roman = "V7/" + stripSeventh(hpNumeral(s, *t, tsym));
}

// Moves every chord by the difference of the roots into the spelling of the new key.
void transpose(HpState& s, int oldPc, const std::string& root, const std::string& scale) {
    // Root and scale are set first so that keyPc(s) below already gives the new key.
    s.root = root;
    s.scale = scale;
    // An old key class of 0 and a new one of 2 give diff 2, so a chord root of 7 moves to 9. Going
    // back from 2 to 0, mod(-2, 12) is 10, and 7 goes to 5.
    const int diff = mod(keyPc(s) - oldPc, 12);
    const std::vector<std::string> names = spell(s.root, hpParentFormula(s));
    for (Chord& c : s.prog) {
        const std::string name = nameInContext(mod(c.rootPc + diff, 12), names);
        // A copy of the extra fields, so only target and targetName are rewritten and any other
        // entries travel with the chord.
        Json extra = c.extra;
        if (isSecondary(c))
            if (auto t = targetOf(c)) {
                // The target moves by the same diff and is respelled in the new key, keeping its
                // old quality text.
                const int nt = mod(*t + diff, 12);
                extra["target"] = nt;
                extra["targetName"] = pn(nameInContext(nt, names)) + qualityOf(targetNameOf(c));
            }
        // When mkChord gives nothing, the chord keeps its old values. deg is copied over because
        // hpRelabel recomputes it only for chords that are not secondary dominants.
        if (auto moved = mkChord(name, c.sym, c.roman, c.tag, extra)) {
            moved->deg = c.deg;
            c = std::move(*moved);
        }
    }
    hpRelabel(s);
}

} // namespace

std::vector<Chord> hpCandidates(const HpState& s) {
    std::vector<Chord> out;
    // Keeps the first chord of each root and symbol pair. So a diatonic chord wins over a borrowed
    // one with the same spelling, and a borrowed one wins over a secondary dominant.
    const auto push = [&](Chord c) {
        for (const Chord& o : out)
            if (o.rootPc == c.rootPc && o.sym == c.sym) return;
        out.push_back(std::move(c));
    };
    const std::vector<Chord> dia = diatonic(s.root, hpParentFormula(s), s.sev);
    for (const Chord& c : dia)
        push(c);
    const bool minor = hpIsMinor(s);
    static const char* const MAJOR_BORROW[2][4] = {{"iv", "bVI", "bVII", "bIII"},
                                                   {"iv7", "bVImaj7", "bVII7", "bIIImaj7"}};
    static const char* const MINOR_BORROW[2][3] = {{"IV", "V", "bII"}, {"IV7", "V7", "bIImaj7"}};
    // romanChord gets the natural minor formula in a minor key and the major formula otherwise; a
    // numeral it cannot build is skipped.
    const std::string formula = minor ? "1 2 b3 4 5 b6 b7" : "1 2 3 4 5 6 7";
    if (minor) {
        for (const char* n : MINOR_BORROW[s.sev ? 1 : 0])
            if (auto c = romanChord(n, s.root, formula, TAG_BORROWED)) push(*c);
    } else {
        for (const char* n : MAJOR_BORROW[s.sev ? 1 : 0])
            if (auto c = romanChord(n, s.root, formula, TAG_BORROWED)) push(*c);
    }
    // The targets index dia by degree, so secondary dominants are built only when the parent scale
    // gave all seven chords. Minor keys target degrees 4, 6 and 3; major keys target 2 to 6.
    if (dia.size() == 7) {
        const std::vector<int> targets = minor ? std::vector<int>{4, 6, 3} : std::vector<int>{2, 3, 4, 5, 6};
        for (int deg : targets) {
            const Chord& t = dia[size_t(deg - 1)];
            if (t.sym == "dim" || t.sym == "dim7" || t.sym == "m7b5") continue;
            // The dominant's root is the fifth above the target's root, spelled from the target.
            // It becomes a "7" chord that carries the target in its extra fields.
            const auto fifth = spell(t.root, "1 5");
            if (fifth.size() != 2) continue;
            Json extra = {{"target", t.rootPc}, {"targetName", chordName(t)}};
            if (auto c = mkChord(fifth[1], "7", "V7/" + stripSeventh(t.roman), TAG_SECONDARY, extra))
                push(*c);
        }
    }
    return out;
}

// An opening chord scores by its root's distance above the key. A later chord scores by its root
// motion from prev plus at most one cadence bonus. Borrowed and secondary candidates are then
// scaled down.
NextScore scoreNext(const HpState& s, const std::optional<Chord>& prev, const Chord& cand) {
    const int k = keyPc(s);
    const int r = mod(cand.rootPc - k, 12);
    NextScore out;
    if (!prev) {
        switch (r) {
        case 0:
            out = {1, "Start on the tonic to establish the key"};
            break;
        case 9:
            out = {0.75, "Start on vi: the relative minor, a moodier opening"};
            break;
        case 5:
            out = {0.65, "Start on IV for an open, unresolved feel"};
            break;
        case 8:
            out = {0.6, "Start on \u266dVI for a cinematic minor opening"};
            break;
        case 3:
            out = {0.55, "Start on \u266dIII, the relative major"};
            break;
        default:
            out = {0.3, "An unusual opening chord"};
        }
    } else {
        // An identical chord scores 0 and returns before the scaling, so hpSuggestions and
        // hpSurprise drop it.
        if (prev->rootPc == cand.rootPc && prev->sym == cand.sym) return {0, "Same chord"};
        static const NextScore MOTION[12] = {
            {0.3, "Same root, new quality: a colour change"},
            {0.22, "Chromatic step up"},
            {0.62, "Root rises a step"},
            {0.42, "Root rises a minor third"},
            {0.38, "Root rises a major third"},
            {1, "Root falls a fifth, the strongest pull in tonal harmony"},
            {0.12, "Tritone root move; unstable, use with care"},
            {0.5, "Root rises a fifth"},
            {0.55, "Root falls a major third"},
            {0.6, "Root falls a third; two notes stay put"},
            {0.45, "Root falls a step"},
            {0.28, "Chromatic step down"},
        };
        // Indexed by the interval from prev's root up to cand's root. Prev on 7 and cand on 0 give
        // mod(-7, 12) = 5, the falling-fifth entry scoring 1.
        out = MOTION[mod(cand.rootPc - prev->rootPc, 12)];
        const int p = mod(prev->rootPc - k, 12);
        const std::string& ps = prev->sym;
        // prev acts as a dominant when its root lies 7 semitones above the key with a symbol not
        // starting with "m", or 11 above with a diminished or m7b5 symbol.
        const bool dominant = (p == 7 && !startsWith(ps, "m")) || (p == 11 && startsWith(ps, "dim")) ||
                              (p == 11 && ps == "m7b5");
        // Adds to the motion score and replaces its reason. The else-if chain applies only the
        // first matching bonus: a dominant on 7 followed by the tonic scores 1 + 0.65 = 1.65.
        const auto bonus = [&](double add, const char* why) {
            out.score += add;
            out.reason = why;
        };
        const auto tgt = targetOf(*prev);
        if (isSecondary(*prev) && tgt && cand.rootPc == *tgt)
            bonus(0.75, "Secondary dominant resolves to its target");
        else if (dominant && r == 0)
            bonus(0.65, "Dominant resolves to tonic (authentic cadence)");
        else if (dominant && (r == 9 || r == 8) && cand.tag == "Diatonic")
            bonus(0.32, "Deceptive cadence: dominant swerves to the submediant");
        else if (p == 5 && r == 0)
            bonus(0.3, "Plagal motion, the \u201camen\u201d resolution");
        else if (p == 2 && r == 7)
            bonus(0.38, "Pre-dominant to dominant (ii\u2013V)");
        else if (p == 5 && r == 7)
            bonus(0.3, "Subdominant to dominant");
        else if (p == 8 && r == 10)
            bonus(0.3, "\u266dVI to \u266dVII: stepwise rise that sets up the tonic");
        else if (p == 10 && r == 0)
            bonus(0.32, "\u266dVII to I: the rock / backdoor resolution");
    }
    // Borrowed candidates keep 72% of their score and secondary ones 68%. A secondary candidate's
    // reason is replaced with its target unless prev is itself secondary.
    if (cand.tag == TAG_BORROWED) {
        out.score *= 0.72;
        out.reason += std::string(" \u00b7 borrowed from the parallel ") +
                      (hpIsMinor(s) ? "major or harmonic minor" : "minor");
    } else if (isSecondary(cand)) {
        out.score *= 0.68;
        if (!(prev && isSecondary(*prev)))
            out.reason = "Tonicizes " + targetNameOf(cand) + ": a strong pull into it next";
    }
    return out;
}

std::optional<Chord> hpReference(const HpState& s, std::optional<size_t> selected) {
    if (selected && *selected < s.prog.size()) return s.prog[*selected];
    if (!s.prog.empty()) return s.prog.back();
    return std::nullopt;
}

std::vector<Suggestion> hpSuggestions(const HpState& s, const std::optional<Chord>& ref) {
    std::vector<Suggestion> out;
    for (const Chord& c : hpCandidates(s)) {
        NextScore n = scoreNext(s, ref, c);
        // Only scores above 0 are kept, which leaves out a repeat of the reference chord.
        if (n.score > 0) out.push_back({c, n.score, 0, n.reason});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Suggestion& a, const Suggestion& b) { return a.score > b.score; });
    if (out.size() > HP_SUGGESTIONS) out.resize(HP_SUGGESTIONS);
    // rel divides by the top score, which is positive because every kept score is, so rel lies in
    // (0, 1]. An empty list skips this loop and never reads front().
    for (Suggestion& x : out)
        x.rel = x.score / out.front().score;
    return out;
}

bool hpAdd(HpState& s, const Chord& c, std::optional<size_t>& selected) {
    if (s.prog.size() >= HP_MAX_CHORDS) return false;
    s.prog.push_back(c);
    selected = s.prog.size() - 1;
    return true;
}

bool hpAddSuggestion(HpState& s, const Chord& c, std::optional<size_t>& selected) {
    if (s.prog.size() >= HP_MAX_CHORDS) return false;
    // Inserts right after a selected chord that is not the last. With four chords and index 1
    // selected, the new chord goes to index 2 and becomes selected; otherwise it is appended.
    if (selected && *selected + 1 < s.prog.size()) {
        s.prog.insert(s.prog.begin() + std::ptrdiff_t(*selected + 1), c);
        selected = *selected + 1;
        return true;
    }
    return hpAdd(s, c, selected);
}

void hpRemove(HpState& s, size_t i, std::optional<size_t>& selected) {
    if (i >= s.prog.size()) return;
    s.prog.erase(s.prog.begin() + std::ptrdiff_t(i));
    // Only a selection now past the end moves. A selection after i keeps its index and so now
    // names the chord that followed it.
    if (selected && *selected >= s.prog.size())
        selected = s.prog.empty() ? std::nullopt : std::optional<size_t>(s.prog.size() - 1);
}

// Grows from the palette's first chord to at most four chords, each scored against the chord just
// added. A step with nothing to pick ends the progression early.
std::vector<Chord> hpSurprise(const HpState& s, Rng& rng) {
    const std::vector<Chord> cands = hpCandidates(s);
    if (cands.empty()) return {};
    const int k = keyPc(s);
    std::vector<Chord> prog{cands[0]};
    for (int pos = 2; pos <= 4; ++pos) {
        std::vector<Suggestion> list;
        // Index 0 is skipped, so the opening chord is never drawn again.
        for (size_t i = 1; i < cands.size(); ++i) {
            NextScore n = scoreNext(s, prog.back(), cands[i]);
            if (n.score > 0) list.push_back({cands[i], n.score, 0, n.reason});
        }
        // The fourth chord keeps only candidates whose root is 7, 5, 10 or 2 semitones above the
        // key, if any qualify.
        if (pos == 4) {
            std::vector<Suggestion> leaning;
            for (const Suggestion& x : list) {
                const int r = mod(x.chord.rootPc - k, 12);
                if (r == 7 || r == 5 || r == 10 || r == 2) leaning.push_back(x);
            }
            if (!leaning.empty()) list = std::move(leaning);
        }
        if (list.empty()) break;
        std::stable_sort(list.begin(), list.end(),
                         [](const Suggestion& a, const Suggestion& b) { return a.score > b.score; });
        if (list.size() > 5) list.resize(5);
        // Weights are squared scores. Scores of 1.65 and 0.5 give 2.72 and 0.25, so the first is
        // drawn about 92% of the time; front() stays the fallback if draw never drops below 0.
        double total = 0;
        for (const Suggestion& x : list)
            total += x.score * x.score;
        double draw = rng.next() * total;
        const Chord* pick = &list.front().chord;
        for (const Suggestion& x : list) {
            draw -= x.score * x.score;
            if (draw < 0) {
                pick = &x.chord;
                break;
            }
        }
        prog.push_back(*pick);
    }
    // rotate moves the opening chord to the end when rng.next() is below 0.35.
    if (rng.next() < 0.35) std::rotate(prog.begin(), prog.begin() + 1, prog.end());
    return prog;
}

std::string hpNumeral(const HpState& s, int rootPc, const std::string& sym) {
    static const char* const BASE[12] = {"I",        "\u266dII", "II",       "\u266dIII", "III",       "IV",
                                         "\u266fIV", "V",        "\u266dVI", "VI",        "\u266dVII", "VII"};
    std::string n = BASE[mod(rootPc - keyPc(s), 12)];
    if (!isUpperSymbol(sym))
        for (char& ch : n)
            if (ch == 'I' || ch == 'V') ch = static_cast<char>(ch - 'A' + 'a');
    bool inTable = false;
    // Every RSUF entry whose key equals sym appends its suffix; psym(sym) is used only when none
    // matched.
    for (const auto& [from, to] : RSUF)
        if (from == sym) {
            n += std::string(to);
            inTable = true;
        }
    if (!inTable) n += psym(sym);
    return n;
}

void hpRelabel(HpState& s) {
    // Maps a semitone distance above the key to a scale step 0–6: distances 3 and 4 both give step
    // 2, and 6 gives step 3.
    static const int DEGREE[12] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
    const std::vector<int> pcs = parentPcs(s);
    const int k = keyPc(s);
    for (Chord& c : s.prog) {
        // Secondary dominants keep their tag and deg and only have their numeral rebuilt.
        if (isSecondary(c)) {
            secondaryLabel(s, c);
            continue;
        }
        c.roman = hpNumeral(s, c.rootPc, c.sym);
        c.deg = DEGREE[mod(c.rootPc - k, 12)];
        // A chord counts as diatonic when every tone lies in the parent scale; a chord with no
        // semis counts as inside.
        const bool inside = std::all_of(c.semis.begin(), c.semis.end(), [&](int st) {
            return std::find(pcs.begin(), pcs.end(), mod(c.rootPc + st, 12)) != pcs.end();
        });
        c.tag = inside ? "Diatonic" : TAG_BORROWED;
    }
}

void hpSetRoot(HpState& s, const std::string& root) {
    // An unreadable root leaves the state untouched. keyPc(s) is read as an argument before
    // transpose changes the root.
    if (!pcOf(root)) return;
    transpose(s, keyPc(s), root, s.scale);
}

void hpSetScale(HpState& s, const std::string& scale) {
    // An unknown scale is ignored; chord roots never move here.
    if (!findScale(scale)) return;
    s.scale = scale;
    hpRelabel(s);
}

void hpUseKey(HpState& s, const std::string& root, const std::string& scale) {
    if (!pcOf(root) || !findScale(scale)) return;
    transpose(s, keyPc(s), root, scale);
}

std::string hpChordLabel(const Chord& c) {
    std::string out = c.roman;
    if (c.tag == TAG_BORROWED) out += " \u00b7 borrowed";
    if (isSecondary(c)) out += " \u00b7 sec. dom.";
    return out;
}

} // namespace sv
