// The shared operations later modules extend: tabs, start functions, tab activation steps and
// Options sections. Each module adds itself from a static object in its own file.
#include "gui/shell/registry.hpp"

#include <algorithm>

namespace sv::gui {

// Each registry is a function-local static, created on first use, so static Register objects in
// other files can add to it whatever order those files initialise in.
std::vector<TabSpec>& tabRegistry() {
    static std::vector<TabSpec> v;
    return v;
}
std::vector<StartFn>& startRegistry() {
    static std::vector<StartFn> v;
    return v;
}
std::vector<ActivationStep>& activationRegistry() {
    static std::vector<ActivationStep> v;
    return v;
}
std::vector<OptionsSection>& optionsRegistry() {
    static std::vector<OptionsSection> v;
    return v;
}

// Linear search; when a key is registered twice, the first registration is returned.
const TabSpec* findTab(const std::string& key) {
    for (const auto& t : tabRegistry())
        if (t.key == key) return &t;
    return nullptr;
}

// A name's position here is its run order within phase 1.
const std::vector<std::string> START_ORDER_PHASE1 = {
    "initSynthTab", "initTheoryTab", "initTimeTab", "initComposeTab", "initHelperTab", "initCatalogueTab",
    "initSongTab",  "initReharm",    "initMidi",    "initVocal",      "initTracker",   "initSampler",
    "initRecButton", "initDrumSynth", "initTheme",  "initDspMeter",   "initMPE",       "initRand2",
    "initAsk",      "initLearn",     "initPractice"};
const std::vector<std::string> START_ORDER_PHASE2 = {
    "initTabScroll", "initTabGroups", "initStudio", "initFMLab",   "initSessions", "initOptions", "initBoot",
    "initProject",   "initFlow",      "initSend",   "initClassical", "initMetro",  "initCardExamples"};

// A key's position here is its rank in optionsSections; keys not listed sort after all of these.
const std::vector<SectionDef> OPTIONS_ORDER = {
    {"startup", "Startup sound"}, {"audio", "Audio & display"}, {"lang", "Language"},
    {"theme", "Theme"},           {"midi", "MIDI"},             {"sessions", "Sessions"},
    {"project", "Project folder"}, {"files", "Files"},          {"keyboard", "Keyboard"},
    {"diag", "Diagnostics"},      {"about", "About & licences"}};

// rank gives (phase, position). "initMidi" gives {1, 8}; a name in neither list gives {2, 1000},
// so it joins phase 2 after every listed name. Any phase other than 1 or 2 gets an empty list.
std::vector<StartFn> startFunctions(int phase) {
    auto rank = [](const std::string& name) -> std::pair<int, int> {
        for (int p = 1; p <= 2; ++p) {
            const auto& order = p == 1 ? START_ORDER_PHASE1 : START_ORDER_PHASE2;
            auto it = std::find(order.begin(), order.end(), name);
            if (it != order.end()) return {p, int(it - order.begin())};
        }
        return {2, 1000}; // unknown names run last, in registration order
    };
    std::vector<StartFn> out;
    for (const auto& s : startRegistry())
        if (rank(s.name).first == phase) out.push_back(s);
    // Comparing positions is enough because every entry in out has the same phase; stable_sort
    // keeps unlisted names, which all tie at 1000, in registration order.
    std::stable_sort(out.begin(), out.end(),
                     [&](const StartFn& a, const StartFn& b) { return rank(a.name).second < rank(b.name).second; });
    return out;
}

// Keeps the first registration of each key, whose title the panel lists. Unknown keys all rank
// 1000 and so follow the listed ones in registration order.
std::vector<OptionsSection> optionsSections() {
    auto rank = [](const std::string& key) {
        for (size_t i = 0; i < OPTIONS_ORDER.size(); ++i)
            if (key == OPTIONS_ORDER[i].key) return int(i);
        return 1000;
    };
    std::vector<OptionsSection> out;
    for (const auto& s : optionsRegistry())
        if (std::none_of(out.begin(), out.end(), [&](const OptionsSection& o) { return o.key == s.key; }))
            out.push_back(s);
    std::stable_sort(out.begin(), out.end(),
                     [&](const OptionsSection& a, const OptionsSection& b) { return rank(a.key) < rank(b.key); });
    return out;
}

// Every registration with this key, sorted by order: parts registered with orders 100, 50, 100
// come out as the 50 first, then the two 100s as registered.
std::vector<OptionsSection> optionsSectionParts(const std::string& key) {
    std::vector<OptionsSection> out;
    for (const auto& s : optionsRegistry())
        if (s.key == key) out.push_back(s);
    std::stable_sort(out.begin(), out.end(),
                     [](const OptionsSection& a, const OptionsSection& b) { return a.order < b.order; });
    return out;
}

} // namespace sv::gui
