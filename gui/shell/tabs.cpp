// The tab table (keys, labels, groups) and the rules that pick which tab to show.
#include "gui/shell/tabs.hpp"

#include "gui/shell/registry.hpp"

#include <algorithm>

namespace sv::gui {

// Entries are listed in the order buttonKeys and tabKeys return them. "first" has no tab of its
// own: it is served by the Learn tab, and it gets a button only when that tab exists.
const std::vector<TabDef> TAB_TABLE = {
    {"synth", "Synthesis", "create"},
    {"drums", "Drum Synth", "create"},
    {"fmlab", "FM Lab", "create"},
    {"drone", "Drone", "create"},
    {"seq", "Sequencer", "create"},
    {"vocal", "Vocals", "create"},
    {"score", "Notation", "create"},
    {"sampler", "Sampler", "create"},
    {"studio", "Studio", "create"},
    {"tracker", "Tracker", "create"},
    {"song", "Arrange Scenes", "create"},
    {"helper", "Producer Helper", "create"},
    {"code", "Code", "create"},
    {"first", "First steps", "theory"},
    {"learn", "Learn", "theory"},
    {"theory", "Theory I · Harmony", "theory"},
    {"time", "Theory II · Time", "theory"},
    {"compose", "Theory III · Composition", "theory"},
    {"catalogue", "Genre Catalogue", "theory"},
};

const std::vector<TabGroupDef> TAB_GROUPS = {{"create", "Create"}, {"theory", "Theory"}};

// A linear scan that returns null for keys not in the table.
const TabDef* tabDef(const std::string& key) {
    for (const auto& t : TAB_TABLE)
        if (key == t.key) return &t;
    return nullptr;
}

// Groups follow TAB_GROUPS order, and a group is listed only when at least one of its tabs has a
// button.
std::vector<std::string> tabGroupsInUse() {
    const auto keys = buttonKeys();
    std::vector<std::string> out;
    for (const auto& g : TAB_GROUPS)
        if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return groupOf(k) == g.key; }))
            out.push_back(g.key);
    return out;
}

// Keys not in the table count as "create".
std::string groupOf(const std::string& key) {
    const TabDef* d = tabDef(key);
    return d ? d->group : "create";
}

std::vector<std::string> tabKeys() {
    std::vector<std::string> out;
    for (const auto& t : TAB_TABLE)
        if (std::string(t.key) != "first" && findTab(t.key)) out.push_back(t.key);
    return out;
}

std::vector<std::string> buttonKeys() {
    std::vector<std::string> out;
    for (const auto& t : TAB_TABLE) {
        const std::string key = t.key;
        // The "first" button depends on whether "learn" exists, not on "first" itself.
        if (key == "first" ? findTab("learn") != nullptr : findTab(key) != nullptr) out.push_back(key);
    }
    return out;
}

bool isTab(const std::string& key) { return key != "first" && tabDef(key) && findTab(key); }

// For example, "first" becomes "learn". If that is missing, the result is "synth", then the first
// entry of tabKeys, and an empty string when no tab exists at all.
std::string resolveTab(const std::string& requested) {
    const std::string key = requested == "first" ? "learn" : requested;
    if (isTab(key)) return key;
    if (isTab("synth")) return "synth";
    const auto keys = tabKeys();
    return keys.empty() ? std::string() : keys.front();
}

// A known option wins. A stored key is returned without checking it. With neither, the start tab
// is "first".
std::string startTab(const std::string& option, const std::string& stored) {
    auto named = [](const std::string& k) { return k == "first" || isTab(k); };
    if (named(option)) return option;
    if (!stored.empty()) return stored; // an unknown stored key falls back in resolveTab
    return "first";
}

// The remembered tab is used only if it belongs to this group and has a button; otherwise the
// result is the group's first button, or an empty string.
std::string groupTarget(const std::string& group, const std::string& remembered) {
    if (!remembered.empty() && groupOf(remembered) == group) {
        const auto keys = buttonKeys();
        if (std::find(keys.begin(), keys.end(), remembered) != keys.end()) return remembered;
    }
    for (const auto& k : buttonKeys())
        if (groupOf(k) == group) return k;
    return {};
}

} // namespace sv::gui
