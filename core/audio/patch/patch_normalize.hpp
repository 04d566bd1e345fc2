// normalizePatch: the one way any stored, old, partial or hostile patch becomes a complete one.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"

#include <string_view>

namespace sv {

// Answers a complete patch for any JSON value; the source is never changed. Missing fields take
// their defaults, old fields are migrated, keys the program does not know are kept. Every number
// of the wrong type or not finite takes its default, and every list is held to its length
// (8 oscillators, 16 slots, 4 macros, at most 12 MSEG points, 8 spectrum frames, 8 rack
// entries, 6 macro targets), so no input can make a voice allocate without bound. A value that is
// not an object gives the default patch.
Patch normalizePatch(const Json& source);

// Normalises a stored additive spectrum: nothing or an empty list gives one sawtooth frame; a
// flat list of numbers is one frame; at most 8 frames of exactly 64 amplitudes in 0..1, rounded
// to 4 decimals (anything not a number becomes 0).
std::vector<SpecFrame> normalizeSpectrum(const Json& spec);

// The FM Lab module extends the normaliser through this seam; until it is set, an `fmx` value is
// kept as an object. It turns a stored value (null when absent) into a complete FM Lab patch.
// Returns the one set before.
using FmxNormalizer = Json (*)(const Json& stored);
FmxNormalizer setFmxNormalizer(FmxNormalizer fn);

} // namespace sv
