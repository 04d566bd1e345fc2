// The stored JSON form of a patch: writing it, and reading patch text from files and the store.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"
#include "core/util/result.hpp"

#include <string>
#include <string_view>

namespace sv {

// The stored form: every field in its documented order, then the keys the program does not know.
Json toJson(const Patch& p);

// Same as normalizePatch: reading anything stored goes through the normaliser.
Patch fromJson(const Json& j);

// Nesting deeper than this is refused before it reaches code that walks values recursively.
inline constexpr int MAX_PATCH_JSON_DEPTH = 64;

// Reads patch text. Fails with a message when the text is not JSON, is nested too deeply or is
// not an object; any object is accepted and normalised.
Result<Patch> readPatchText(std::string_view text);

// Compact JSON text of the stored form.
std::string writePatchText(const Patch& p);

} // namespace sv
