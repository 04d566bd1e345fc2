// Making FM Lab patches: tame and extreme random patches, breeding children of two parents, and
// morphing between two whole patches.
#pragma once

#include "core/util/json.hpp"
#include "core/util/random.hpp"

#include <string>

namespace sv {

struct FmlRandomResult {
    Json patch; // normalised
    std::string message;
};
FmlRandomResult fmlRandom(bool extreme, Rng& rng);

// A child of A and B with mutation amount mu (0..1); normalised.
Json fmlBreedOne(const Json& a, const Json& b, double mu, Rng& rng);
// "{c} carriers · {l} links · index {i}".
std::string fmlChildTitle(const Json& child);

// The patch x of the way from A to B (0..1); the pitch envelope, LFO and amplitude
// sensitivities stay the patch's own (`into`, normally the Lab patch).
Json fmlMorph(const Json& into, const Json& a, const Json& b, double x);

// An operator's simple envelope as a DX-style one: levels 0, S, S, -96 dB, with times that keep
// the simple envelope's shape.
Json fmlDxEnvOf(const Json& op);

} // namespace sv
