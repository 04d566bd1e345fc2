// Every stored value is checked on read so that damaged data falls back or is repaired, never breaks a tab.
#include "core/store/store_check.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

namespace sv {
namespace {

// Accepts only objects; arrays and every other type fail.
bool isObj(const Json& v) {
    return v.is_object();
}
bool nullOrObj(const Json& v) {
    return v.is_null() || v.is_object();
}

// A number counts only when it is finite, so a NaN or infinity read back from storage fails every
// range and whole-number check built on this.
bool finite(const Json& v) {
    return v.is_number() && std::isfinite(v.get<double>());
}
bool inRange(const Json& v, double lo, double hi) {
    if (!finite(v)) return false;
    double d = v.get<double>();
    return d >= lo && d <= hi;
}
// Whole-number test on the double value: 3 and 3.0 both pass, 3.5 fails, and non-numbers fail
// through finite.
bool isInt(const Json& v) {
    if (!finite(v)) return false;
    double d = v.get<double>();
    return d == std::floor(d);
}

// Returns a pointer into o, or null when the key is absent; the pointer stays usable only while o
// is not changed.
const Json* field(const Json& o, const char* k) {
    auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}

// Null is accepted; otherwise the value must be an object whose c is itself an object.
bool checkTheme(Json& v) {
    if (v.is_null()) return true;
    const Json* c = isObj(v) ? field(v, "c") : nullptr;
    return c && c->is_object();
}

// Needs an object whose i is a whole number from 0 to 11 and whose mode is a string; anything else
// is refused, including null.
bool checkThKey(Json& v) {
    if (!isObj(v)) return false;
    const Json* i = field(v, "i");
    const Json* mode = field(v, "mode");
    return i && isInt(*i) && inRange(*i, 0, 11) && mode && mode->is_string();
}

// An empty secs array passes; each entry must be an array whose first element is a string and
// whose second is a number above 0 and at most 64, as in ["A", 8]; further elements are ignored.
bool checkSs(Json& v) {
    if (!isObj(v)) return false;
    const Json* tpl = field(v, "tpl");
    const Json* secs = field(v, "secs");
    if (!tpl || !tpl->is_string() || !secs || !secs->is_array()) return false;
    for (const auto& p : *secs) {
        if (!p.is_array() || p.size() < 2 || !p[0].is_string() || !finite(p[1])) return false;
        double n = p[1].get<double>();
        if (!(n > 0 && n <= 64)) return false;
    }
    return true;
}

// Between 1 and 64 entries, each null or a whole number from -48 to 48; an empty array is refused.
bool checkMotif(Json& v) {
    if (!v.is_array() || v.empty() || v.size() > 64) return false;
    for (const auto& e : v)
        if (!e.is_null() && !(isInt(e) && std::abs(e.get<double>()) <= 48)) return false;
    return true;
}

bool checkPlainObject(Json& v) {
    return isObj(v);
}
bool checkNullOrObject(Json& v) {
    return nullOrObj(v);
}
bool checkNullOrString(Json& v) {
    return v.is_null() || v.is_string();
}
bool checkCurLesson(Json& v) {
    return v.is_null() || v.is_string() || finite(v);
}

// Null is accepted; an object needs a non-empty learners array and a data object.
bool checkLearn(Json& v) {
    if (v.is_null()) return true;
    if (!isObj(v)) return false;
    const Json* learners = field(v, "learners");
    const Json* data = field(v, "data");
    return learners && learners->is_array() && !learners->empty() && data && data->is_object();
}

bool checkSong(Json& v) {
    if (v.is_null()) return true;
    if (!isObj(v)) return false;
    const Json* scenes = field(v, "scenes");
    const Json* secs = field(v, "secs");
    return scenes && scenes->is_array() && secs && secs->is_array();
}

// A missing tracks field is accepted, while a present non-array one refuses the whole value;
// otherwise the value is repaired in place and accepted.
bool checkStudio(Json& v) {
    if (v.is_null()) return true;
    if (!isObj(v)) return false;
    const Json* tracks = field(v, "tracks");
    if (tracks && !tracks->is_array()) return false;
    repairStudio(v);
    return true;
}

bool checkHp(Json& v) {
    if (!isObj(v)) return false;
    repairHp(v);
    return true;
}

// Snapshot tombstones ({ts, del: true}) are kept: they are what stops a merge or an import from
// bringing a deleted snapshot back.
bool checkSnaps(Json& v) {
    if (!isObj(v)) return false;
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
        const Json& e = it.value();
        if (!isObj(e)) continue;
        const Json* data = field(e, "data");
        const Json* del = field(e, "del");
        // An entry is kept if it has a data object or a del that is boolean true; an object with
        // del false and no data is dropped.
        if ((data && data->is_object()) || (del && del->is_boolean() && del->get<bool>())) out[it.key()] = e;
    }
    // The filtered copy replaces v as a whole, and the result is accepted even when every entry
    // was dropped.
    v = std::move(out);
    return true;
}

// Two levels are filtered: top-level values that are not objects are dropped, and inside each kept
// one only object entries survive, so a kind with none left stays as an empty object.
bool checkLib(Json& v) {
    if (!isObj(v)) return false;
    Json out = Json::object();
    for (auto k = v.begin(); k != v.end(); ++k) {
        if (!isObj(k.value())) continue;
        Json kind = Json::object();
        for (auto it = k.value().begin(); it != k.value().end(); ++it)
            if (isObj(it.value())) kind[it.key()] = it.value();
        out[k.key()] = std::move(kind);
    }
    v = std::move(out);
    return true;
}

// A non-empty array of chord objects; rootPc may be missing but, when present, must be a number
// from 0 to 11 (not necessarily whole), and every semis entry must lie in -48 to 48.
bool progOk(const Json& p) {
    if (!p.is_array() || p.empty()) return false;
    for (const auto& c : p) {
        if (!isObj(c)) return false;
        const Json* sym = field(c, "sym");
        const Json* root = field(c, "root");
        const Json* rootPc = field(c, "rootPc");
        const Json* semis = field(c, "semis");
        if (!sym || !sym->is_string()) return false;
        if (!root || !(root->is_string() || root->is_number())) return false;
        if (rootPc && !inRange(*rootPc, 0, 11)) return false;
        if (!semis || !semis->is_array()) return false;
        for (const auto& s : *semis)
            if (!inRange(s, -48, 48)) return false;
    }
    return true;
}

// An empty array passes; each note needs st from 0 to 4096 and m from -48 to 160, both finite
// numbers.
bool notesOk(const Json& n) {
    if (!n.is_array()) return false;
    for (const auto& e : n) {
        if (!isObj(e)) return false;
        const Json* st = field(e, "st");
        const Json* m = field(e, "m");
        if (!st || !inRange(*st, 0, 4096) || !m || !inRange(*m, -48, 160)) return false;
    }
    return true;
}

// An object of arrays whose steps are numbers, booleans or null; an empty object passes.
bool drumOk(const Json& d) {
    if (!isObj(d)) return false;
    for (const auto& lane : d) {
        if (!lane.is_array()) return false;
        for (const auto& s : lane)
            if (!(s.is_number() || s.is_boolean() || s.is_null())) return false;
    }
    return true;
}

} // namespace

