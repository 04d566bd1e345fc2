// The program's command-line options (Qt's own options are removed before these are read).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sv::host {

struct AppOptions {
    std::string tab;            // --tab KEY: the tab to show first
    bool safe = false;          // --safe: start on an empty in-memory store
    bool automation = false;    // --automation or SONORVALE_AUTOMATION=1: no splash, no startup sound
    bool exitAfterStart = false; // --exit-after-start: start fully, then quit cleanly
    std::string dataDir;        // --data-dir DIR: per-user data folder
    std::string capture;        // --capture FILE: tee the live output into a WAV file
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    AppOptions options;
    std::string error; // empty when the arguments were understood
};

// args excludes the program name. automationEnv is the value of SONORVALE_AUTOMATION, if set.
ParsedOptions parseAppOptions(const std::vector<std::string>& args, const char* automationEnv);

// The arguments that start the program again the same way ("Reload").
std::vector<std::string> appArguments(const AppOptions& o);

extern const char* const APP_USAGE;

} // namespace sv::host
