// The rhythm recommender.
#include "core/compose/helper/hp_drums.hpp"

#include "core/util/number.hpp"

#include <algorithm>

namespace sv {
namespace {

// A lane missing from the map reads as no hit.
bool hit(const DrumGrid& g, const std::string& lane, int step) {
    auto it = g.find(lane);
    return it != g.end() && it->second[size_t(step)];
}

// Writes the cell, creating the lane if needed. Only an off-to-on change enters added, and turning
// a cell off always removes it from added.
void set(DrumAction& a, const std::string& lane, int step, bool on) {
    bool& cell = a.grid[lane][size_t(step)];
    if (on && !cell) a.added.insert({lane, step});
    if (!on) a.added.erase({lane, step});
    cell = on;
}

// Claps join the snare lane and open hats the closed hats, so a match looks at the groove's shape.
DrumGrid merged(const DrumGrid& g) {
    // Only kick, snare, hat and perc are written, so claps and open hats count through their
    // partners when matching.
    DrumGrid m = emptyGrid();
    for (int i = 0; i < 16; ++i) {
        m["kick"][size_t(i)] = hit(g, "kick", i);
        m["snare"][size_t(i)] = hit(g, "snare", i) || hit(g, "clap", i);
        m["hat"][size_t(i)] = hit(g, "hat", i) || hit(g, "ohat", i);
        m["perc"][size_t(i)] = hit(g, "perc", i);
    }
    return m;
}

// Shared hits divided by the user's hits plus a quarter for each template-only hit. Four user hits
// with three shared, and four more in the template, give 3 / (4 + 1) = 0.6. No hits anywhere gives
// 0.
double matchScore(const DrumGrid& user, const DrumGrid& tpl) {
    double both = 0, either = 0;
    for (const char* lane : LANES_D)
        for (int i = 0; i < 16; ++i) {
            const bool u = hit(user, lane, i), t = hit(tpl, lane, i);
            if (u && t) ++both;
            if (u)
                either += 1;
            else if (t)
                either += 0.25;
        }
    return either > 0 ? both / either : 0;
}

std::string joined(const std::vector<std::string>& xs) {
    std::string out;
    for (size_t i = 0; i < xs.size(); ++i)
        out += (i ? ", " : "") + xs[i];
    return out;
}

// Lowers ASCII letters only.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

std::vector<NamedGrid> builtinStyles() {
    std::vector<NamedGrid> out;
    for (const DrumStyle& s : STYLES)
        out.push_back({s.name, tplGrid(s.name)});
    return out;
}

DrumGrid foldLanes(const std::map<std::string, std::string>& lanes) {
    static const std::map<std::string, std::string> FOLD = {
        {"kick", "kick"}, {"kickx", "kick"}, {"snare", "snare"}, {"clap", "clap"},
        {"hat", "hat"},   {"ride", "hat"},   {"shaker", "hat"},  {"ohat", "ohat"},
        {"perc", "perc"}, {"rim", "perc"},   {"tom", "perc"},    {"cowbell", "perc"}};
    DrumGrid g = emptyGrid();
    for (const auto& [src, text] : lanes) {
        auto to = FOLD.find(src);
        if (to == FOLD.end()) continue;
        const bool ghostsCount = src == "hat" || src == "shaker";
        // Text shorter than 16 leaves the remaining steps off; characters past step 16 are
        // ignored.
        for (size_t i = 0; i < 16 && i < text.size(); ++i) {
            const char c = text[i];
            if (c != '.' && (ghostsCount || c != 'g')) g[to->second][i] = true;
        }
    }
    return g;
}

std::vector<NamedGrid> withGrooves(std::vector<NamedGrid> styles, const std::vector<GrooveSource>& grooves) {
    for (const GrooveSource& gs : grooves) {
        // Only a groove of exactly one four-beat bar at 16 steps can be used.
        if (gs.res != 16 || gs.beats != 4 || gs.bars != 1) continue;
        // An existing name wins, including one added by an earlier groove in the same list.
        if (findStyle(styles, gs.name)) continue;
        styles.push_back({gs.name, foldLanes(gs.lanes)});
    }
    return styles;
}

const DrumGrid* findStyle(const std::vector<NamedGrid>& styles, const std::string& name) {
    for (const NamedGrid& s : styles)
        if (s.name == name) return &s.grid;
    return nullptr;
}

int laneHits(const DrumGrid& g, const std::string& lane) {
    auto it = g.find(lane);
    return it == g.end() ? 0 : static_cast<int>(std::count(it->second.begin(), it->second.end(), true));
}

// Only the LANES_D lanes are checked.
bool gridEmpty(const DrumGrid& g) {
    for (const char* lane : LANES_D)
        if (laneHits(g, lane)) return false;
    return true;
}

std::string laneName(const std::string& lane) {
    static const std::map<std::string, std::string> N = {{"kick", "Kick"},     {"snare", "Snare"},
                                                         {"clap", "Clap"},     {"hat", "Closed hat"},
                                                         {"ohat", "Open hat"}, {"perc", "Perc"}};
    auto it = N.find(lane);
    return it == N.end() ? lane : it->second;
}

DrumAction dmComplete(const DrumGrid& g, const std::vector<NamedGrid>& styles, const std::string& chosen) {
    DrumAction a;
    a.grid = emptyGrid();
    // The result starts from a copy of the LANES_D lanes of g only.
    for (const char* lane : LANES_D)
        for (int i = 0; i < 16; ++i)
            a.grid[lane][size_t(i)] = hit(g, lane, i);
    if (gridEmpty(g)) {
        const DrumGrid* tpl = findStyle(styles, chosen);
        // The chosen style if found, else the first style. With no styles, nothing loads, but the
        // status still names chosen.
        const std::string name = tpl ? chosen : styles.empty() ? chosen : styles.front().name;
        if (!tpl && !styles.empty()) tpl = &styles.front().grid;
        if (tpl)
            for (const char* lane : LANES_D)
                for (int i = 0; i < 16; ++i)
                    if (hit(*tpl, lane, i)) set(a, lane, i, true);
        a.status = "Empty grid: loaded " + name + ". Program a few hits first to get a matched completion.";
        return a;
    }
    // With no styles, a non-empty grid comes back as a copy with no status or genre.
    if (styles.empty()) return a;
    const DrumGrid user = merged(g);
    size_t best = 0;
    double bestScore = -1;
    for (size_t i = 0; i < styles.size(); ++i) {
        const double sc = matchScore(user, merged(styles[i].grid));
        // The strict comparison keeps the first of equal scores, and the start of -1 makes style 0
        // win even at a score of 0.
        if (sc > bestScore) {
            bestScore = sc;
            best = i;
        }
    }
    const NamedGrid& win = styles[best];
    a.genre = win.name;
    static const std::map<std::string, std::vector<std::string>> PARTNER = {
        {"clap", {"snare"}}, {"snare", {"clap"}}, {"ohat", {"hat"}}};
    std::vector<std::string> filled, repeated;
    for (const char* lane : LANES_D) {
        const std::string l = lane;
        // An empty lane is filled from the winner unless its partner has hits or the winner's lane
        // is empty too. The partners are snare for clap, clap for snare, and closed hat for open
        // hat.
        if (laneHits(g, l) == 0) {
            bool partnered = false;
            if (auto p = PARTNER.find(l); p != PARTNER.end())
                for (const std::string& other : p->second)
                    partnered = partnered || laneHits(g, other) > 0;
            if (partnered || laneHits(win.grid, l) == 0) continue;
            for (int i = 0; i < 16; ++i)
                if (hit(win.grid, l, i)) set(a, l, i, true);
            filled.push_back(lower(laneName(l)));
            continue;
        }
        // A lane with hits only in steps 0–7 gets them copied 8 steps later: hits on 0 and 6 add 8
        // and 14.
        bool firstHalf = true;
        for (int i = 8; i < 16; ++i)
            firstHalf = firstHalf && !hit(g, l, i);
        if (!firstHalf) continue;
        for (int i = 0; i < 8; ++i)
            if (hit(g, l, i)) set(a, l, i + 8, true);
        repeated.push_back(lower(laneName(l)));
    }
    // The score is shown as a rounded percentage, so 0.6 reads "60% match".
    a.status = "Closest style: " + win.name + " (" + numText(roundHalfUp(bestScore * 100)) + "% match). ";
    if (!filled.empty()) a.status += "Filled " + joined(filled) + ". ";
    if (!repeated.empty()) a.status += "Repeated your " + joined(repeated) + " idea across the bar. ";
    if (filled.empty() && repeated.empty()) a.status += "Every lane already has hits; try Vary.";
    // Trims the trailing space left by the status sentences.
    while (!a.status.empty() && a.status.back() == ' ')
        a.status.pop_back();
    return a;
}

DrumAction dmVary(const DrumGrid& g, Rng& rng) {
    static const char* const NAMES[5] = {"kick pickup", "ghost snare", "hat shuffle", "perc accent",
                                         "open-hat lift"};
    DrumAction a;
    a.grid = emptyGrid();
    for (const char* lane : LANES_D)
        for (int i = 0; i < 16; ++i)
            a.grid[lane][size_t(i)] = hit(g, lane, i);
    const int first = rng.below(5);
    int second = rng.below(4);
    // Shifting second up past first keeps the two moves different.
    if (second >= first) ++second;
    const auto pick = [&](std::initializer_list<int> steps) {
        // Picks one of the listed steps at random.
        return *(steps.begin() + rng.below(static_cast<int>(steps.size())));
    };
    for (int move : {first, second}) {
        switch (move) {
        case 0: {
            const int st = pick({14, 15, 7, 11});
            set(a, "kick", st, !a.grid["kick"][size_t(st)]);
            break;
        }
        case 1:
            set(a, "snare", pick({6, 10, 15, 3}), true);
            break;
        case 2: {
            // Drops one existing closed hat at random, then sets one on an odd step from 1 to 15.
            std::vector<int> hats;
            for (int i = 0; i < 16; ++i)
                if (a.grid["hat"][size_t(i)]) hats.push_back(i);
            if (!hats.empty()) set(a, "hat", hats[size_t(rng.below(static_cast<int>(hats.size())))], false);
            set(a, "hat", 1 + 2 * rng.below(8), true);
            break;
        }
        case 3:
            set(a, "perc", pick({3, 7, 11, 14}), true);
            break;
        default: {
            const int st = pick({2, 6, 10, 14});
            set(a, "ohat", st, !a.grid["ohat"][size_t(st)]);
        }
        }
    }
    // The moves are named in the order they were drawn.
    a.status = std::string("Varied: ") + NAMES[first] + ", " + NAMES[second] + ".";
    return a;
}

DrumAction dmFill(const DrumGrid& g) {
    DrumAction a;
    a.grid = emptyGrid();
    for (const char* lane : LANES_D)
        for (int i = 0; i < 16; ++i)
            a.grid[lane][size_t(i)] = hit(g, lane, i);
    // Steps 12–15 take snare, while the kicks on 14 and 15 and the open hat on 14 are cleared;
    // earlier cells are left as they were.
    for (int i = 12; i < 16; ++i)
        set(a, "snare", i, true);
    set(a, "kick", 14, false);
    set(a, "kick", 15, false);
    set(a, "ohat", 14, false);
    a.status = "Added a 16th-note snare fill on beat 4. Use it as the last bar before a new section.";
    return a;
}

DrumAction dmLoadStyle(const std::vector<NamedGrid>& styles, const std::string& name) {
    DrumAction a;
    const DrumGrid* g = findStyle(styles, name);
    // An unknown name gives an empty grid, yet the status still says it was loaded; added stays
    // empty either way.
    a.grid = g ? *g : emptyGrid();
    a.status = "Loaded " + name + ".";
    return a;
}

DrumAction dmClear() {
    DrumAction a;
    a.grid = emptyGrid();
    a.status = "Cleared. Add a few hits, then press Complete.";
    return a;
}

} // namespace sv
