// Patch codes: one line of text that carries a whole patch and its name ("CB1z:" + base64url of
// raw DEFLATE, or "CB1:" + base64url of the plain payload), as the minimal difference from Init.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"
#include "core/util/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace sv {

// A code is outside input: longer codes, larger payloads and deeper nesting are refused before
// any of them is decoded, inflated or parsed.
inline constexpr size_t MAX_CODE_CHARS = 64 * 1024;
inline constexpr size_t MAX_CODE_PAYLOAD = 1024 * 1024;
inline constexpr int MAX_CODE_DEPTH = 32;
inline constexpr size_t CODE_NAME_MAX = 40;

inline constexpr std::string_view CODE_PREFIX_Z = "CB1z:";
inline constexpr std::string_view CODE_PREFIX = "CB1:";

// Texts of the refusals.
inline constexpr const char* NOT_A_CODE = "Not an Sonorvale patch code";
inline constexpr const char* CODE_UNREADABLE = "Could not read that code.";

// A number as a code carries it: 4 significant digits, halves away from zero (12346 -> 12350).
double roundSignificant4(double x);

// The recursive difference between a patch and the normalised Init patch: only what differs,
// numbers first rounded to 4 significant digits, null for unchanged list elements; {} for Init.
// A list that may change length (rack, macro targets, MSEG points, spectrum frames) is written
// whenever its length differs from the Init patch's.
Json minimalPatch(const Patch& p);

// The code of a patch and its name ("Patch" when empty); plain "CB1:" when `compress` is false.
std::string patchCode(const Patch& p, const std::string& name, bool compress = true);

// The Init patch with a minimal patch merged in: null keeps the Init value, objects and lists
// merge into the Init ones, anything else replaces. Only keys and list places the Init patch has
// are taken, except that the rack may hold 8 entries, a macro 6 targets, the MSEG 12 points and an
// oscillator 8 spectrum frames and its FM Lab patch; those lists take the length they were written
// with. The result is not yet sanitised.
Json patchUnminimal(const Json& minimal);

struct CodePatch {
    std::string name;
    Patch patch; // sanitised
};
// Reads a code (surrounding white space ignored). Fails with the refusal text; nothing else
// changes.
Result<CodePatch> patchFromCode(std::string_view text);

// base64url without padding, and back (padding optional; nothing on a character outside the
// alphabet).
std::string base64UrlEncode(std::string_view bytes);
Result<std::string> base64UrlDecode(std::string_view text);

// Raw DEFLATE (no zlib or gzip header) at the best compression, and back; inflating stops with
// a failure once the output would pass `cap` bytes.
std::string deflateRaw(std::string_view bytes);
Result<std::string> inflateRaw(std::string_view bytes, size_t cap);

} // namespace sv
