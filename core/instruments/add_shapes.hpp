// Spectrum shapes and frame sweeps of the additive oscillator: the levels of partials 1..64 made
// from a shape function, as the Add panel and the factory patches use them.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/random.hpp"

#include <functional>
#include <string>
#include <vector>

namespace sv {

// Level of partial k (1..64) before normalising; may be any number.
using AddShapeFn = std::function<double(int k, Rng& rng)>;

struct AddShape {
    std::string name;
    AddShapeFn fn;
};

struct AddMorph {
    std::string name;
    std::function<std::vector<SpecFrame>(Rng& rng)> frames;
};

// "Saw", "Square", "Triangle", "Sine", "Organ 8′ 4′ 2⅔′", "Hollow", "Vocal “ah”", "Vocal “ee”",
// "Brass", "Glassy", "Random", in this order.
const std::vector<AddShape>& ADD_SHAPES();
// "Dark → bright", "Ah → ee → oo", "Saw → square → sine", "Harmonic sweep".
const std::vector<AddMorph>& ADD_MORPHS();

// A frame from a shape: negative levels and non-numbers count as 0, the largest becomes 1 (all
// zeros stay zeros), every level rounded to 4 decimals.
SpecFrame specOf(const AddShapeFn& shape, Rng& rng);

// The shape or sweep of that name, or nullptr.
const AddShape* findAddShape(std::string_view name);
const AddMorph* findAddMorph(std::string_view name);

} // namespace sv