// Non-object tracks are dropped and each kept track is edited as a copy; the stored tracks array
// is replaced only after all are rebuilt.
void repairStudio(Json& st) {
    if (!isObj(st)) return;
    auto t = st.find("tracks");
    if (t == st.end() || !t->is_array()) return;
    Json tracks = Json::array();
    for (auto& track : *t) {
        if (!isObj(track)) continue;
        Json tr = track;
        auto c = tr.find("clips");
        // A missing or non-array clips field ends up as an empty array.
        Json clips = Json::array();
        if (c != tr.end() && c->is_array()) {
            for (auto& clip : *c) {
                if (!isObj(clip)) continue;
                const Json* start = field(clip, "start");
                const Json* len = field(clip, "len");
                // start and len are checked only when present; a clip with start outside 0 to
                // 100000 or len outside 0.001 to 16384 is dropped, not clamped.
                if (start && !inRange(*start, 0, 100000)) continue;
                if (len && !inRange(*len, 0.001, 16384)) continue;
                Json cl = clip;
                // A bad clen takes the clip's len, which has already passed its range check, or 4
                // when the clip has no len.
                if (auto clen = cl.find("clen"); clen != cl.end() && !inRange(*clen, 0.001, 16384))
                    *clen = len ? *len : Json(4);
                if (auto notes = cl.find("notes"); notes != cl.end() && !notes->is_array())
                    *notes = Json::array();
                clips.push_back(std::move(cl));
            }
        }
        tr["clips"] = std::move(clips);
        // auto survives only as an object or an array; any other type is erased.
        if (auto a = tr.find("auto"); a != tr.end() && !a->is_object() && !a->is_array()) tr.erase(a);
        tracks.push_back(std::move(tr));
    }
    *t = std::move(tracks);
}

