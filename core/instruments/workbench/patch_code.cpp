// Writes and reads patch codes; every step of reading is bounded because codes come from outside.
#include "core/instruments/workbench/patch_code.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/workbench/schema.hpp"
#include "core/util/json_depth.hpp"
#include "core/util/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <zlib.h>

namespace sv {

namespace {

// URL-safe alphabet (- and _). The encoder writes no '=' padding.
constexpr std::string_view B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// How far a list under `key` may grow past the Init patch's length, and what a new element
// starts from (null: taken as it is, the sanitiser rebuilds it).
struct Growth {
    // cap 0 means the list's length is fixed by the Init patch.
    size_t cap = 0;
    Json start;
};
Growth growth(std::string_view key) {
    if (key == "rack") return {MAX_RACK, Json()};
    if (key == "targets") return {MAX_MACRO_TARGETS, Json{{"path", ""}, {"min", 0}, {"max", 0}}};
    if (key == "pts") return {MAX_MSEG_POINTS, Json{{"d", 0}, {"v", 0}}};
    if (key == "spec") return {MAX_SPEC_FRAMES, Json(std::vector<int>(NPARTIALS, 0))};
    return {};
}

// A list whose length may differ from the Init patch's is written in full length whenever its
// length differs, so that a shorter list does not come back with the Init patch's extra entries.
std::optional<Json> difference(const Json& v, const Json* init, std::string_view key = {}) {
    // Keys with nothing different are left out. An object with no differences returns nothing, so
    // its parent drops it too.
    if (v.is_object()) {
        Json out = Json::object();
        for (const auto& [k, x] : v.items()) {
            const Json* ik = nullptr;
            if (init && init->is_object())
                if (auto it = init->find(k); it != init->end()) ik = &*it;
            if (auto d = difference(x, ik, k)) out[k] = std::move(*d);
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    // Arrays keep their positions and use null for unchanged elements, because merge treats null
    // as "keep what is there".
    if (v.is_array()) {
        Json out = Json::array();
        bool any = false;
        for (size_t i = 0; i < v.size(); ++i) {
            const Json* ie = init && init->is_array() && i < init->size() ? &(*init)[i] : nullptr;
            auto d = difference(v[i], ie);
            any = any || d.has_value();
            out.push_back(d ? std::move(*d) : Json());
        }
        const bool resized = growth(key).cap > 0 && init && init->is_array() && init->size() != v.size();
        if (!any && !resized) return std::nullopt;
        return out;
    }
    if (v.is_number()) {
        // Numbers are compared after rounding to 4 significant digits. For example, 0.50001
        // against an Init value of 0.5 rounds to 0.5 and is left out.
        const double r = roundSignificant4(v.get<double>());
        if (init && init->is_number() && init->get<double>() == r) return std::nullopt;
        return jsNum(r);
    }
    if (init && *init == v) return std::nullopt;
    return v;
}

void merge(Json& into, const Json& from, std::string_view key, bool free);

// One value onto one place: null keeps it, containers merge into a container of the same kind,
// anything else replaces a value that is not a container.
void mergeAt(Json& at, const Json& v, std::string_view key, bool free) {
    if (v.is_null()) return;
    if (v.is_structured()) {
        // A null place becomes an empty container of the incoming kind before merging into it.
        if (at.is_null()) at = v.is_object() ? Json::object() : Json::array();
        // A container never merges into a container of the other kind, and it never overwrites a
        // scalar.
        if (at.is_object() == v.is_object() && at.is_array() == v.is_array()) merge(at, v, key, free);
    } else if (!at.is_structured()) {
        at = v;
    }
}

// `free`: inside a rack entry or an FM Lab patch, whose keys the sanitiser or the FM Lab rules
// check, so any key is taken.
void merge(Json& into, const Json& from, std::string_view key, bool free) {
    if (into.is_object()) {
        for (const auto& [k, v] : from.items()) {
            auto it = into.find(k);
            if (it != into.end()) {
                mergeAt(*it, v, k, free);
            } else if (free || (k == "fmx" && v.is_object() && into.contains("ops"))) {
                Json fresh;
                mergeAt(fresh, v, k, true);
                if (!fresh.is_null()) into[k] = std::move(fresh);
            }
        }
        return;
    }
    // Array elements beyond the current length are added only up to the list's cap (unlimited when
    // free). A fixed list, with cap 0, never grows.
    const Growth g = growth(key);
    for (size_t i = 0; i < from.size(); ++i) {
        if (i < into.size()) {
            // Rack entries and their contents merge freely, since their keys are checked later by
            // the sanitiser.
            mergeAt(into[i], from[i], {}, free || key == "rack");
        } else if (free || i < g.cap) {
            // A new element starts from the list's template and then takes the written values.
            Json fresh = g.start;
            mergeAt(fresh, from[i], {}, free || key == "rack");
            into.push_back(std::move(fresh));
        } else {
            break;
        }
    }
    // A list that may change length takes the length it was written with.
    if (g.cap > 0 && from.size() < into.size())
        into.erase(into.begin() + static_cast<long>(from.size()), into.end());
}

} // namespace

double roundSignificant4(double x) {
    // Zero, infinities and NaN are returned unchanged.
    if (!std::isfinite(x) || x == 0) return x;
    // Enough digits that the fifth one is exact for every value a patch holds.
    char buf[80];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::abs(x), std::chars_format::scientific, 40);
    std::string s(buf, res.ptr); // d.ddd...e±x
    const size_t e = s.find('e');
    const int exp = std::atoi(s.c_str() + e + 1);
    // The four leading digits come from "d.ddd" (characters 0, 2, 3 and 4). The fifth digit, s[5],
    // rounds them half up.
    long digits = (s[0] - '0') * 1000 + (s[2] - '0') * 100 + (s[3] - '0') * 10 + (s[4] - '0');
    if (s[5] >= '5') ++digits;
    // Example: 123.456 gives digits 1234, the fifth digit 5 makes it 1235, and the exponent 2
    // gives 1235 × 10⁻¹ = 123.5. Rounding 9.9996 gives 10000 × 10⁻³ = 10.
    const double r = static_cast<double>(digits) * std::pow(10.0, exp - 3);
    // Print and read back so the value is the double nearest to its short decimal form.
    char out[40];
    const auto w = std::to_chars(out, out + sizeof out, r, std::chars_format::general, 4);
    double back = r;
    std::from_chars(out, w.ptr, back);
    return x < 0 ? -back : back;
}

Json minimalPatch(const Patch& p) {
    // Built once, on the first call, and reused. A patch equal to Init gives an empty object.
    static const Json init = toJson(INIT_PATCH);
    auto d = difference(toJson(p), &init);
    return d ? std::move(*d) : Json::object();
}

std::string patchCode(const Patch& p, const std::string& name, bool compress) {
    Json payload = Json::object();
    payload["n"] = name.empty() ? std::string("Patch") : name;
    payload["p"] = minimalPatch(p);
    // The replace handler substitutes invalid UTF-8 in the name instead of throwing.
    const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (compress) return std::string(CODE_PREFIX_Z) + base64UrlEncode(deflateRaw(text));
    return std::string(CODE_PREFIX) + base64UrlEncode(text);
}

Json patchUnminimal(const Json& minimal) {
    Json out = toJson(INIT_PATCH);
    // The minimal JSON is laid over a full Init patch. Anything that is not an object leaves Init
    // as it is.
    if (minimal.is_object()) merge(out, minimal, {}, false);
    return out;
}

Result<CodePatch> patchFromCode(std::string_view text) {
    // A cheap bound before trimming, and a tighter bound after it.
    if (text.size() > MAX_CODE_CHARS * 2) return fail("That code is too long to be a patch code.");
    const std::string code = trimJs(text);
    if (code.size() > MAX_CODE_CHARS) return fail("That code is too long to be a patch code.");
    std::string payload;
    if (code.starts_with(CODE_PREFIX_Z)) {
        auto bytes = base64UrlDecode(std::string_view(code).substr(CODE_PREFIX_Z.size()));
        if (!bytes) return fail(bytes.error());
        // Decompression stops at MAX_CODE_PAYLOAD, so a small code cannot expand without limit.
        auto plain = inflateRaw(*bytes, MAX_CODE_PAYLOAD);
        if (!plain) return fail(plain.error());
        payload = std::move(plain).value();
    } else if (code.starts_with(CODE_PREFIX)) {
        auto bytes = base64UrlDecode(std::string_view(code).substr(CODE_PREFIX.size()));
        if (!bytes) return fail(bytes.error());
        payload = std::move(bytes).value();
    } else {
        return fail(NOT_A_CODE);
    }
    if (!isValidUtf8(payload)) return fail("The code does not hold UTF-8 text.");
    // The nesting depth is measured on the raw text before parsing, which bounds the parser's
    // recursion.
    if (nestingDepth(payload, MAX_CODE_DEPTH) > MAX_CODE_DEPTH)
        return fail("The code is nested too deeply to read.");
    const Json j = parseJson(payload);
    if (j.is_discarded()) return fail("The code does not hold valid JSON.");
    if (!j.is_object()) return fail("The code does not hold a patch.");
    const auto p = j.find("p");
    // A missing or null "p" gives the Init patch. Any other non-object is refused.
    if (p != j.end() && !p->is_null() && !p->is_object()) return fail("The code does not hold a patch.");
    CodePatch out;
    const auto n = j.find("n");
    // The name is cut to CODE_NAME_MAX code points. A missing, non-string or empty name becomes
    // "Shared patch".
    if (n != j.end() && n->is_string())
        out.name = cutCodePoints(n->get_ref<const std::string&>(), CODE_NAME_MAX);
    if (out.name.empty()) out.name = "Shared patch";
    // The merged result passes through sanitizePatch before it is used.
    out.patch = sanitizePatch(patchUnminimal(p != j.end() ? *p : Json()));
    return out;
}

std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Every 3 bytes become 4 characters.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for (int s : {18, 12, 6, 0})
            out += B64[(n >> s) & 63];
    }
    // A leftover single byte gives 2 characters and a leftover pair gives 3, with no padding.
    if (const size_t rest = bytes.size() - i; rest > 0) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (rest == 2) n |= uint8_t(bytes[i + 1]) << 8;
        out += B64[(n >> 18) & 63];
        out += B64[(n >> 12) & 63];
        if (rest == 2) out += B64[(n >> 6) & 63];
    }
    return out;
}

