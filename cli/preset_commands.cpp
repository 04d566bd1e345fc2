// sonorvale-cli presets: the factory patches with their categories, as JSON.
#include "cli/command_registry.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/presets.hpp"

#include <iostream>

namespace sv::cli {
namespace {

// For each factory patch, lists every category whose preset list names it. "Init" gets an empty
// category instead of a presetCategory lookup.
int runPresets(bool withPatches) {
    Json list = Json::array();
    for (const auto& p : PRESETS().all()) {
        Json cats = Json::array();
        for (const auto& c : PRESET_CATS())
            if (std::find(c.presets.begin(), c.presets.end(), p.name) != c.presets.end()) cats.push_back(c.name);
        Json e = {{"name", p.name}, {"category", p.name == "Init" ? "" : presetCategory(p.name)}, {"categories", cats}};
        // The full patch JSON is added only with --patches.
        if (withPatches) e["patch"] = toJson(p.patch);
        list.push_back(std::move(e));
    }
    Json order = Json::array();
    // Categories are listed in PRESET_CATS order, each with its presets in stored order.
    for (const auto& c : PRESET_CATS()) order.push_back({{"name", c.name}, {"presets", c.presets}});
    std::cout << Json{{"presets", list}, {"categories", order}}.dump(1) << "\n";
    return 0;
}

const RegisterGroup presetGroup{
    {"presets", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         // Shared with the callback so the flag outlives this registration lambda.
         auto withPatches = std::make_shared<bool>(false);
         auto* sub =
             app.add_subcommand("presets", "list the factory synth patches with their categories (JSON)");
         sub->add_flag("--patches", *withPatches, "include each complete patch");
         sub->callback([withPatches, &exitCode] { exitCode = runPresets(*withPatches); });
     }}};

} // namespace
} // namespace sv::cli