// Two kinds of repair: the musical parts keep their keys but become null when malformed, while
// settings with bad values are erased; vbars alone is reset to 0.
void repairHp(Json& hp) {
    if (!isObj(hp)) return;
    auto setNullUnless = [&](const char* k, bool (*ok)(const Json&)) {
        auto it = hp.find(k);
        if (it != hp.end() && !ok(*it)) *it = nullptr;
    };
    setNullUnless("prog", progOk);
    setNullUnless("melody", notesOk);
    setNullUnless("counter", notesOk);
    setNullUnless("bassline", notesOk);
    setNullUnless("drum", drumOk);
    auto removeUnless = [&](const char* k, auto ok) {
        auto it = hp.find(k);
        if (it != hp.end() && !ok(*it)) hp.erase(it);
    };
    removeUnless("bpm", [](const Json& v) { return inRange(v, 30, 300); });
    if (auto it = hp.find("vbars"); it != hp.end() && !inRange(*it, 0, 256)) *it = 0;
    for (const char* k : {"editLen", "boct", "creg"})
        removeUnless(k, [](const Json& v) { return !v.is_number() || inRange(v, -1000, 1000); });
    removeUnless("swing", [](const Json& v) { return inRange(v, 0, 100); });
    removeUnless("den", [](const Json& v) { return inRange(v, 0, 1); });
    for (const char* k : {"root", "scale", "genre", "style"})
        removeUnless(k, [](const Json& v) { return v.is_string(); });
    // A non-object vox becomes null; inside an object, each listed field that is not a finite
    // number from -100 to 100 is erased, non-numbers included.
    if (auto it = hp.find("vox"); it != hp.end()) {
        if (!isObj(*it)) {
            *it = nullptr;
        } else {
            for (const char* k : {"rough", "clarity", "breath", "vib", "vibRate", "vibDelay", "tone", "glide",
                                  "cons", "shift", "choir", "level"})
                if (auto f = it->find(k); f != it->end() && !inRange(*f, -100, 100)) it->erase(f);
        }
    }
    // A non-object inst is erased; an object keeps only its string entries.
    if (auto it = hp.find("inst"); it != hp.end()) {
        if (!isObj(*it)) {
            hp.erase(it);
        } else {
            Json keep = Json::object();
            for (auto e = it->begin(); e != it->end(); ++e)
                if (e.value().is_string()) keep[e.key()] = e.value();
            *it = std::move(keep);
        }
    }
}

StoreValidator storeCheck(std::string_view key) {
    // The table is built once on first call; an unknown key gets null, which the caller treats as
    // the type rule.
    static const std::unordered_map<std::string_view, StoreValidator> CHECKS = {
        {"theme", checkTheme},
        {"thKey", checkThKey},
        {"ss", checkSs},
        {"motif", checkMotif},
        {"tabLast", checkPlainObject},
        {"dsWork", checkNullOrObject},
        {"fmlab", checkNullOrObject},
        {"mix", checkNullOrObject},
        {"patch", checkNullOrObject},
        {"seq2", checkNullOrObject},
        {"dx7bank", checkNullOrObject},
        {"learn", checkLearn},
        {"song", checkSong},
        {"studio", checkStudio},
        {"hp", checkHp},
        {"snaps", checkSnaps},
        {"lib", checkLib},
        {"tab", checkNullOrString},
        {"uiMode", checkNullOrString},
        {"codeTab", checkNullOrString},
        {"curLesson", checkCurLesson},
    };
    auto it = CHECKS.find(key);
    return it == CHECKS.end() ? nullptr : it->second;
}

// null and discarded defaults accept anything; a numeric default of any kind accepts any finite
// number, so an integer default accepts 2.5; other default types refuse every value.
bool matchesDefault(const Json& value, const Json& def) {
    switch (def.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return true;
    case Json::value_t::array:
        return value.is_array();
    case Json::value_t::object:
        return value.is_object();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return finite(value);
    case Json::value_t::boolean:
        return value.is_boolean();
    case Json::value_t::string:
        return value.is_string();
    default:
        return false;
    }
}

} // namespace sv
