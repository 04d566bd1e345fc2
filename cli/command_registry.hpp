// Command groups of sonorvale-cli register themselves here, one file per group, so adding a
// group never edits main().
#pragma once

#include "host/paths.hpp"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sv {
class Store;
}

namespace sv::cli {

// Options every group shares: the folders the program itself would use.
struct CommonOptions {
    std::string dataDir; // --data-dir
    std::string exeDir;  // --exe-dir
    // The program's folders with the overrides applied.
    host::HostPaths paths() const;
};

// The store in the data folder, or nullptr after saying on stderr why there is none.
std::unique_ptr<Store> openDataStore(const CommonOptions& common);

// Says "error: MESSAGE" on stderr; returns the exit code 1.
int failWith(const std::string& message);

// Writes the bytes to path; false after saying on stderr that it could not.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// An export's --quality: 0 (the stored choice), 1, 2 or 4; false after saying why not.
bool validQuality(int quality);

struct CommandGroup {
    std::string name;
    // Adds the group's subcommand to the app; the callbacks set exitCode.
    std::function<void(CLI::App& app, const CommonOptions& common, int& exitCode)> add;
};

std::vector<CommandGroup>& commandGroups();

struct RegisterGroup {
    explicit RegisterGroup(CommandGroup g) { commandGroups().push_back(std::move(g)); }
};

} // namespace sv::cli
