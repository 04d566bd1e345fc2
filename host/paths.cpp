// Where the host reads and writes: the program's folder and the per-user data folder.
#include "host/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace sv::host {

namespace fs = std::filesystem;

// error may be null. An empty exePath reports exePathError, or a fixed text when that is empty. A
// bare file name with no folder part gives an empty path and "no exe folder".
fs::path HostPaths::exeDir(std::string* error) const {
    if (exePath.empty()) {
        if (error) *error = exePathError.empty() ? "executable path not found" : exePathError;
        return {};
    }
    fs::path dir = exePath.parent_path();
    if (dir.empty() && error) *error = "no exe folder";
    return dir;
}

fs::path defaultDataDir() {
    // An empty environment variable counts as unset here and below. SONORVALE_DATA_DIR takes
    // priority on every platform.
    if (const char* d = std::getenv("SONORVALE_DATA_DIR"); d && *d) return fs::path(d);
#ifdef _WIN32
    if (const char* a = std::getenv("APPDATA"); a && *a) return fs::path(a) / "sonorvale";
    return {};
#else
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "sonorvale";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / "sonorvale";
    return {};
#endif
}

HostPaths detectPaths() {
    HostPaths p;
    std::error_code ec;
#ifdef __linux__
    // Outside Linux, exePath stays empty and the error carries the system's text for an
    // unsupported function.
    p.exePath = fs::read_symlink("/proc/self/exe", ec);
#else
    ec = std::make_error_code(std::errc::function_not_supported);
#endif
    if (ec) {
        p.exePath.clear();
        p.exePathError = ec.message();
    }
    p.dataDir = defaultDataDir();
    return p;
}

} // namespace sv::host
