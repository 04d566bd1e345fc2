// Default values of the patch record that take more than a literal to write down.
#include "core/audio/patch/patch.hpp"

#include "core/util/number.hpp"

#include <cmath>
#include <numbers>

namespace sv {

std::array<Fm4Op, 4> defaultFm4Ops() {
    std::array<Fm4Op, 4> ops{};
    ops[0] =
        Fm4Op{.r = 1, .f = 0, .l = 0.8, .a = 0.002, .d = 0.8, .s = 0.6, .rl = 0.3, .v = 0.4, .extra = {}};
    ops[1] =
        Fm4Op{.r = 2, .f = 0, .l = 0.35, .a = 0.002, .d = 0.5, .s = 0.3, .rl = 0.3, .v = 0.6, .extra = {}};
    // Operators 3 and 4 start silent: a fresh FM4 oscillator is a plain two-operator stack.
    return ops;
}

SpecFrame sawSpectrum() {
    SpecFrame f{};
    for (int k = 1; k <= NPARTIALS; ++k)
        f[k - 1] = roundHalfUp(1e4 / k) / 1e4;
    return f;
}

std::array<double, LFO_SHAPE_POINTS> sineShape() {
    std::array<double, LFO_SHAPE_POINTS> s{};
    for (int i = 0; i < LFO_SHAPE_POINTS; ++i)
        s[i] = roundHalfUp(std::sin(2 * std::numbers::pi * i / LFO_SHAPE_POINTS) * 1000) / 1000;
    return s;
}

std::array<Macro, NMACROS> defaultMacros() {
    auto target = [](const char* path, double min, double max) { return MacroTarget{path, min, max, {}}; };
    return {{
        {"Brightness", 0.5, {target("filter.cutoff", 300, 9000)}, {}},
        {"Space", 0, {target("fx.rmix", 0, 0.5), target("fx.dmix", 0, 0.35)}, {}},
        {"Softness", 0, {target("aenv.a", 0.002, 1.2), target("aenv.r", 0.2, 2)}, {}},
        {"Grit", 0, {target("fx.drive", 0, 0.7)}, {}},
    }};
}

std::array<Osc, NOSC> defaultOscs() {
    std::array<Osc, NOSC> osc{};
    osc[0].on = true;
    return osc;
}

} // namespace sv
