// The tracker song's defaults, normaliser, writer and texts.
#include "core/compose/tracker/tk_song.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sv {

// Each entry pairs the code written to stored songs with the name the editor shows and its help
// text. The position must match the TkFxId enum, because effects are held as indices into this
// array and tkFxByCode maps stored codes back to those indices on load.
const std::array<TkFxDef, TK_FX_COUNT> TK_FX = {{
    {"ARP", "ARP", "ARP xy \u00b7 arpeggio: cycles root, +x and +y semitones every 2 ticks"},
    {"TPO", "BPM", "BPM xx \u00b7 set the tempo to xx (hex) BPM"},
    {"KIL", "CUT", "CUT xx \u00b7 cut the note after xx ticks"},
    {"DEL", "DLY", "DLY xx \u00b7 delay the note by xx ticks"},
    {"PSL", "GLD", "GLD xx \u00b7 glide from the previous note over xx ticks (no retrigger)"},
    {"GRV", "GRV",
     "GRV xx \u00b7 switch this track to groove xx from this row on (the groove position follows the "
     "pattern row, so tracks stay in step)"},
    {"HOP", "JMP",
     "JMP xy \u00b7 pattern: after this row jump to row y. Table: jump to row y, x times (x = 0: always), "
     "then carry on"},
    {"CHA", "PRB", "PRB xx \u00b7 probability: the row plays with probability xx/FF"},
    {"RET", "RTG", "RTG xy \u00b7 retrigger every y ticks (x: fade per hit)"},
    {"TIC", "SPD", "SPD xx \u00b7 table speed: 01\u2013FB ticks per table row; 00 = one table row per note"},
    {"TBL", "TAB", "TAB xx \u00b7 this note plays table xx instead of the instrument\u2019s own table"},
    {"TBX", "TB2",
     "TB2 xx \u00b7 run table xx alongside the instrument table (FF stops it); its transposes and volumes "
     "add on top"},
    {"TSP", "TRN",
     "TRN xx \u00b7 transpose this track by xx semitones from here on (0C = +12, F4 = \u221212)"},
    {"THO", "TRW",
     "TRW xx \u00b7 start the instrument table at row x for this note (with no note: move the running "
     "table to row x)"},
    {"VIB", "VIB", "VIB xy \u00b7 vibrato: speed x, depth y"},
    {"VOL", "VOL", "VOL xx \u00b7 pattern: default volume from here on. Table: set the note\u2019s volume"},
}};

// Linear search by stored code. An unknown code gives -1, which fxFrom turns into an empty slot.
int tkFxByCode(const std::string& code) {
    for (int i = 0; i < TK_FX_COUNT; ++i)
        if (code == TK_FX[size_t(i)].code) return i;
    return -1;
}

// Same search by display name. For example, "BPM" gives FX_BPM (1), while its stored code "TPO"
// gives -1 here.
int tkFxByShown(const std::string& shown) {
    for (int i = 0; i < TK_FX_COUNT; ++i)
        if (shown == TK_FX[size_t(i)].shown) return i;
    return -1;
}

// Builds the names in table order, with a space only between names, so there is no leading or
// trailing space.
std::string tkFxNames() {
    std::string s;
    for (const auto& f : TK_FX) {
        if (!s.empty()) s += ' ';
        s += f.shown;
    }
    return s;
}

