// Morph: a patch part of the way from a base towards a target; LOGISH paths move geometrically.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"

#include <string>
#include <string_view>

namespace sv {

// Paths whose values are heard on a log scale: they contain "cutoff", "dtone", "crate",
// "dtime", "rsize" or "idecay", or end in ".rate", ".a", ".d" or ".r".
bool LOGISH(std::string_view path);

// Walks the base: lists element by element, objects key by key (a place the target lacks keeps
// the base value), the top-level macros taken from the base. Two numbers meet geometrically on a
// LOGISH path when both are above 0, else linearly (whole-number fields rounded); anything else
// switches from the base to the target at f = 0.5.
Json lerpPatch(const Json& base, const Json& target, double f);
Patch lerpPatch(const Patch& base, const Patch& target, double f);

// What the module column is built from: oscillator waves, switches, unison, tables and VA
// shapes, the filter's type, slope and ladder mode, and every mod slot's source and destination.
std::string structureSignature(const Patch& p);

} // namespace sv
