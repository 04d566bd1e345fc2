// Where the host reads and writes: the program's folder and the per-user data folder. Both are
// injectable so tests and tools can point them at temporary folders.
#pragma once

#include <filesystem>
#include <string>

namespace sv::host {

struct HostPaths {
    std::filesystem::path exePath;  // the running executable; empty when it cannot be found
    std::string exePathError;       // the system's text when exePath could not be found
    std::filesystem::path dataDir;  // per-user data folder; empty when it cannot be determined

    // The executable's folder, or an empty path with the failure text in `error`.
    std::filesystem::path exeDir(std::string* error = nullptr) const;
};

// The real folders of this process. The data folder is, in order: $SONORVALE_DATA_DIR,
// $XDG_DATA_HOME/sonorvale, ~/.local/share/sonorvale (%APPDATA%\sonorvale on Windows).
HostPaths detectPaths();

std::filesystem::path defaultDataDir();

} // namespace sv::host
