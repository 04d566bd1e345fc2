// The factory patch table and its category lists, in the order the browser shows them.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/store/instruments.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

struct FactoryPreset {
    std::string name;
    Patch patch;
};

// Every factory patch in definition order, starting with "Init". Built on first use (never during
// static initialisation, since the Init patch it starts from is itself a global).
class PresetTable {
public:
    const std::vector<FactoryPreset>& all() const { return list_; }
    // The patch with this name, or nullptr.
    const Patch* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    size_t size() const { return list_.size(); }

    // Adds a name only when it is not present yet (later groups never replace earlier patches).
    void add(std::string name, Patch p);

private:
    std::vector<FactoryPreset> list_;
};

const PresetTable& PRESETS();

// Category name to ordered patch names, categories in their fixed order. A category whose
// patches come with oscillators this program does not have yet holds an empty list.
const std::vector<PresetCategory>& PRESET_CATS();

// The names of the categories, in order, whether or not they hold patches yet.
const std::vector<std::string>& presetCategoryOrder();

// The browser category of a patch: the first category whose list holds it, else "Other".
std::string presetCategory(std::string_view name);

// The level trims of the hip-hop keys and leads: every given oscillator level is multiplied by the
// trim, capped at 1 and rounded to 2 decimals, before the patch is built.
std::optional<double> presetLevelTrim(std::string_view name);

} // namespace sv
