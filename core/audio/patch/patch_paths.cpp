// Walks the patch records' field lists, so every field the reader and writer know has a path.
#include "core/audio/patch/patch_paths.hpp"

#include "core/audio/patch/patch_fields.hpp"
#include "core/util/number.hpp"

#include <array>
#include <charconv>
#include <vector>

namespace sv {

namespace {

using patch_fields::Record;

// Splits on every dot and keeps empty segments: "a..b" gives "a", "", "b", a trailing dot gives a
// trailing empty segment, and "" gives one empty segment. None of these match a field, so such
// paths resolve to nothing.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t dot = path.find('.', start);
        out.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// The whole segment must be unsigned decimal digits: "2" gives 2, while "", "-1", "+1", "2x" and
// values too large for size_t give nothing.
std::optional<size_t> index(std::string_view s) {
    size_t i = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), i);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return i;
}

// Declared ahead because walk and walkList call each other for lists nested in records.
template <class T> void walk(T& obj, const std::vector<std::string_view>& segs, size_t at, PathRef& out);

// A path that stops at the list itself resolves nothing. An index that is out of range or not a
// number also resolves nothing.
template <class T> void walkList(T& list, const std::vector<std::string_view>& segs, size_t at, PathRef& out) {
    if (at >= segs.size()) return;
    const auto i = index(segs[at]);
    if (i && *i < list.size()) walk(list[*i], segs, at + 1, out);
}

// Scalars bind only when every segment has been used, so "filter.cutoff.x" resolves nothing. A
// record binds nothing itself, and types that are neither scalar, record nor list are never
// resolved.
template <class T> void walk(T& obj, const std::vector<std::string_view>& segs, size_t at, PathRef& out) {
    const bool leaf = at == segs.size();
    if constexpr (std::is_same_v<T, double>) {
        if (leaf) out.num = &obj;
    } else if constexpr (std::is_same_v<T, int>) {
        if (leaf) out.whole = &obj;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (leaf) out.flag = &obj;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (leaf) out.text = &obj;
    } else if constexpr (Record<T>) {
        if (leaf) return;
        // The field lists may pass more arguments per member; the trailing pack ignores them.
        patch_fields::fields(obj, [&](std::string_view name, auto& member, auto&&...) {
            if (name == segs[at]) walk(member, segs, at + 1, out);
        });
    } else if constexpr (requires { obj.size(); obj[0]; typename T::value_type; }) {
        walkList(obj, segs, at, out);
    }
}

} // namespace

// The returned pointers point into p itself, so they are only as good as p's storage.
PathRef resolvePath(Patch& p, std::string_view path) {
    PathRef out;
    walk(p, split(path), 0, out);
    return out;
}

std::optional<double> pathNumber(const Patch& p, std::string_view path) {
    // resolvePath only takes addresses; nothing is written through them here.
    const PathRef r = resolvePath(const_cast<Patch&>(p), path);
    if (r.num) return *r.num;
    if (r.whole) return *r.whole;
    if (r.flag) return *r.flag ? 1 : 0;
    return std::nullopt;
}

bool setPathNumber(Patch& p, std::string_view path, double v) {
    // Non-finite values are refused before resolving, so NaN or infinity never reaches a field,
    // even on a valid path.
    if (!std::isfinite(v)) return false;
    const PathRef r = resolvePath(p, path);
    if (r.num) *r.num = v;
    else if (r.whole) *r.whole = static_cast<int>(clamp(roundHalfUp(v), -1e9, 1e9));
    else if (r.flag) *r.flag = v != 0;
    else return false;
    return true;
}

std::optional<std::string> pathText(const Patch& p, std::string_view path) {
    const PathRef r = resolvePath(const_cast<Patch&>(p), path);
    if (r.text) return *r.text;
    return std::nullopt;
}

bool setPathText(Patch& p, std::string_view path, const std::string& v) {
    const PathRef r = resolvePath(p, path);
    // Only text fields take text; a numeric path returns false and leaves p unchanged.
    if (!r.text) return false;
    *r.text = v;
    return true;
}

} // namespace sv
