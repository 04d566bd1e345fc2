// The drawn LFO cycle: its starting shapes and how a drag paints points into it.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/random.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace sv {

using LfoShape = std::array<double, LFO_SHAPE_POINTS>;

// Names of the starting shapes, in the order the editor offers them.
const std::vector<std::string>& LFO_SHAPES();
// The named shape (3 decimals); "Random steps" draws from rng. Unknown names answer nullopt.
std::optional<LfoShape> lfoShape(const std::string& name, Rng& rng);

// Paints the point under (x, y) of a w × h canvas: index clamp(round(x/w × 31), 0, 31), value
// clamp(1 − 2y/h, −1, 1) to 3 decimals. With a previous index, the points between are set on a
// straight line from it. Answers the index painted.
int paintShape(LfoShape& s, double x, double y, double w, double h, std::optional<int> last);

} // namespace sv
