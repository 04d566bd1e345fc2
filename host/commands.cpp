// The command table, the opener and the window component.
#include "host/commands.hpp"

#include <spawn.h>
#include <sys/wait.h>

// Passing environ to posix_spawnp lets xdg-open inherit this process's environment.
extern char** environ;

namespace sv::host {

bool isOpenableUrl(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (auto& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (scheme == "http" || scheme == "https") return url.substr(colon + 1, 2) == "//" && url.size() > colon + 3;
    return (scheme == "mailto" || scheme == "tel") && url.size() > colon + 1;
}

bool openWithDesktop(const std::string& url) {
    // The address is one argument of xdg-open; no shell ever sees it.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH. A nonzero result means nothing was started.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    // This blocks until xdg-open exits. Only a normal exit with status 0 counts as success; death
    // by a signal is a failure.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Checks run in order: argument shape, then the allowed schemes, then the opener. A null opener
// gives the same failure as one that returns false.
Answer openUrl(const Json& arg, const UrlOpener& opener) {
    if (!arg.is_object() || !arg.contains("url") || !arg["url"].is_string())
        return Answer::failure("invalid arguments: expected {url: string}");
    const std::string url = arg["url"].get<std::string>();
    if (!isOpenableUrl(url)) return Answer::failure("not allowed to open this address");
    if (!opener || !opener(url)) return Answer::failure("could not open the address");
    return Answer::success(nullptr);
}

namespace {
// Only the label "main" resolves, and only when a window was supplied. A missing label, a
// different label and a missing window all fail with "window not found".
Answer windowFor(const Json& arg, WindowControl* window, WindowControl*& out) {
    std::string label = arg.is_object() && arg.contains("label") && arg["label"].is_string()
                            ? arg["label"].get<std::string>()
                            : "";
    if (label != "main" || !window) return Answer::failure("window not found");
    out = window;
    return Answer::success(nullptr);
}
} // namespace

// Names are matched exactly. proc_mem uses the injected snapshot when there is one; otherwise it
// builds the system's snapshot for this call only.
Answer callCommand(const std::string& name, const Json& arg, HostServices& services) {
    if (name == "save_file") return Answer::failure("expected raw bytes");
    if (name == "diag_save") return diagSave(arg, services.paths);
    if (name == "last_clean_exit") return Answer::success(lastCleanExit(services.paths));
    if (name == "loc_list") return Answer::success(locList(services.paths));
    if (name == "proc_mem") {
        if (services.snapshot) return Answer::success(procMem(*services.snapshot));
        auto system = systemSnapshot();
        return Answer::success(procMem(*system));
    }
    if (name == "open_url") return openUrl(arg, services.opener);
    if (name == "is_fullscreen" || name == "set_fullscreen") {
        WindowControl* w = nullptr;
        // The label is checked before the value, so a wrong label reports "window not found" even
        // when value is also missing.
        if (auto found = windowFor(arg, services.window, w); !found.ok) return found;
        if (name == "is_fullscreen") return Answer::success(w->isFullscreen());
        if (!arg.contains("value") || !arg["value"].is_boolean())
            return Answer::failure("invalid arguments: expected {label: string, value: boolean}");
        w->setFullscreen(arg["value"].get<bool>());
        return Answer::success(nullptr);
    }
    return Answer::failure("unknown command: " + name);
}

} // namespace sv::host
