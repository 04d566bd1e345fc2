// sonorvale-cli: the program's operations without its window, for scripts, students and tests.
#include "cli/command_registry.hpp"

#include <algorithm>
#include <iostream>

namespace sv::cli {

std::vector<CommandGroup>& commandGroups() {
    static std::vector<CommandGroup> groups;
    return groups;
}

host::HostPaths CommonOptions::paths() const {
    host::HostPaths p = host::detectPaths();
    if (!dataDir.empty()) p.dataDir = dataDir;
    if (!exeDir.empty()) {
        // A stand-in executable inside the given folder; only its folder is ever used.
        p.exePath = std::filesystem::path(exeDir) / "sonorvale";
        p.exePathError.clear();
    }
    return p;
}

} // namespace sv::cli

int main(int argc, char** argv) {
    using namespace sv::cli;
    CLI::App app{"Sonorvale on the command line"};
    app.set_version_flag("--version", "sonorvale-cli 2.0.0");
    app.require_subcommand(1);
    CommonOptions common;
    app.add_option("--data-dir", common.dataDir, "per-user data folder to use");
    app.add_option("--exe-dir", common.exeDir, "program folder to use (for loc/ and diagnostics/)");

    auto groups = commandGroups();
    std::sort(groups.begin(), groups.end(), [](auto& a, auto& b) { return a.name < b.name; });
    int exitCode = 0;
    for (auto& g : groups) g.add(app, common, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return exitCode;
}
