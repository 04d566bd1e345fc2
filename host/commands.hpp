// The native commands the program answers, with the same JSON answers and failure texts
// whichever front end (the window, the command-line tool) calls them.
#pragma once

#include "host/paths.hpp"
#include "host/process_snapshot.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sv::host {

using Json = nlohmann::ordered_json;

// A command answers a JSON value or fails with a text.
struct Answer {
    bool ok = false;
    Json value;
    std::string error;

    static Answer success(Json v) { return {true, std::move(v), {}}; }
    static Answer failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// ---- save_file ----

// What the Save dialog is asked to show.
struct SaveDialogRequest {
    std::string suggestedName;
    std::optional<std::string> filterLabel;   // "WAV"
    std::optional<std::string> filterPattern; // "wav"
};

// The Save dialog: answers the chosen path, or nothing when the user cancels.
using SaveDialog = std::function<std::optional<std::filesystem::path>(const SaveDialogRequest&)>;

struct SaveRequest {
    std::optional<std::string> body;  // raw bytes; nullopt when the caller sent something else
    std::optional<std::string> xName; // header x-name, percent-encoded
};

// The suggested file name from the x-name header (default "sonorvale-file").
std::string suggestedSaveName(const std::optional<std::string>& xName);
SaveDialogRequest saveDialogRequest(const std::optional<std::string>& xName);

// Writes through a temporary file beside the target, renamed over it, so a failed write never
// destroys the file that was there.
Answer saveFile(const SaveRequest& request, const SaveDialog& dialog);

// Writes bytes to path atomically (temporary file + rename); empty string on success, else the
// system's error text.
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// ---- diag_save, last_clean_exit, loc_list, the clean-exit marker ----

// Keeps ASCII letters, digits, "-", "." and "_"; names made only of dots or naming a Windows
// device count as empty and give "sonorvale-diagnostics.json".
std::string diagFileName(std::string_view name);
Answer diagSave(const Json& arg, const HostPaths& paths);

inline constexpr const char* CLEAN_EXIT_FILE = "last-clean-exit.txt";
// The marker's time, or 0 when it is missing or not "[+]digits" fitting 64 bits.
uint64_t parseCleanExitMarker(std::string_view text);
uint64_t lastCleanExit(const HostPaths& paths);
// Milliseconds since 1970 of the system clock; 0 for a clock set before 1970.
uint64_t systemNowMs();
// Writes the marker; failures are ignored (the next start then reports an unclean exit).
void writeCleanExitMarker(const HostPaths& paths, uint64_t nowMs);

Json locList(const HostPaths& paths);

// ---- proc_mem ----

double bytesToMB(double bytes);
Json procMemFrom(const std::vector<ProcessInfo>& snapshot, int64_t selfPid);
Json procMem(ProcessSnapshot& snapshot);

// ---- opener and window components ----

// Only web, mail and telephone addresses may leave the program.
bool isOpenableUrl(std::string_view url);
using UrlOpener = std::function<bool(const std::string& url)>;
Answer openUrl(const Json& arg, const UrlOpener& opener);
// Hands the address to the desktop's opener (xdg-open) without a shell.
bool openWithDesktop(const std::string& url);

class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual bool isFullscreen() const = 0;
    virtual void setFullscreen(bool on) = 0;
};

// ---- one entry for every command ----

struct HostServices {
    HostPaths paths;
    SaveDialog saveDialog;
    UrlOpener opener = openWithDesktop;
    ProcessSnapshot* snapshot = nullptr; // the system's when null
    WindowControl* window = nullptr;     // the window labelled "main", when one exists
};

// Runs a JSON-argument command by name. save_file takes raw bytes and goes through saveFile;
// called here with a JSON argument it fails with "expected raw bytes".
Answer callCommand(const std::string& name, const Json& arg, HostServices& services);

} // namespace sv::host