namespace {

// Default-list builders: each sets only the fields its type uses. The rest keep the TkInst
// defaults (volume TK_VOL for MIDI, table -1, tic 1).
TkInst synthInst(const char* name, const char* src, int vol) {
    TkInst i;
    i.name = name;
    i.type = "synth";
    i.src = src;
    i.vol = vol;
    return i;
}
TkInst drumInst(const char* name, int bank, int vol) {
    TkInst i;
    i.name = name;
    i.type = "drum";
    i.bank = bank;
    i.vol = vol;
    return i;
}
TkInst midiInst(const char* name, int ch) {
    TkInst i;
    i.name = name;
    i.type = "midi";
    i.ch = ch;
    return i;
}

// An integer in [lo, hi]; nothing for anything else (fractions are rounded).
std::optional<int> intIn(const Json& j, int lo, int hi) {
    // Strings, null and booleans fail here, so callers fall back to their own default rather than
    // reading 0.
    if (!j.is_number()) return std::nullopt;
    const double d = j.get<double>();
    // NaN and infinities are rejected. A finite number outside the range is clamped, not dropped:
    // 300 in a 0-255 field becomes 255.
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<int>(clamp(roundHalfUp(d), lo, hi));
}
// A missing key, a non-object or an unusable value gives def. An out-of-range number is clamped
// instead.
int intOr(const Json& o, const char* key, int def, int lo, int hi) {
    if (!o.is_object() || !o.contains(key)) return def;
    return intIn(o[key], lo, hi).value_or(def);
}
// Non-string values give the default. Long strings are cut to maxLen bytes (200 unless given;
// instrument names use 64).
std::string strOr(const Json& o, const char* key, const std::string& def, size_t maxLen = 200) {
    if (!o.is_object() || !o.contains(key) || !o[key].is_string()) return def;
    std::string s = o[key].get<std::string>();
    if (s.size() > maxLen) s.resize(maxLen);
    return s;
}
// Map keys that are ids 0-255.
std::optional<int> idKey(const std::string& k) {
    // Only one to three ASCII digits pass, so signs, spaces and hex are refused and stoi never
    // sees anything it cannot parse. "007" reads as 7, and "256" to "999" fail the range check.
    if (k.empty() || k.size() > 3) return std::nullopt;
    for (char c : k)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const int v = std::stoi(k);
    if (v < 0 || v >= TK_IDS) return std::nullopt;
    return v;
}

// Reads up to three [code, value] pairs into the slots by position. A malformed entry or unknown
// code leaves its slot empty, and a missing value is 0, so [["VOL"]] gives VOL 00 in slot 0.
TkFx3 fxFrom(const Json& j) {
    TkFx3 fx{};
    if (!j.is_array()) return fx;
    for (size_t c = 0; c < 3 && c < j.size(); ++c) {
        const Json& e = j[c];
        if (!e.is_array() || e.empty() || !e[0].is_string()) continue;
        const int code = tkFxByCode(e[0].get<std::string>());
        if (code < 0) continue;
        fx[c].code = code;
        fx[c].val = e.size() > 1 ? intIn(e[1], 0, 255).value_or(0) : 0;
    }
    return fx;
}
// Always writes three entries, an empty slot as [null, 0]. This keeps slot positions through a
// round trip, since fxFrom skips the null code.
Json fxTo(const TkFx3& fx) {
    Json a = Json::array();
    for (const auto& f : fx)
        a.push_back(f.code < 0 ? Json::array({nullptr, 0})
                               : Json::array({TK_FX[size_t(f.code)].code, f.val}));
    return a;
}
// Empty markers are written as JSON null. tkFix reads null back as the empty value because intIn
// fails on non-numbers.
Json nullable(int v, int empty) {
    return v == empty ? Json(nullptr) : Json(v);
}

// Names are upper-cased and cut to 64 bytes, and an unknown type becomes "synth". Every field is
// read whatever the type, though instTo writes back only the fields of the instrument's own type.
TkInst instFrom(const Json& j) {
    TkInst i;
    std::string name = strOr(j, "name", "", 64);
    for (auto& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    i.name = name;
    const std::string type = strOr(j, "type", "synth");
    i.type = (type == "drum" || type == "synth" || type == "midi" || type == "sample") ? type : "synth";
    i.vol = intOr(j, "vol", TK_VOL, 0, 255);
    i.src = strOr(j, "src", "");
    i.ch = intOr(j, "ch", 1, 1, 16);
    i.bank = intOr(j, "bank", 0, 0, 1);
    i.kit = strOr(j, "kit", "");
    i.smp = strOr(j, "smp", "");
    i.mode = strOr(j, "mode", "pitch") == "slice" ? "slice" : "pitch";
    i.tsp = intOr(j, "tsp", 0, -48, 48);
    // A missing or unreadable tbl gives -1, meaning the table with the instrument's own number. A
    // stored number is clamped to 0-255.
    i.tbl = j.is_object() && j.contains("tbl") ? intIn(j["tbl"], 0, 255).value_or(-1) : -1;
    i.tic = intOr(j, "tic", 1, 0, TK_MAX_SPD);
    return i;
}

// Only the current type's fields are written, so another type's settings are dropped on save. tbl
// is omitted when -1, and instFrom reads its absence as -1.
Json instTo(const TkInst& i) {
    Json o = {{"name", i.name}, {"type", i.type}, {"vol", i.vol}};
    if (i.type == "synth") o["src"] = i.src;
    if (i.type == "midi") o["ch"] = i.ch;
    if (i.type == "drum") {
        o["bank"] = i.bank;
        o["kit"] = i.kit;
    }
    if (i.type == "sample") {
        o["smp"] = i.smp;
        o["mode"] = i.mode;
    }
    o["tsp"] = i.tsp;
    if (i.tbl >= 0) o["tbl"] = i.tbl;
    o["tic"] = i.tic;
    return o;
}

// Reads at most 16 steps, clamped to 0-48. The first entry that is not a finite number ends the
// groove, so [6, null, 4] gives just [6].
std::vector<int> grooveFrom(const Json& j) {
    std::vector<int> g;
    if (!j.is_array()) return g;
    for (const auto& e : j) {
        if (g.size() >= 16) break;
        auto v = intIn(e, 0, TK_MAX_GROOVE);
        if (!v) break; // an empty entry ends the groove
        g.push_back(*v);
    }
    return g;
}

// Accepts either {"rows": [...]}, as tkToJson writes, or a bare array. Entries past the 16 fixed
// rows are ignored, and a non-object entry leaves that row at its defaults.
template <class Rows, class Fn> void rowsFrom(const Json& j, Rows& rows, Fn fn) {
    const Json& r = j.is_object() && j.contains("rows") ? j["rows"] : j;
    if (!r.is_array()) return;
    for (size_t k = 0; k < rows.size() && k < r.size(); ++k)
        if (r[k].is_object()) fn(r[k], rows[k]);
}

} // namespace

// List order sets instrument numbers: DRUMS is 0 and the bank-1 PERC drum is index 16. With tbl
// -1, tkInstTable also makes that number the instrument's table.
std::vector<TkInst> tkDefaultInst() {
    return {drumInst("DRUMS", 0, 0xD0),
            synthInst("ACID", "f:Acid 303 (ladder)", 0xC0),
            synthInst("KEYS", "f:Juno chords", 0xA0),
            synthInst("LEAD", "f:PWM lead", 0xA0),
            synthInst("PAD", "f:Juno PWM pad", 0x90),
            synthInst("SUB", "f:Sub bass", 0xC0),
            synthInst("PLUCK", "f:Ladder pluck", 0xB0),
            synthInst("BELL", "f:FM bell", 0xA0),
            synthInst("SYNTH", "current", 0xB0),
            midiInst("MIDI 1", 1),
            midiInst("MIDI 2", 2),
            midiInst("MIDI 3", 3),
            midiInst("MIDI 4", 4),
            midiInst("MIDI 10", 10),
            synthInst("808", "f:808 glide", 0xC0),
            synthInst("BELLS", "f:Rage bells", 0x90),
            drumInst("PERC", 1, 0xC0)};
}

// Tempo, track count and groove 0 come from TkSong's member initialisers.
TkSong tkNewSong() {
    TkSong s;
    s.inst = tkDefaultInst();
    return s;
}

TkSong tkFix(const Json& stored) {
    TkSong s;
    // Cleared so the default groove 0 does not mix with stored grooves. The fallback further down
    // restores it when none are read.
    s.grooves.clear();
    const Json& j = stored;
    const bool obj = j.is_object();
    if (obj) {
        // Only 8 or 16 tracks: a stored 1-8 gives 8, and anything higher, missing or unreadable
        // gives 16.
        s.ch = intOr(j, "ch", 16, 1, 16) <= 8 ? 8 : 16;
        s.bpm = intOr(j, "bpm", 122, 30, 300);
        if (j.contains("grooves") && j["grooves"].is_object()) {
            for (const auto& [k, v] : j["grooves"].items()) {
                auto id = idKey(k);
                // Groove ids run 0-255 here. An invalid groove is stored as an empty vector, which
                // tkGrooveValues reads as [6].
                if (id) s.grooves[*id] = grooveFrom(v);
            }
        }
        if (j.contains("song") && j["song"].is_object()) {
            for (const auto& [k, v] : j["song"].items()) {
                auto id = idKey(k);
                if (!id || !v.is_array()) continue;
                TkSongRow row;
                row.fill(-1);
                for (size_t t = 0; t < TK_TRACKS && t < v.size(); ++t)
                    row[t] = intIn(v[t], -1, 255).value_or(-1);
                // Rows whose cells all end up -1 are removed later by tkPruneSong.
                s.song[*id] = row;
            }
        }
        if (j.contains("chains") && j["chains"].is_object()) {
            for (const auto& [k, v] : j["chains"].items()) {
                auto id = idKey(k);
                if (!id) continue;
                // operator[] creates the entry, so a valid key with unreadable rows still yields
                // an all-empty chain.
                TkChain& c = s.chains[*id];
                rowsFrom(v, c.rows, [](const Json& r, TkChainRow& row) {
                    row.p = intOr(r, "p", -1, -1, 255);
                    row.t = intOr(r, "t", 0, -48, 48);
                });
            }
        }
        if (j.contains("phrases") && j["phrases"].is_object()) {
            for (const auto& [k, v] : j["phrases"].items()) {
                auto id = idKey(k);
                if (!id) continue;
                TkPhrase& p = s.phrases[*id];
                rowsFrom(v, p.rows, [](const Json& r, TkPhraseRow& row) {
                    // -2 is the note-off; any other negative or missing value is an empty cell.
                    const auto n = r.contains("n") ? intIn(r["n"], -1000, 127) : std::nullopt;
                    // Tracing: -2 stays TK_OFF; -7 becomes -1; 200 clamps to 127; -5000 clamps to
                    // -1000 and then becomes -1.
                    row.n = !n ? -1 : *n == TK_OFF ? TK_OFF : *n < 0 ? -1 : *n;
                    row.v = intOr(r, "v", -1, -1, 255);
                    row.i = intOr(r, "i", -1, -1, 255);
                    // Without "fx" the row keeps three empty effect slots.
                    if (r.contains("fx")) row.fx = fxFrom(r["fx"]);
                });
            }
        }
        if (j.contains("tables") && j["tables"].is_object()) {
            for (const auto& [k, v] : j["tables"].items()) {
                auto id = idKey(k);
                if (!id) continue;
                TkTable& t = s.tables[*id];
                rowsFrom(v, t.rows, [](const Json& r, TkTableRow& row) {
                    const auto n = r.contains("n") ? intIn(r["n"], -128, 127) : std::nullopt;
                    // -1 is a real transpose here, so only a missing or non-numeric n gives
                    // TK_NIL. -200 clamps to -128.
                    row.n = n ? *n : TK_NIL;
                    row.v = intOr(r, "v", -1, -1, 255);
                    if (r.contains("fx")) row.fx = fxFrom(r["fx"]);
                });
            }
        }
        // Instruments are appended in stored order up to 256. Non-object entries are skipped,
        // which moves every later instrument down one number.
        if (j.contains("inst") && j["inst"].is_array())
            for (const auto& e : j["inst"]) {
                if (s.inst.size() >= TK_IDS) break;
                if (e.is_object()) s.inst.push_back(instFrom(e));
            }
        if (j.contains("tracks") && j["tracks"].is_array()) {
            const Json& t = j["tracks"];
            for (size_t k = 0; k < TK_TRACKS && k < t.size(); ++k) {
                if (!t[k].is_object()) continue;
                // Only a value equal to true mutes or solos. A missing key gives false.
                s.tracks[k].mute = t[k].contains("mute") && t[k]["mute"] == true;
                s.tracks[k].solo = t[k].contains("solo") && t[k]["solo"] == true;
                s.tracks[k].vol = intOr(t[k], "vol", TK_VOL, 0, 255);
            }
        }
    }
    // When no "grooves" map survived, the single "groove" field is used if present, otherwise 6 6.
    if (s.grooves.empty()) {
        std::vector<int> old = obj && j.contains("groove") ? grooveFrom(j["groove"]) : std::vector<int>{};
        s.grooves[0] = old.empty() ? std::vector<int>{6, 6} : old;
    }
    if (s.inst.empty()) s.inst = tkDefaultInst();
    // A list without a bank-1 drum gains PERC as its last instrument, as long as fewer than 256
    // are present.
    if (std::none_of(s.inst.begin(), s.inst.end(),
                     [](const TkInst& i) { return i.type == "drum" && i.bank == 1; }) &&
        s.inst.size() < TK_IDS)
        s.inst.push_back(drumInst("PERC", 1, 0xC0));
    // Pruning after reading drops rows whose stored cells were all empty or negative.
    tkPruneSong(s);
    // The version is set to 2 whatever was stored.
    s.v = 2;
    return s;
}

// Every chain, phrase and table in the maps is written, including all-empty ones. Ids become
// decimal string keys, which idKey reads back.
Json tkToJson(const TkSong& s) {
    Json grooves = Json::object();
    for (const auto& [id, g] : s.grooves)
        grooves[std::to_string(id)] = g;
    Json song = Json::object();
    for (const auto& [r, row] : s.song)
        song[std::to_string(r)] = row;
    Json chains = Json::object();
    for (const auto& [id, c] : s.chains) {
        Json rows = Json::array();
        for (const auto& r : c.rows)
            rows.push_back({{"p", r.p}, {"t", r.t}});
        chains[std::to_string(id)] = {{"rows", rows}};
    }
    Json phrases = Json::object();
    for (const auto& [id, p] : s.phrases) {
        Json rows = Json::array();
        for (const auto& r : p.rows)
            rows.push_back({{"n", nullable(r.n, -1)},
                            {"v", nullable(r.v, -1)},
                            {"i", nullable(r.i, -1)},
                            {"fx", fxTo(r.fx)}});
        phrases[std::to_string(id)] = {{"rows", rows}};
    }
    Json tables = Json::object();
    for (const auto& [id, t] : s.tables) {
        Json rows = Json::array();
        for (const auto& r : t.rows)
            rows.push_back({{"n", nullable(r.n, TK_NIL)}, {"v", nullable(r.v, -1)}, {"fx", fxTo(r.fx)}});
        tables[std::to_string(id)] = {{"rows", rows}};
    }
    Json inst = Json::array();
    for (const auto& i : s.inst)
        inst.push_back(instTo(i));
    Json tracks = Json::array();
    for (const auto& t : s.tracks)
        tracks.push_back({{"mute", t.mute}, {"solo", t.solo}, {"vol", t.vol}});
    return {{"v", 2},       {"ch", s.ch},       {"bpm", s.bpm},       {"grooves", grooves},
            {"song", song}, {"chains", chains}, {"phrases", phrases}, {"tables", tables},
            {"inst", inst}, {"tracks", tracks}};
}

// The id is clamped to 0-255, so an out-of-range id reaches the edge entry instead of adding a new
// key. A missing entry is created with default rows.
TkChain& tkChain(TkSong& s, int id) {
    return s.chains[std::clamp(id, 0, 255)];
}
TkPhrase& tkPhrase(TkSong& s, int id) {
    return s.phrases[std::clamp(id, 0, 255)];
}
TkTable& tkTable(TkSong& s, int id) {
    return s.tables[std::clamp(id, 0, 255)];
}
TkSongRow& tkSongRow(TkSong& s, int row) {
    // try_emplace returns an existing row untouched. A new row would be value-initialised to zeros
    // (chain 0 in every track), so only a fresh row is filled with -1.
    auto [it, fresh] = s.song.try_emplace(std::clamp(row, 0, 255));
    if (fresh) it->second.fill(-1);
    return it->second;
}

// The function-local empty gives a stable reference for a missing id without inserting into the
// const song. Ids are not clamped, so any absent id returns it.
const TkChain& tkChainAt(const TkSong& s, int id) {
    static const TkChain empty{};
    auto it = s.chains.find(id);
    return it == s.chains.end() ? empty : it->second;
}
const TkPhrase& tkPhraseAt(const TkSong& s, int id) {
    static const TkPhrase empty{};
    auto it = s.phrases.find(id);
    return it == s.phrases.end() ? empty : it->second;
}
const TkTable& tkTableAt(const TkSong& s, int id) {
    static const TkTable empty{};
    auto it = s.tables.find(id);
    return it == s.tables.end() ? empty : it->second;
}
int tkSongCell(const TkSong& s, int row, int track) {
    auto it = s.song.find(row);
    // -1 both for a row not in the map and for a track outside 0-15.
    if (it == s.song.end() || track < 0 || track >= TK_TRACKS) return -1;
    return it->second[size_t(track)];
}

void tkPruneSong(TkSong& s) {
    // A row counts as empty when every cell is negative.
    std::erase_if(s.song, [](const auto& e) {
        return std::all_of(e.second.begin(), e.second.end(), [](int c) { return c < 0; });
    });
}

bool tkChainUsed(const TkChain& c) {
    return std::any_of(c.rows.begin(), c.rows.end(), [](const TkChainRow& r) { return r.p >= 0; });
}
bool tkPhraseUsed(const TkPhrase& p) {
    // A phrase counts as used if any row differs from the default, so a lone volume or effect is
    // enough.
    return std::any_of(p.rows.begin(), p.rows.end(), [](const TkPhraseRow& r) { return r != TkPhraseRow{}; });
}
bool tkTableUsed(const TkTable& t) {
    return std::any_of(t.rows.begin(), t.rows.end(), [](const TkTableRow& r) { return r != TkTableRow{}; });
}

// A chain is taken if it holds a phrase or is placed in any song cell, even when empty. For
// example, empty chain 0 placed in the song plus chain 1 with rows gives 2.
std::optional<int> tkFirstFreeChain(const TkSong& s) {
    std::array<bool, TK_IDS> taken{};
    for (const auto& [id, c] : s.chains)
        if (tkChainUsed(c)) taken[size_t(id)] = true;
    for (const auto& [r, row] : s.song)
        for (int c : row)
            if (c >= 0 && c < TK_IDS) taken[size_t(c)] = true;
    for (int i = 0; i < TK_IDS; ++i)
        if (!taken[size_t(i)]) return i;
    return std::nullopt;
}

// Phrases placed in any chain count as taken, including chains that are not in the song.
std::optional<int> tkFirstFreePhrase(const TkSong& s) {
    std::array<bool, TK_IDS> taken{};
    for (const auto& [id, p] : s.phrases)
        if (tkPhraseUsed(p)) taken[size_t(id)] = true;
    for (const auto& [id, c] : s.chains)
        for (const auto& r : c.rows)
            if (r.p >= 0 && r.p < TK_IDS) taken[size_t(r.p)] = true;
    for (int i = 0; i < TK_IDS; ++i)
        if (!taken[size_t(i)]) return i;
    return std::nullopt;
}

// When all 256 ids are taken this returns 255, the same result as when 255 is the lowest free id.
int tkFirstFreeChainId(const TkSong& s) {
    return tkFirstFreeChain(s).value_or(255);
}
int tkFirstFreePhraseId(const TkSong& s) {
    return tkFirstFreePhrase(s).value_or(255);
}

std::vector<int> tkGrooveValues(const TkSong& s, int id) {
    auto it = s.grooves.find(id);
    if (it == s.grooves.end() || it->second.empty()) return {6};
    return it->second;
}

// An out-of-range number falls back to instrument 0. Only an empty list returns the
// default-constructed static instrument.
const TkInst& tkInstAt(const TkSong& s, int i) {
    static const TkInst none{};
    if (s.inst.empty()) return none;
    if (i < 0 || size_t(i) >= s.inst.size()) return s.inst[0];
    return s.inst[size_t(i)];
}

// Out-of-range numbers use instrument 0. With tbl -1 the instrument number is the table, so
// instrument 3 plays table 3. An empty list gives table 0.
int tkInstTable(const TkSong& s, int i) {
    if (i < 0 || size_t(i) >= s.inst.size()) i = 0;
    const int t = s.inst.empty() ? -1 : s.inst[size_t(i)].tbl;
    return t >= 0 ? t : std::clamp(i, 0, 255);
}

// Negatives give "--"; anything else is masked to its low byte, so 0x13C gives "3C".
std::string tkHex(int v) {
    if (v < 0) return "--";
    static const char* d = "0123456789ABCDEF";
    v &= 0xFF;
    return {d[v >> 4], d[v & 15]};
}

// The value is reduced into 0-255 first: -12 becomes 244, giving "F4".
std::string tkHexSigned(int v) {
    return tkHex(mod(v, 256));
}

// Inverse of tkHexSigned: 0xF4 is 244, which gives -12. Only the low byte counts.
int tkSigned(int b) {
    b &= 0xFF;
    return b >= 128 ? b - 256 : b;
}

// Note 60 gives names[0] "C-" and octave 60/12-1 = 4, so "C-4". Note 0 gives "C--1".
std::string tkNoteName(int n) {
    if (n == TK_OFF) return "OFF";
    if (n < 0 || n > 127) return "---";
    static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(names[n % 12]) + std::to_string(n / 12 - 1);
}

// The pitch class picks the voice, and mod keeps negative notes in 0-11. Any bank other than 1
// uses b0. For example, note 38 has class 2: "snare" in bank 0 and "tom" in bank 1.
std::string tkDrumVoice(int note, int bank) {
    static const char* b0[] = {"kick", "kickx", "snare",  "clap",    "rim",  "tom",
                               "hat",  "snap",  "shaker", "cowbell", "ohat", "crash"};
    static const char* b1[] = {"ride", "perc",  "tom",   "rim",  "shaker", "cowbell",
                               "snap", "crash", "kickx", "clap", "ohat",   "hat"};
    const int pc = mod(note, 12);
    return bank == 1 ? b1[pc] : b0[pc];
}

std::string tkDrumAbbrev(const std::string& v) {
    static const std::map<std::string, std::string> ab = {
        {"kick", "BD"}, {"kickx", "B2"}, {"snare", "SD"}, {"clap", "CP"},   {"rim", "RM"},
        {"tom", "TM"},  {"hat", "CH"},   {"snap", "SN"},  {"shaker", "SH"}, {"cowbell", "CB"},
        {"ohat", "OH"}, {"crash", "CY"}, {"ride", "RD"},  {"perc", "PC"}};
    auto it = ab.find(v);
    return it == ab.end() ? "??" : it->second;
}

// Unknown voices fall back to 36, the same note as "kick".
int tkDrumGm(const std::string& v) {
    static const std::map<std::string, int> gm = {
        {"kick", 36}, {"kickx", 35}, {"snare", 38}, {"clap", 39},   {"rim", 37},
        {"tom", 45},  {"hat", 42},   {"snap", 40},  {"shaker", 82}, {"cowbell", 56},
        {"ohat", 46}, {"crash", 49}, {"ride", 51},  {"perc", 63}};
    auto it = gm.find(v);
    return it == gm.end() ? 36 : it->second;
}

} // namespace sv