Result<std::string> base64UrlDecode(std::string_view text) {
    // Trailing '=' padding is accepted, though the encoder never writes it.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single character left over holds only 6 bits, less than a byte, so that length cannot come
    // from encoding.
    if (text.size() % 4 == 1) return fail("The code is not valid base64url text.");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const size_t v = B64.find(c);
        if (v == std::string_view::npos) return fail("The code is not valid base64url text.");
        // acc keeps shifting left and wraps as an unsigned value, but only its lowest bits are
        // read. Bits left over at the end are dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string deflateRaw(std::string_view bytes) {
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum. A failed init
    // returns an empty string.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound sizes the output so that the single Z_FINISH call can finish the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Result<std::string> inflateRaw(std::string_view bytes, size_t cap) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return fail(CODE_UNREADABLE);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    // Output is taken in 16 KiB chunks so that the cap can be checked as it grows.
    std::array<char, 16384> chunk;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = chunk.size() - z.avail_out;
        // Z_BUF_ERROR is accepted only when this pass still produced output. Any other error stops
        // the loop.
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got > 0)) break;
        // The cap is checked before appending, so the output never exceeds it.
        if (out.size() + got > cap) {
            inflateEnd(&z);
            return fail("The code unpacks to more than 1 MB.");
        }
        out.append(chunk.data(), got);
        // No output while input is exhausted and no stream end means a truncated stream, which is
        // reported as damaged.
        if (rc == Z_OK && got == 0 && z.avail_in == 0) {
            rc = Z_BUF_ERROR;
            break;
        }
    }
    inflateEnd(&z);
    // Any stop other than the stream's end counts as damaged data.
    if (rc != Z_STREAM_END) return fail("The code's compressed data is damaged.");
    return out;
}

} // namespace sv
