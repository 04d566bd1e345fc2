// Writes the typed patch back to its stored JSON form and reads patch text safely.
#include "core/audio/patch/patch_json.hpp"

#include "core/audio/patch/patch_fields.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/util/json_depth.hpp"

namespace sv {

namespace {

using namespace patch_fields;

// This is declared ahead because Writer's record overloads recurse into nested records.
template <Record R> Json writeRecord(const R& rec);

// fields() calls this once per field with the key, the value and, for some fields, an
// allowed-value descriptor. The descriptor only picks the overload; writing ignores it.
struct Writer {
    Json& out;

    // The defaulted Range lets plain and range-bound numbers share one overload.
    void operator()(const char* key, const double& x, Range = {}) const { out[key] = jsNum(x); }
    void operator()(const char* key, const bool& b) const { out[key] = b; }
    void operator()(const char* key, const std::string& s) const { out[key] = s; }
    void operator()(const char* key, const int& n, IntRange) const { out[key] = n; }

    template <Record R> void operator()(const char* key, const R& rec) const { out[key] = writeRecord(rec); }
    // This forwards to the overload for the value's own type, dropping the slider limits.
    template <class T> void operator()(const char* key, const T& x, Lim) const { (*this)(key, x); }
    void operator()(const char* key, const std::string& s, OneOf) const { (*this)(key, s); }

    // Fixed-length number lists are written in full, each entry through jsNum.
    template <size_t N> void operator()(const char* key, const std::array<double, N>& list) const {
        Json a = Json::array();
        for (double x : list)
            a.push_back(jsNum(x));
        out[key] = std::move(a);
    }

    template <Record R, size_t N> void operator()(const char* key, const std::array<R, N>& list) const {
        Json a = Json::array();
        for (const R& r : list)
            a.push_back(writeRecord(r));
        out[key] = std::move(a);
    }

    template <Record R> void operator()(const char* key, const std::vector<R>& list) const {
        Json a = Json::array();
        for (const R& r : list)
            a.push_back(writeRecord(r));
        out[key] = std::move(a);
    }

    void operator()(const char* key, const std::vector<SpecFrame>& spec) const {
        Json frames = Json::array();
        for (const SpecFrame& f : spec) {
            Json a = Json::array();
            for (double x : f)
                a.push_back(jsNum(x));
            frames.push_back(std::move(a));
        }
        out[key] = std::move(frames);
    }

    // An empty fmx writes no key at all, rather than null.
    void operator()(const char* key, const std::optional<Json>& fmx) const {
        if (fmx) out[key] = *fmx;
    }

    // Rack entries are written as they were stored.
    void operator()(const char* key, const std::vector<Json>& rack) const { out[key] = Json(rack); }
};

// Keys kept in extra never override a field written from the list.
template <Record R> Json writeRecord(const R& rec) {
    Json out = Json::object();
    fields(rec, Writer{out});
    if (rec.extra.is_object())
        for (const auto& [k, v] : rec.extra.items())
            if (!out.contains(k)) out[k] = v;
    return out;
}

} // namespace

Json toJson(const Patch& p) {
    return writeRecord(p);
}

Patch fromJson(const Json& j) {
    // A value that is not an object gives the default Patch.
    return normalizePatch(j);
}

Result<Patch> readPatchText(std::string_view text) {
    // The raw text is checked before parsing, so that over-deep input never reaches the parser or
    // the recursive reader.
    if (nestingDepth(text, MAX_PATCH_JSON_DEPTH) > MAX_PATCH_JSON_DEPTH)
        return fail("The patch is nested too deeply to read.");
    Json j = parseJson(text);
    // A syntax error yields a discarded value rather than throwing.
    if (j.is_discarded()) return fail("The patch is not valid JSON.");
    if (!j.is_object()) return fail("The patch is not a JSON object.");
    return normalizePatch(j);
}

// An indent of -1 gives compact output, and ensure_ascii false leaves non-ASCII text as UTF-8.
std::string writePatchText(const Patch& p) {
    // Strings in a patch built in code are not checked for UTF-8; replacing keeps dump from throwing.
    return toJson(p).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace sv
