// diag_save, loc_list, last_clean_exit and the clean-exit marker.
#include "host/commands.hpp"
#include "host/utf8.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sv::host {

namespace fs = std::filesystem;

namespace {
constexpr const char* DEFAULT_DIAG_NAME = "sonorvale-diagnostics.json";

// The stem is the text before the first dot, uppercased. So "nul.json" and "Con" are reserved.
// Only COM1–COM9 and LPT1–LPT9 match; "COM0" and "COM10" do not.
bool isWindowsDeviceName(std::string_view name) {
    // The device is reserved with any extension too ("NUL.json").
    std::string stem(name.substr(0, name.find('.')));
    for (auto& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Returns nullopt for a missing path, a folder or other non-regular file, a file that cannot be
// opened, or a read error. An empty file gives an empty string.
std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// Text of a path for an answer; bytes that are not UTF-8 become U+FFFD.
std::string lossyPathText(const fs::path& p) {
    const std::string raw = p.string();
    // A path that is already valid UTF-8 is returned unchanged.
    if (isValidUtf8(raw)) return raw;
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        size_t len = 1;
        auto c = static_cast<unsigned char>(raw[i]);
        // The lead byte sets the expected length: 0xC0–0xDF gives 2, 0xE0–0xEF gives 3, 0xF0 and
        // above gives 4. A sequence is copied only if that many bytes remain and they validate on
        // their own. Any other byte at or above 0x80 becomes one U+FFFD, and scanning resumes at
        // the next byte. For example, "a\xFFb" gives "a", U+FFFD, "b".
        if (c >= 0xC0) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (len > 1 && i + len <= raw.size() && isValidUtf8(std::string_view(raw).substr(i, len))) {
            out.append(raw, i, len);
            i += len;
        } else if (c < 0x80) {
            out += raw[i++];
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}
} // namespace

// Characters outside the allowed set are dropped, not replaced, so no path separator survives and
// the file stays inside the diagnostics folder. For example, "../my report.json" gives
// "..myreport.json", which is kept because it is not made only of dots.
std::string diagFileName(std::string_view name) {
    std::string kept;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_')
            kept += c;
    bool onlyDots = kept.find_first_not_of('.') == std::string::npos;
    if (kept.empty() || onlyDots || isWindowsDeviceName(kept)) return DEFAULT_DIAG_NAME;
    return kept;
}

// Only text is required. A missing or non-string name falls back to the default file name.
Answer diagSave(const Json& arg, const HostPaths& paths) {
    if (!arg.is_object() || !arg.contains("text") || !arg["text"].is_string())
        return Answer::failure("invalid arguments: expected {name: string, text: string}");
    std::string name = arg.contains("name") && arg["name"].is_string() ? arg["name"].get<std::string>() : "";

    std::string error;
    // Steps run in order: the program's folder, then its "diagnostics" subfolder, then the atomic
    // write. Each failure answers with the system's text.
    fs::path dir = paths.exeDir(&error);
    if (dir.empty()) return Answer::failure(error);
    dir /= "diagnostics";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Answer::failure(ec.message());

    fs::path file = dir / diagFileName(name);
    if (auto err = writeFileAtomically(file, arg["text"].get<std::string>()); !err.empty())
        return Answer::failure(err);
    // The answered path is the lossy text, so it is always valid UTF-8 even when the real path is
    // not.
    return Answer::success(Json{{"ok", true}, {"path", lossyPathText(file)}});
}

// The text is trimmed with trimUnicode, then one leading '+' is allowed before digits only. "+"
// alone, "-5" and "12a" all give 0.
uint64_t parseCleanExitMarker(std::string_view text) {
    if (!isValidUtf8(text)) return 0;
    text = trimUnicode(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // This rejects a digit that would push value*10+d past UINT64_MAX. For
        // "18446744073709551615" the last step has value 1844674407370955161 and d 5, and that
        // value equals (MAX-5)/10, so it is accepted. With d 6 the bound is 1844674407370955160,
        // so the text gives 0.
        if (value > (UINT64_MAX - d) / 10) return 0;
        value = value * 10 + d;
    }
    return value;
}

uint64_t lastCleanExit(const HostPaths& paths) {
    if (paths.dataDir.empty()) return 0;
    auto text = readWhole(paths.dataDir / CLEAN_EXIT_FILE);
    return text ? parseCleanExitMarker(*text) : 0;
}

uint64_t systemNowMs() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A negative count, meaning a clock before 1970, is clamped to 0.
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

void writeCleanExitMarker(const HostPaths& paths, uint64_t nowMs) {
    if (paths.dataDir.empty()) return;
    std::error_code ec;
    // The create_directories error is ignored, and so is writeFileAtomically's error text.
    fs::create_directories(paths.dataDir, ec);
    writeFileAtomically(paths.dataDir / CLEAN_EXIT_FILE, std::to_string(nowMs));
}

// Returns an empty array when the program's folder is unknown or has no readable "loc" folder. An
// iteration error stops the scan but keeps the entries already found. The order is whatever the
// directory iterator yields.
Json locList(const HostPaths& paths) {
    Json out = Json::array();
    std::string error;
    fs::path dir = paths.exeDir(&error);
    if (dir.empty()) return out;
    std::error_code ec;
    fs::directory_iterator it(dir / "loc", ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // The extension after the last dot is compared case-insensitively, so "de.LANG" and
        // ".lang" qualify and "lang" does not. Files that cannot be read or are not valid UTF-8
        // are skipped silently.
        auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = name.substr(dot + 1);
        for (auto& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (ext != "lang") continue;
        auto text = readWhole(it->path());
        if (!text || !isValidUtf8(*text)) continue;
        out.push_back(Json{{"file", name}, {"text", *text}});
    }
    return out;
}

} // namespace sv::host
