// Lookups over the fixed theory tables.
#include "core/theory/tables.hpp"

#include "core/theory/notes.hpp"

#include <algorithm>

namespace sv {

// The function-local static is built once, and its initialisation is safe across threads. Each
// entry keeps the views from CHORDS, so the table must outlive every caller.
const std::vector<ChordDef>& chordDefs() {
    // Built on first use so that no other start-up code can see it half made.
    static const std::vector<ChordDef> defs = [] {
        std::vector<ChordDef> out;
        out.reserve(CHORDS.size());
        for (const auto& c : CHORDS) {
            std::vector<int> semis;
            for (const auto& step : parseFormula(c.formula))
                semis.push_back(step.semis);
            out.push_back({c.sym, c.name, c.formula, std::move(semis)});
        }
        return out;
    }();
    return defs;
}

// Linear search returning the first match; the pointer stays valid for the program's life because
// the static vector is never changed after it is built.
const ChordDef* chordBy(std::string_view sym) {
    for (const auto& d : chordDefs())
        if (d.sym == sym) return &d;
    return nullptr;
}

const ScaleEntry* findScale(std::string_view name) {
    for (const auto& s : SCALES)
        if (s.name == name) return &s;
    return nullptr;
}

// The formula is parsed again on every call; nothing is cached.
std::vector<int> scaleSemis(std::string_view scale) {
    const ScaleEntry* s = findScale(scale);
    if (!s) return {};
    std::vector<int> semis;
    for (const auto& step : parseFormula(s->formula))
        semis.push_back(step.semis);
    return semis;
}

int scaleSearchRank(std::string_view name) {
    auto it = std::find(SCALE_SEARCH_ORDER.begin(), SCALE_SEARCH_ORDER.end(), name);
    return it == SCALE_SEARCH_ORDER.end() ? -1 : static_cast<int>(it - SCALE_SEARCH_ORDER.begin());
}

bool isUpperSymbol(std::string_view sym) {
    return std::find(UPPER.begin(), UPPER.end(), sym) != UPPER.end();
}

// Example: "m7" gives "7", "m" gives "", and "7", absent from RSUF, gives "7" itself. In that last
// case the result views the caller's own text, so it lives only as long as that.
std::string_view romanSuffix(std::string_view sym) {
    for (const auto& [s, suffix] : RSUF)
        if (s == sym) return suffix;
    return sym;
}

} // namespace sv
