// Backups: the exported JSON document and its import, automatic upgrade backups, repair backups.
#pragma once

#include "core/store/library.hpp"
#include "core/store/store.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

inline constexpr const char* BACKUP_DB = "sonorvale-backups";
inline constexpr const char* BACKUP_STORE = "b";
inline constexpr size_t AUTO_BACKUPS_KEPT = 5;

// ---- the backup document ----

// {app: "sonorvale", version: 3, exported, state, lib, snaps}.
Json backupDocument(const Store& store, const Library& lib);
// The document's text: indented by one space.
std::string backupText(const Json& doc);
// "sonorvale-YYYY-MM-DD.json" for the given time.
std::string backupFileName(double ms);

struct ImportResult {
    bool ok = false;
    std::string message; // the exact text to show
};

// Merges the document's library, takes each snapshot that is missing or newer, and applies its
// state, all in one transaction. The caller relaunches after showing the message.
ImportResult importBackup(Store& store, Library& lib, std::string_view text);

// ---- automatic and repair backups ----

struct BackupRecord {
    std::string id; // "auto-" or "repair-" + time in ms
    double ts = 0;
    std::string from; // previous build, "older" or "repair"
    std::string to;   // current build
    RawState raw;     // the whole store as it was
};

// The backup table. Database errors make every operation a silent no-op (answers empty/false).
class BackupDb {
  public:
    explicit BackupDb(Database* db) : db_(db) {}
    bool add(const BackupRecord& r);
    // Newest first.
    std::vector<BackupRecord> list() const;
    std::optional<BackupRecord> get(std::string_view id) const;
    bool remove(std::string_view id);
    // Keeps the `keep` newest "auto-" records; "repair-" records are never pruned.
    void pruneAuto(size_t keep = AUTO_BACKUPS_KEPT);

  private:
    Database* db_;
};

// At start, outside safe start: when the pre-start copy's `__build` differs from `build`, writes
// `__build` and, when the copy holds any non-"__" key, an "auto-" backup of it, then prunes. The
// backup and `__build` commit together, so a failed backup is tried again next start. Answers
// whether a backup was added.
bool upgradeBackup(Store& store, const RawState& preStart, const std::string& build);

// Restores a backup: merges its library into the current one and applies the rest (without
// `__build`, `lib` and `snaps`) as the state, in one transaction.
bool restoreBackup(Store& store, Library& lib, const BackupRecord& r);

// Backs up the whole store as a "repair-" record, then removes `keys`; the keys stay when the
// backup could not be written.
bool repairStore(Store& store, const std::string& build, const std::vector<std::string>& keys);

} // namespace sv
