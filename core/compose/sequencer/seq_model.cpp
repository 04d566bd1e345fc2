// The `seq2` normaliser and writer.
#include "core/compose/sequencer/seq_model.hpp"

#include "core/audio/fx/fx_types.hpp"
#include "core/instruments/drums/drum_kits.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/theory/tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// Offers every length from 1 to 16 steps, then coarser values up to SQ_MAX_LEN. normalizePattern
// clamps a stored length only to 1..SQ_MAX_LEN, not to this list, so a stored length of 17
// survives a load.
const std::vector<int> SQ_LENGTHS = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,
                                     14, 15, 16, 20, 24, 28, 32, 48, 64, 96, 128, 192, 256};
// sqStepTicks divides the 12 ticks of a 1x step by the multiplier. For example, 1.5 gives 8 ticks
// a step and 0.25 gives 48. Both nearestSpeed and sqSpeedLabel look entries up by an exact match
// within 1e-9.
const std::vector<SqSpeed> SQ_SPEEDS = {{0.25, "\u00bc\u00d7"}, {0.5, "\u00bd\u00d7"}, {1, "1\u00d7"},
                                        {1.5, "3/2 (triplet)"}, {2, "2\u00d7"},        {3, "3\u00d7"},
                                        {4, "4\u00d7"}};
// Must stay ascending: normalizeNote keeps the last entry not above the stored count. So 5 hits
// become 4 and 7 become 6.
const std::vector<int> SQ_RATCHETS = {1, 2, 3, 4, 6, 8};
// defaultTrack indexes this with the track index minus one. Track 0 is the drum track and takes no
// entry, so seven sounds cover tracks 1-7.
const std::array<const char*, 7> SQ_DEFAULT_SRC = {"f:Fat bass", "f:Juno chords", "f:PWM lead", "f:Warm pad",
                                                   "f:Pluck",    "f:Glass bell",  "f:Sub bass"};

