// The one SQLite database in the per-user data folder: key-value entries and indexed records.
#pragma once

#include "core/store/recovery.hpp"
#include "core/util/json.hpp"
#include "core/util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sv {

// Both tables live in one file so a whole-state replacement and the records it touches commit
// together. WAL journal, full sync: a process killed at any moment leaves every committed
// transaction intact.
//
// Every open runs a quick integrity check. A damaged file (or one that is not a database) is
// recovered: its readable rows go into a fresh file and it is kept aside (see recovery.hpp). A
// file that cannot be opened or written for any other reason (permissions, a full disk) is an
// error and nothing is moved.
class Database {
  public:
    // Without `recover` a damaged file is an error too (safe start changes nothing on disk).
    static Result<std::shared_ptr<Database>> open(const std::filesystem::path& file, bool recover = true);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // The last SQLite failure text.
    const std::string& lastError() const { return error_; }
    // Whether the last failure was SQLite finding the file damaged.
    bool lastFailureWasDamage() const { return damaged_; }
    // Whether a read failed (rather than finding nothing) since the last call; clears the flag.
    bool takeReadFailure() { return std::exchange(readFailed_, false); }

    // The recovery this object made, on open or after a write found damage.
    const std::optional<RecoveryReport>& recovery() const { return recovery_; }
    // Runs after a recovery made after open (the open's own is read from recovery()).
    void setRecoveryHook(std::function<void(const RecoveryReport&)> fn) { hook_ = std::move(fn); }
    // After a write found damage, outside a transaction: recovers the file and reopens it. Runs at
    // most once until a write succeeds again, so a failing disk cannot set off a chain of copies.
    bool recoverFromDamage();

    // Key-value entries by full name ("cb2:" + key and the document's own names).
    std::optional<std::string> get(std::string_view name);
    bool put(std::string_view name, std::string_view value);
    bool erase(std::string_view name);
    std::vector<std::pair<std::string, std::string>> entries(std::string_view prefix);

    // Records of the indexed databases ("sonorvale-backups" / "b", "sonorvale-samples" /
    // "samples", ...), each a JSON value with an optional binary body, keyed by text.
    bool putRecord(std::string_view db, std::string_view store, std::string_view key, const Json& value,
                   const std::optional<std::string>& blob = std::nullopt);
    std::optional<Json> getRecord(std::string_view db, std::string_view store, std::string_view key);
    std::optional<std::string> getBlob(std::string_view db, std::string_view store, std::string_view key);
    std::vector<std::string> recordKeys(std::string_view db, std::string_view store);
    bool eraseRecord(std::string_view db, std::string_view store, std::string_view key);
    // Copies a record (value replaced by `value`, body kept) to a new key.
    bool copyRecord(std::string_view db, std::string_view store, std::string_view from, std::string_view to,
                    const Json& value);

    // Caps the file at `pages` pages, as a full disk would; 0 lifts the cap. Answers the page
    // count in use, so callers can cap at "now".
    int64_t limitPages(int64_t pages);

    // Changes whenever another connection (another process) commits to the file; our own writes
    // leave it alone. -1 when it cannot be read.
    int64_t dataVersion();

    // Explicit transactions; nesting is counted and only the outermost one commits.
    bool begin();
    bool commit();
    void rollback();
    bool inTransaction() const { return depth_ > 0; }

  private:
    explicit Database(std::filesystem::path file);
    Result<bool> connect(bool recover);
    bool openHandle();
    bool setUp();
    void closeHandle(bool keepJournal);
    bool exec(const char* sql);
    sqlite3_stmt* prepare(int slot, const char* sql);
    bool fail(const char* what);
    bool readFailed(const char* what);
    bool wrote();
    // One statement outside a transaction: recovers once when it finds damage, then retries.
    bool write(const std::function<bool()>& step);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> stmts_;
    std::string error_;
    int depth_ = 0;
    bool doomed_ = false;   // an inner failure forces the outer transaction to roll back
    bool damaged_ = false;  // the last failure was SQLITE_CORRUPT or SQLITE_NOTADB
    bool readFailed_ = false;
    bool recoveredSinceWrite_ = false;
    std::optional<RecoveryReport> recovery_;
    std::function<void(const RecoveryReport&)> hook_;
};

} // namespace sv
