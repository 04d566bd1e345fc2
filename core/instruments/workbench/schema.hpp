// The patch's fields as one table of paths and allowed values, read from the records' field
// lists: sanitizePatch forces a patch from outside into it, Mutate and Morph read its rows.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace sv {

// One numeric field of the patch by its dotted path ("osc.2.detune", "filter.cutoff").
struct FieldSpec {
    std::string path;
    double lo, hi;
    double step;  // the slider step; 0 when the field has no slider of its own
    bool log;     // the slider is logarithmic
    bool integer; // the field only holds whole numbers
};

// Every numeric field of a patch (lists of records at their default length, drawn shapes and
// step lists left out), in field-list order.
const std::vector<FieldSpec>& patchFieldSpecs();
// The row of a path, or nullptr when it names no numeric field.
const FieldSpec* fieldSpec(std::string_view path);

// A slider as Mutate sees it.
struct SliderDesc {
    std::string path;
    double min, max, step;
    bool log = false;
};
// The sliders a patch shows when no on-screen column describes them: every field with a slider
// step, leaving out switched-off oscillators and the macros.
std::vector<SliderDesc> schemaSliders(const Patch& p);

// Macro names are cut to this many characters; an empty one reads "Macro".
inline constexpr int MACRO_NAME_MAX = 16;
// True when a macro may move this path: a number of an oscillator, the filter, an envelope
// stage, an LFO rate, the step LFO's smoothing, the built-in effects, cross-FM, glide or the
// velocity-to-level amount.
bool macroTargetAllowed(std::string_view path);

// Normalises, then forces every field into its allowed set: numbers clamped (a value that is not
// finite becomes the lower end), unknown choices take their default, rack entries of unknown
// type dropped and the rest rebuilt from their type, macro names and targets held to their limits.
Patch sanitizePatch(const Json& source);
Patch sanitizePatch(Patch p);

// The first `n` code points of UTF-8 text (never a broken sequence).
std::string cutCodePoints(std::string_view s, size_t n);

} // namespace sv
