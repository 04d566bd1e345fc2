// The shared operations later modules extend: tabs, start functions, tab activation steps and
// Options sections. Each module adds itself from a static object in its own file.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace sv::gui {

class Shell;

// A tab: its key must be one of TAB_TABLE; its panel is built on first show.
struct TabSpec {
    std::string key;
    std::function<QWidget*(Shell&)> build;
};

// A start function, run guarded by boot(). Names listed in START_ORDER run at their place there;
// other names run after them in registration order. Throwing marks the function as failed.
struct StartFn {
    std::string name;
    std::function<void(Shell&)> run;
};

// A step of showTab's activation: runs after every tab change request (changed tells whether the
// tab changed), in ascending order, ties in registration order. Errors are caught and logged.
struct ActivationStep {
    std::string name;
    std::function<void(Shell&, const std::string& tab, bool changed)> run;
    int order = 100;
};

// An Options section: key stored in opTab, title in the section list, built on first show.
// Several modules may register parts of one section under the same key: the panel lists the
// section once and stacks the parts in ascending order (ties in registration order).
struct OptionsSection {
    std::string key;
    QString title;
    std::function<QWidget*(Shell&)> build;
    int order = 100;
};

std::vector<TabSpec>& tabRegistry();
std::vector<StartFn>& startRegistry();
std::vector<ActivationStep>& activationRegistry();
std::vector<OptionsSection>& optionsRegistry();

const TabSpec* findTab(const std::string& key);

// Start functions in the order boot runs them (the two phases joined).
extern const std::vector<std::string> START_ORDER_PHASE1;
extern const std::vector<std::string> START_ORDER_PHASE2;
// The Options sections in their order: key and title.
struct SectionDef {
    const char* key;
    const char* title;
};
extern const std::vector<SectionDef> OPTIONS_ORDER;

// Start functions of one phase, ordered.
std::vector<StartFn> startFunctions(int phase);
// Registered sections in OPTIONS_ORDER (unknown keys after them), one entry per key.
std::vector<OptionsSection> optionsSections();
// Every registered part of one section, in their order.
std::vector<OptionsSection> optionsSectionParts(const std::string& key);

struct RegisterTab {
    explicit RegisterTab(TabSpec t) { tabRegistry().push_back(std::move(t)); }
};
struct RegisterStart {
    explicit RegisterStart(StartFn s) { startRegistry().push_back(std::move(s)); }
};
struct RegisterActivation {
    explicit RegisterActivation(ActivationStep s) { activationRegistry().push_back(std::move(s)); }
};
struct RegisterOptionsSection {
    explicit RegisterOptionsSection(OptionsSection s) { optionsRegistry().push_back(std::move(s)); }
};

} // namespace sv::gui