namespace {

// normalizeSeq accepts only these exact spellings; anything else, such as "Db" or "c", leaves the
// key at "C".
const char* const KEYS12[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Falls back to def when the value is not an object, the field is missing, the field is not a
// number, or the number is NaN or infinite. Otherwise the value is clamped, and def itself is not
// clamped. For example, {"vol": 5} with def 0.8 and range 0..1.2 yields 1.2.
double num(const Json& o, const char* k, double def, double lo, double hi) {
    if (!o.is_object()) return def;
    auto it = o.find(k);
    if (it == o.end() || !it->is_number()) return def;
    const double v = it->get<double>();
    return std::isfinite(v) ? clamp(v, lo, hi) : def;
}
// Rounds half up after the clamp, and the integer bounds keep the result inside lo..hi. For
// example, 2.5 gives 3.
int inum(const Json& o, const char* k, int def, int lo, int hi) {
    return static_cast<int>(roundHalfUp(num(o, k, def, lo, hi)));
}
// Only a real JSON string counts; a number stored here yields the default.
std::string str(const Json& o, const char* k, const std::string& def) {
    if (!o.is_object()) return def;
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : def;
}
// Only a real JSON boolean counts, so 0 or 1 stored here yields the default.
bool flag(const Json& o, const char* k, bool def) {
    if (!o.is_object()) return def;
    auto it = o.find(k);
    return it != o.end() && it->is_boolean() ? it->get<bool>() : def;
}

// Matches a listed speed only exactly, within 1e-9. Any other value, including 1.49 or 0.3,
// becomes 1 rather than the closest entry.
double nearestSpeed(double v) {
    for (const auto& s : SQ_SPEEDS)
        if (std::abs(s.v - v) < 1e-9) return s.v;
    return 1;
}

// Keeps each entry at its position: a non-number or non-finite entry becomes an empty step instead
// of being dropped, so later values stay on their steps. Numbers are clamped to 0..1 and reading
// stops at SQ_MAX_LEN entries.
SqLane normalizeLane(const Json& j, int len) {
    SqLane l;
    l.smooth = flag(j, "smooth", true);
    if (j.is_object())
        if (auto it = j.find("v"); it != j.end() && it->is_array())
            for (const Json& e : *it) {
                if (static_cast<int>(l.v.size()) >= SQ_MAX_LEN) break;
                if (e.is_number() && std::isfinite(e.get<double>()))
                    l.v.push_back(clamp(e.get<double>(), 0, 1));
                else
                    l.v.push_back(std::nullopt);
            }
    (void)len;
    return l;
}

// The length is read first because each note's step is checked against it. The speed is read with
// near-unbounded limits, so only the exact lookup in nearestSpeed decides it.
SqPattern normalizePattern(const Json& j, bool drum) {
    SqPattern p;
    p.len = inum(j, "len", 16, 1, SQ_MAX_LEN);
    p.spd = nearestSpeed(num(j, "spd", 1, -1e9, 1e9));
    if (j.is_object()) {
        if (auto it = j.find("notes"); it != j.end() && it->is_array())
            for (const Json& n : *it) {
                // A note is dropped when it is not an object, when a drum note names a voice
                // dsVoiceIndex does not know, when a pitched note lacks a finite "m", or when its
                // step is missing or outside 0..len-1.
                if (!n.is_object()) continue;
                if (drum) {
                    auto k = n.find("k");
                    if (k == n.end() || !k->is_string() || dsVoiceIndex(k->get<std::string>()) < 0) continue;
                } else {
                    auto m = n.find("m");
                    if (m == n.end() || !m->is_number() || !std::isfinite(m->get<double>())) continue;
                }
                auto s = n.find("s");
                if (s == n.end() || !s->is_number() || !std::isfinite(s->get<double>())) continue;
                const double sv = s->get<double>();
                // For example, with len 16 a step of 16 is dropped. A step of 15.6 passes here,
                // and normalizeNote then rounds it to 16 and clamps it back to 15.
                if (sv < 0 || sv >= p.len) continue;
                p.notes.push_back(normalizeNote(n, drum, p.len));
            }
        // Each lane is kept under its own key. sqFitLanes below then pads short lanes to the
        // pattern's length and removes lanes that hold no value.
        if (auto it = j.find("auto"); it != j.end() && it->is_object())
            for (auto& [k, lane] : it->items())
                p.autos[k] = normalizeLane(lane, p.len);
    }
    sqFitLanes(p);
    return p;
}

// Empty steps are written as null, and normalizeLane reads null back as an empty step. This keeps
// every value on its step across a save and load.
Json laneToJson(const SqLane& l) {
    Json v = Json::array();
    for (const auto& e : l.v)
        v.push_back(e ? jsNum(*e) : Json(nullptr));
    return {{"v", v}, {"smooth", l.smooth}};
}

// "notes" is always written, even when empty, while "auto" appears only when the pattern has
// lanes.
Json patternToJson(const SqPattern& p, bool drum) {
    Json o = {{"len", p.len}, {"spd", jsNum(p.spd)}, {"notes", Json::array()}};
    for (const auto& n : p.notes)
        o["notes"].push_back(noteToJson(n, drum));
    if (!p.autos.empty()) {
        Json a = Json::object();
        for (const auto& [k, l] : p.autos)
            a[k] = laneToJson(l);
        o["auto"] = a;
    }
    return o;
}

// Track 0 is a drum track with no source. Every other track is a synth using SQ_DEFAULT_SRC[i-1].
// Channels run i+1, so tracks 0..7 use 1..8, and the EQ starts from its defaults but switched off.
SqTrack defaultTrack(int i) {
    SqTrack t;
    t.name = "Track " + std::to_string(i + 1);
    t.kind = i == 0 ? "drum" : "synth";
    t.src = i == 0 ? "" : SQ_DEFAULT_SRC[size_t(i - 1)];
    t.ch = i + 1;
    Json eq = fxDefaults("eq");
    eq["on"] = false;
    t.eq = eq;
    return t;
}

// Starts from defaultTrack(i), so any field that is missing or damaged keeps the default for this
// index. The exception is "kit", which falls back to "".
SqTrack normalizeTrack(const Json& j, int i) {
    SqTrack t = defaultTrack(i);
    if (!j.is_object()) return t;
    std::string name = str(j, "name", t.name);
    if (name.empty()) name = t.name;
    t.name = name.substr(0, 96);
    const std::string kind = str(j, "kind", t.kind);
    // An unknown kind keeps the default kind for this index. The final kind then decides below
    // whether stored notes are read as drum or pitched.
    if (kind == "drum" || kind == "synth" || kind == "midi") t.kind = kind;
    t.src = str(j, "src", t.src);
    t.kit = str(j, "kit", "");
    t.ch = inum(j, "ch", i + 1, 1, 16);
    t.mute = flag(j, "mute", false);
    t.solo = flag(j, "solo", false);
    t.vol = num(j, "vol", 0.8, 0, 1.2);
    t.oct = inum(j, "oct", 0, -3, 3);
    t.pat = inum(j, "pat", 0, 0, SQ_PATS - 1);
    const bool drum = t.kind == "drum";
    // Only the first SQ_PATS stored patterns are read. The rest stay default-constructed: 16
    // steps, speed 1, no notes.
    if (auto it = j.find("pats"); it != j.end() && it->is_array())
        for (size_t p = 0; p < it->size() && p < SQ_PATS; ++p)
            t.pats[p] = normalizePattern((*it)[p], drum);
    t.pan = num(j, "pan", 0, -1, 1);
    t.sr = num(j, "sr", 0, 0, 1);
    t.sd = num(j, "sd", 0, 0, 1);
    // FXR_MAX counts only entries that were kept. Unknown types, types not marked inMixer, and the
    // vocoder are skipped without using a slot.
    if (auto it = j.find("fx"); it != j.end() && it->is_array())
        for (const Json& e : *it) {
            if (static_cast<int>(t.fx.size()) >= FXR_MAX) break;
            const FxType* ft = fxType(fxTypeKey(e));
            if (!ft || !ft->inMixer || ft->key == "vocoder") continue;
            t.fx.push_back(fxNorm(e));
        }
    // The type is forced to "eq" before fxNorm. The "on" flag is read first and written back
    // afterwards, so the stored flag, or false when absent, wins over anything fxNorm sets.
    if (auto it = j.find("eq"); it != j.end() && it->is_object()) {
        Json e = *it;
        e["t"] = "eq";
        const bool on = flag(e, "on", false);
        e = fxNorm(e);
        e["on"] = on;
        t.eq = e;
    }
    return t;
}

} // namespace

// An exact match within 1e-9 is needed; any other speed gives "".
std::string sqSpeedLabel(double spd) {
    for (const auto& s : SQ_SPEEDS)
        if (std::abs(s.v - spd) < 1e-9) return s.label;
    return "";
}

// For example, speed 1 gives 12 ticks, 2 gives 6, 3 gives 4 and 4 gives 3. The max keeps every
// step at least one tick long.
int sqStepTicks(double spd) {
    return std::max(1, static_cast<int>(roundHalfUp(SQ_TICKS_PER_STEP / spd)));
}

// For example, 16 steps at 1x make 192 ticks, which is exactly one SQ_BAR_TICKS bar.
int sqPatTicks(const SqPattern& p) {
    return p.len * sqStepTicks(p.spd);
}

// Lanes longer than the pattern are left as they are; only shorter lanes are padded. erase returns
// the next iterator, so the loop never advances past an erased lane.
void sqFitLanes(SqPattern& p) {
    for (auto it = p.autos.begin(); it != p.autos.end();) {
        auto& v = it->second.v;
        if (static_cast<int>(v.size()) < p.len) v.resize(size_t(p.len));
        const bool any = std::any_of(v.begin(), v.end(), [](const auto& e) { return e.has_value(); });
        it = any ? std::next(it) : p.autos.erase(it);
    }
}

// The step is clamped twice: first to the largest possible pattern, then to this one. For example,
// with len 8 a step of 12 becomes 7.
SqNote normalizeNote(const Json& j, bool drum, int len) {
    SqNote n;
    n.s = std::clamp(inum(j, "s", 0, 0, SQ_MAX_LEN - 1), 0, std::max(0, len - 1));
    if (drum)
        n.k = str(j, "k", "kick");
    else
        n.m = inum(j, "m", 60, 0, 127);
    n.v = num(j, "v", 0.85, 0.05, 1);
    // Drum notes always last one step. Pitched notes last 1..len steps, so with len 8 a stored 20
    // becomes 8.
    n.l = drum ? 1 : std::clamp(inum(j, "l", 1, 1, SQ_MAX_LEN), 1, std::max(1, len));
    // A chance is stored only when it is below 1. A chance of 1 or more leaves none, so noteToJson
    // omits the field, while a negative chance is kept as 0.
    if (j.contains("p") && j["p"].is_number()) {
        const double p = num(j, "p", 1, 0, 1);
        if (p < 1) n.p = p;
    }
    n.c = str(j, "c", "");
    // A condition code that dsqKnownCond rejects is cleared, so the note plays on every cycle.
    if (!dsqKnownCond(n.c)) n.c = "";
    const int r = inum(j, "r", 1, 1, 8);
    n.r = 1;
    for (int x : SQ_RATCHETS)
        if (x <= r) n.r = x;
    n.ramp = str(j, "ramp", "");
    if (n.ramp != "up" && n.ramp != "down") n.ramp = "";
    // The nudge is limited to ±11 24ths of a step. Drum notes never keep a random pitch range, and
    // only pitched notes keep a slide.
    n.n = inum(j, "n", 0, -11, 11);
    n.sl = !drum && flag(j, "sl", false);
    n.rnd = drum ? 0 : inum(j, "rnd", 0, 0, 4);
    // Sound locks keep any key, but only finite numbers, and no range is applied here.
    if (auto it = j.find("pl"); it != j.end() && it->is_object())
        for (auto& [k, v] : it->items())
            if (v.is_number() && std::isfinite(v.get<double>())) n.pl[k] = v.get<double>();
    return n;
}

// Only optional fields that differ from their defaults are written. The step, the voice or pitch,
// the velocity and the length are always written.
Json noteToJson(const SqNote& n, bool drum) {
    Json o = {{"s", n.s}};
    if (drum)
        o["k"] = n.k;
    else
        o["m"] = n.m;
    o["v"] = jsNum(n.v);
    o["l"] = n.l;
    if (n.p) o["p"] = jsNum(*n.p);
    if (!n.c.empty()) o["c"] = n.c;
    if (n.r > 1) o["r"] = n.r;
    if (!n.ramp.empty()) o["ramp"] = n.ramp;
    if (n.n) o["n"] = n.n;
    if (n.sl) o["sl"] = true;
    if (n.rnd) o["rnd"] = n.rnd;
    if (!n.pl.empty()) {
        Json pl = Json::object();
        for (const auto& [k, v] : n.pl)
            pl[k] = jsNum(v);
        o["pl"] = pl;
    }
    return o;
}

// The defaults come from normalizing an empty object, so the default values live only in
// normalizeSeq.
SqDoc seqDefaults() {
    return normalizeSeq(Json::object());
}

// Input that is not an object is treated as an empty object, which gives the full default
// document.
SqDoc normalizeSeq(const Json& j0) {
    const Json j = j0.is_object() ? j0 : Json::object();
    SqDoc d;
    d.bpm = num(j, "bpm", 118, 30, 300);
    d.swing = num(j, "swing", 0, 0, 0.6);
    d.key = "C";
    const std::string key = str(j, "key", "C");
    for (const char* k : KEYS12)
        if (key == k) d.key = k;
    d.scale = "Natural minor (Aeolian)";
    const std::string scale = str(j, "scale", d.scale);
    // The scale survives only if it names an entry of SCALES exactly; otherwise it stays "Natural
    // minor (Aeolian)".
    for (const auto& s : SCALES)
        if (scale == s.name) d.scale = scale;
    d.mode = str(j, "mode", "pattern") == "song" ? "song" : "pattern";
    d.cur = inum(j, "cur", 0, 0, SQ_TRACKS - 1);
    // Each of the eight tracks is normalized. A track missing from the stored array gets a null
    // Json, which yields defaultTrack.
    const Json* tracks = j.contains("tracks") && j["tracks"].is_array() ? &j["tracks"] : nullptr;
    for (int i = 0; i < SQ_TRACKS; ++i)
        d.tracks[size_t(i)] =
            normalizeTrack(tracks && size_t(i) < tracks->size() ? (*tracks)[size_t(i)] : Json(), i);
    const Json* scenes = j.contains("scenes") && j["scenes"].is_array() ? &j["scenes"] : nullptr;
    // Every scene gets a default name. Scene 0 defaults to pattern 0 on every track, and the
    // others default to -1, which the player reads as keeping the track's current pattern.
    for (int i = 0; i < SQ_PATS; ++i) {
        SqScene& s = d.scenes[size_t(i)];
        s.name = "Scene " + std::to_string(i + 1);
        if (i == 0) s.pats.fill(0);
        if (!scenes || size_t(i) >= scenes->size() || !(*scenes)[size_t(i)].is_object()) continue;
        const Json& sj = (*scenes)[size_t(i)];
        const std::string nm = str(sj, "name", s.name);
        if (!nm.empty()) s.name = nm.substr(0, 96);
        if (auto it = sj.find("pats"); it != sj.end() && it->is_array()) {
            // A stored pats array resets every entry to -1 first, so a short array leaves the
            // later tracks at -1 even in scene 0. Values are rounded and clamped to -1..7.
            s.pats.fill(-1);
            for (size_t t = 0; t < it->size() && t < SQ_TRACKS; ++t) {
                const Json& e = (*it)[t];
                if (e.is_number() && std::isfinite(e.get<double>()))
                    s.pats[t] = std::clamp(static_cast<int>(roundHalfUp(e.get<double>())), -1, SQ_PATS - 1);
            }
        }
    }
    // Rows that are not objects are skipped. When no row survives, one row of scene 0 is added: 1
    // repeat if a "song" key existed, otherwise 2 to match SqDoc's default.
    d.song.clear();
    if (auto it = j.find("song"); it != j.end() && it->is_array())
        for (const Json& r : *it) {
            if (!r.is_object()) continue;
            SqSongRow row;
            row.sc = inum(r, "sc", 0, 0, SQ_PATS - 1);
            row.rep = inum(r, "rep", 2, 1, 16);
            d.song.push_back(row);
        }
    if (d.song.empty()) d.song.push_back(SqSongRow{0, j.contains("song") ? 1 : 2});
    // Only "stop" and "last" are kept; anything else becomes "loop".
    const std::string end = str(j, "songEnd", "loop");
    d.songEnd = end == "stop" || end == "last" ? end : "loop";

    // Unknown view keys are kept as stored and the known ones are normalized. "rec" is always
    // forced false, so a loaded document never starts out recording.
    const Json v = j.contains("view") && j["view"].is_object() ? j["view"] : Json::object();
    d.view = v;
    d.view["page"] = inum(v, "page", 0, 0, 15);
    d.view["lo"] = inum(v, "lo", 48, 12, 96);
    d.view["inKey"] = flag(v, "inKey", true);
    d.view["stepRec"] = flag(v, "stepRec", false);
    d.view["rec"] = false;
    d.view["follow"] = flag(v, "follow", true);
    d.view["panel"] = str(v, "panel", "edit") == "mix" ? "mix" : "edit";
    d.view["fxT"] = inum(v, "fxT", 0, 0, SQ_TRACKS - 1);
    const std::string tab = str(v, "mixTab", "eq");
    d.view["mixTab"] = tab == "auto" || tab == "fx" ? tab : "eq";
    d.view["autoK"] = str(v, "autoK", "vol");

    // The mix numbers are clamped to their ranges. The delay time is kept as any string, since
    // nothing here checks it.
    const Json m = j.contains("mix") && j["mix"].is_object() ? j["mix"] : Json::object();
    d.mix.vol = num(m, "vol", 0.8, 0, 1.2);
    d.mix.rsize = num(m, "rsize", 2.2, 0.3, 6);
    d.mix.rdamp = num(m, "rdamp", 0.45, 0, 1);
    d.mix.rret = num(m, "rret", 0.8, 0, 1.5);
    d.mix.dtime = str(m, "dtime", "d8");
    d.mix.dfb = num(m, "dfb", 0.35, 0, 0.9);
    d.mix.dtone = num(m, "dtone", 3500, 300, 12000);
    d.mix.dret = num(m, "dret", 0.7, 0, 1.5);
    return d;
}

// Every track, pattern and scene is written in full. The queued pattern is never written, and
// "rec" is forced false in the saved view.
Json seqToJson(const SqDoc& d) {
    Json o = {{"v", d.v},     {"bpm", jsNum(d.bpm)}, {"swing", jsNum(d.swing)},
              {"key", d.key}, {"scale", d.scale},    {"mode", d.mode},
              {"cur", d.cur}};
    Json tr = Json::array();
    for (const SqTrack& t : d.tracks) {
        const bool drum = sqIsDrum(t);
        Json pats = Json::array();
        for (const auto& p : t.pats)
            pats.push_back(patternToJson(p, drum));
        Json fx = Json::array();
        for (const auto& e : t.fx)
            fx.push_back(e);
        tr.push_back({{"name", t.name},
                      {"kind", t.kind},
                      {"src", t.src},
                      {"kit", t.kit},
                      {"ch", t.ch},
                      {"mute", t.mute},
                      {"solo", t.solo},
                      {"vol", jsNum(t.vol)},
                      {"oct", t.oct},
                      {"pat", t.pat},
                      {"pats", pats},
                      {"pan", jsNum(t.pan)},
                      {"sr", jsNum(t.sr)},
                      {"sd", jsNum(t.sd)},
                      {"fx", fx},
                      {"eq", t.eq}});
    }
    o["tracks"] = tr;
    Json sc = Json::array();
    for (const SqScene& s : d.scenes) {
        Json p = Json::array();
        for (int x : s.pats)
            p.push_back(x);
        sc.push_back({{"name", s.name}, {"pats", p}});
    }
    o["scenes"] = sc;
    Json song = Json::array();
    for (const auto& r : d.song)
        song.push_back({{"sc", r.sc}, {"rep", r.rep}});
    o["song"] = song;
    o["songEnd"] = d.songEnd;
    Json view = d.view;
    view["rec"] = false;
    o["view"] = view;
    o["mix"] = {{"vol", jsNum(d.mix.vol)},     {"rsize", jsNum(d.mix.rsize)}, {"rdamp", jsNum(d.mix.rdamp)},
                {"rret", jsNum(d.mix.rret)},   {"dtime", d.mix.dtime},        {"dfb", jsNum(d.mix.dfb)},
                {"dtone", jsNum(d.mix.dtone)}, {"dret", jsNum(d.mix.dret)}};
    return o;
}

} // namespace sv
