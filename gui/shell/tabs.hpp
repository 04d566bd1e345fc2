// The tab table (keys, labels, groups) and the rules that pick which tab to show.
#pragma once

#include <string>
#include <vector>

namespace sv::gui {

struct TabDef {
    const char* key;
    const char* label;
    const char* group; // "create" or "theory"
};
// Every tab key in bar order, group by group; "first" shows the Learn tab in First-steps mode.
extern const std::vector<TabDef> TAB_TABLE;

struct TabGroupDef {
    const char* key;
    const char* label;
};
extern const std::vector<TabGroupDef> TAB_GROUPS; // "Create", "Theory"

const TabDef* tabDef(const std::string& key);
// The groups that have at least one button, in bar order. The group bar shows only when there
// are two or more: a single group's button would lead nowhere.
std::vector<std::string> tabGroupsInUse();
// A tab that belongs to no group counts as Create.
std::string groupOf(const std::string& key);

// TABS: the registered real tabs (every key but "first") in bar order.
std::vector<std::string> tabKeys();
// The bar's buttons: TABS plus "first" when the Learn tab exists, in bar order.
std::vector<std::string> buttonKeys();
bool isTab(const std::string& key);

// The tab showTab shows for a request: "first" shows "learn"; an unknown key becomes "synth",
// or the first registered tab when there is no Synthesis tab; empty when no tab exists.
std::string resolveTab(const std::string& requested);

// The tab start-up asks for: the --tab key when it names a tab or "first", else the stored tab,
// else "first" (resolveTab then picks the tab actually shown).
std::string startTab(const std::string& option, const std::string& stored);

// The tab pressing a group's button shows: its remembered tab when that still belongs to it, else
// the group's first button. Empty when the group has no tabs.
std::string groupTarget(const std::string& group, const std::string& remembered);

} // namespace sv::gui
