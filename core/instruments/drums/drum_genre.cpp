// Genre to kit table.
#include "core/instruments/drums/drum_genre.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace sv {

namespace {

// A rule matches when the id is in ids, or when the family is in families and the id is not in
// except. The except list only affects the family test.
struct Rule {
    const char* kit;
    std::initializer_list<std::string_view> ids;
    std::initializer_list<std::string_view> families;
    std::initializer_list<std::string_view> except;
};

// The comparison is exact and case-sensitive on whole strings.
bool in(std::initializer_list<std::string_view> list, const std::string& x) {
    return std::find(list.begin(), list.end(), x) != list.end();
}

// In order: the first rule that matches wins.
const Rule RULES[] = {
    {"Drum & bass", {"dnb", "jungle", "liquid", "neuro", "halftime"}, {}, {}},
    {"Rock",
     {"rock", "punk", "metal", "grunge", "poppunk", "shoegaze", "postpunk", "motorik", "indie", "country",
      "halfshuffle", "ballad128"},
     {},
     {}},
    {"Jazz brushes", {"swing", "bebop", "modal", "jazzwaltz", "bossa", "shuffle"}, {}, {}},
    {"Latin percussion",
     {"son", "cumbia", "samba", "bachata", "merengue", "tango", "bembe", "corridos", "salsa", "rumba"},
     {},
     {}},
    {"Amapiano", {"amapiano", "afrohouse", "gqom"}, {}, {}},
    {"Disco", {"disco", "boogie", "phillysoul", "nudisco"}, {}, {}},
    {"Dub & reggae", {"onedrop", "dub", "ska", "reggae", "rocksteady"}, {}, {}},
    {"Minimal", {"minimal", "microhouse"}, {}, {}},
    {"8-bit", {"chiptune"}, {}, {}},
    {"Orchestral", {}, {"Classical"}, {}},
    {"Trap",
     {"trap",        "drill",  "rage",     "plugg",   "pluggnb", "ukdrill",  "nydrill",
      "sampledrill", "emorap", "cloudrap", "jerk",    "memphis", "phonk",    "trapsoul",
      "latintrap",   "crunk",  "snap",     "ratchet", "hyphy",   "afroswing"},
     {"Producer styles"},
     {"drunkswing", "chipmunk", "subaqua"}},
    {"Boom bap", {"boombap", "drunkswing", "chipmunk", "acidjazz"}, {}, {}},
    {"Lo-fi", {"lofi", "lofihouse", "triphop", "chillwave", "subaqua", "futuregarage", "ambient"}, {}, {}},
    {"808-style",
     {"electro", "synthwave", "italo", "synthpop", "gfunk", "bounce", "dancehall", "dembow", "moombahton",
      "baile", "miami", "newjack", "boogie"},
     {},
     {}},
    {"Techno", {"dubstep", "neuro"}, {"Techno & electro", "Trance & hard dance"}, {}},
    {"909-style",
     {"ukg", "speedgarage", "bassline", "ballroom", "eurodance", "bigroom", "jersey", "footwork", "amapiano",
      "gqom", "kuduro", "ukfunky", "dancepop", "hyperpop", "futurebass", "grime", "electroswing"},
     {"House & disco"},
     {}},
    {"Acoustic-ish",
     {"dnb", "jungle", "liquid", "bigbeat", "idm"},
     {"Rock & pop", "Soul & funk", "Blues & jazz", "Latin & Caribbean", "African", "Other meters"},
     {}},
};

} // namespace

std::optional<std::string> dsGenreKit(const std::string& id, const std::string& family) {
    // An empty id gives no kit, whatever the family.
    if (id.empty()) return std::nullopt;
    for (const Rule& r : RULES) {
        // Rules are tried in order, and within a rule the id test comes first. So "dnb" stops at
        // "Drum & bass" and never reaches "Acoustic-ish", and "boogie" stops at "Disco". A
        // "drunkswing" id in the "Producer styles" family is excluded from Trap and then found by
        // id under "Boom bap".
        if (in(r.ids, id)) return r.kit;
        if (in(r.families, family) && !in(r.except, id)) return r.kit;
    }
    // An id that no rule matches, with a family that no rule matches either, falls back to
    // "808-style".
    return "808-style";
}

} // namespace sv
