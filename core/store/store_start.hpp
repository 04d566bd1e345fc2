// The store at program start: safe start, the pre-start copy, the upgrade backup, and the save status.
#pragma once

#include "core/store/store.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace sv {

struct StartedStore {
    std::unique_ptr<Store> store;
    RawState preStart;        // the whole store before this run changed anything
    bool backupTaken = false; // an "auto-" backup was written for a new build
};

// Opens the store before any module reads it (in memory for safe start), takes the pre-start
// copy and, outside safe start, runs the upgrade backup for `build`.
StartedStore startStore(const std::filesystem::path& dataDir, bool safe, const std::string& build,
                        StoreConfig cfg = {});

struct SaveStatus {
    std::string state;       // "local", "safe" or "error"
    std::string text;        // the header's save indicator
    std::string explanation; // the drawer adds it after ". "; may be empty
};

// The desktop build is always local; a refused write or a store without disk says so instead of
// claiming the work was saved.
SaveStatus saveStatus(const Store& store);

} // namespace sv
