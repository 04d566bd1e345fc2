// The persistent key-value store every tab shares: validated reads, listeners, transactions, safe start.
#pragma once

#include "core/store/recovery.hpp"
#include "core/util/json.hpp"
#include "core/util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

class Database;

// Key (without the "cb2:" prefix) -> the value's JSON text, as raw(), state dumps and backups hold it.
using RawState = std::map<std::string, std::string>;

struct StoreConfig {
    // Wall-clock time in milliseconds since the epoch; `__ts`, library and snapshot times use it.
    // Empty means the system clock. Tests inject a fixed or stepped clock.
    std::function<double()> nowMs;
    // Receives failures worth keeping in the error log (kind, message). Empty means standard error
    // with the "[Sonorvale]" prefix.
    std::function<void(const std::string& kind, const std::string& message)> log;
};

// Whether the last write reached storage. A refused write is never reported as saved.
struct StoreHealth {
    bool ok = true;
    std::string error; // the storage's reason for the last refused write
};

class Store {
  public:
    using ListenerId = uint64_t; // 0 is never a valid id
    static constexpr std::string_view PREFIX = "cb2:";
    static constexpr const char* DB_FILE = "sonorvale.db";

    // The store on the database in `dataDir` (created when missing), entries under "cb2:" + key.
    // A damaged database is recovered first; recovery() tells what happened.
    static Result<std::unique_ptr<Store>> open(const std::filesystem::path& dataDir, StoreConfig cfg = {});
    // An empty store that lives in memory only and writes nothing to disk.
    static std::unique_ptr<Store> inMemory(StoreConfig cfg = {});
    // The store for a program start. In safe start the key-value entries live in memory before
    // anything reads them, while the database stays open for backups and records. When the
    // database cannot be opened the store runs in memory and health() reports why. Safe start
    // never recovers a damaged database (it changes nothing on disk); it runs without one.
    static std::unique_ptr<Store> openForStart(const std::filesystem::path& dataDir, bool safe,
                                               StoreConfig cfg = {});

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The entry's value when it is valid JSON that passes the key's validator (which may repair
    // it) or, for keys without one, matches the default's type; otherwise `def`.
    Json get(std::string_view key, const Json& def = nullptr) const;
    // Writes the value's JSON text, touches `__ts` for session keys, then runs every listener with
    // the key. Answers false (and enters the error state) when storage refused the write.
    bool set(std::string_view key, const Json& value);
    // Removes one entry; listeners run as for set.
    bool remove(std::string_view key);
    // The stored JSON text of one key, unchecked.
    std::optional<std::string> text(std::string_view key) const;

    // Every entry as key -> JSON text, without the prefix.
    RawState raw() const;
    // Writes key -> JSON text entries as they are, in one transaction. No listeners run.
    bool writeRaw(const RawState& entries);
    // Removes every entry whose key is not in `keep`, in one transaction. No listeners run.
    bool clear(const std::set<std::string>& keep = {});

    // Entries of the document's own outside the "cb2:" prefix ("sonorvale-lang-active",
    // "sonorvale-hb:" + run id), by full name. They stay on disk in safe start.
    std::optional<std::string> entry(std::string_view name) const;
    bool setEntry(std::string_view name, std::string_view value);
    bool removeEntry(std::string_view name);
    // Full names of the document's own entries that begin with `prefix`.
    std::vector<std::string> entryNames(std::string_view prefix) const;

    // Runs `body` as one transaction: every write inside lands, or none does (when a write fails
    // or `body` answers false). Nested calls join the outer transaction. Listeners queued inside
    // run after the commit and are dropped on rollback.
    bool transaction(const std::function<bool()>& body);

    // Listeners run after every set/remove with the key; each is isolated from the others' errors.
    ListenerId onChange(std::function<void(const std::string& key)> fn);
    void removeListener(ListenerId id);
    // Runs when health() changes.
    ListenerId onHealthChange(std::function<void(const StoreHealth&)> fn);

    StoreHealth health() const { return health_; }
    // The last recovery of a damaged database, on open or during this run.
    std::optional<RecoveryReport> recovery() const;
    // Runs after a damaged database was recovered during this run (not for the one on open).
    ListenerId onRecovery(std::function<void(const RecoveryReport&)> fn);
    // Whether a read from the database failed since the last call (a failed read answers the
    // default like a missing entry); clears the flag.
    bool takeReadFailure() const;
    // True while the entries live in memory only (safe start, or no usable database).
    bool inMemoryMode() const;
    bool safeStart() const { return safe_; }
    // Leaves safe start: entries go back to the database (when there is one). The memory entries
    // of the safe visit are dropped.
    bool leaveSafeStart();

    // The database behind the store (also open in safe start); null for a pure memory store.
    Database* database() const { return db_.get(); }
    std::shared_ptr<Database> sharedDatabase() const { return db_; }

    double now() const;
    void log(const std::string& kind, const std::string& message) const;

  private:
    Store(std::shared_ptr<Database> db, bool memory, bool safe, StoreConfig cfg);
    std::optional<std::string> lookup(std::string_view name) const;
    bool writeText(const std::string& name, const std::string& text);
    bool eraseName(const std::string& name);
    void touch(std::string_view key);
    void refused(const std::string& what, const std::string& why);
    // A database write failed: damage inside a transaction waits for the transaction's one retry.
    void dbFailed(const std::string& what);
    bool transactionOnce(const std::function<bool()>& body);
    void succeeded();
    void announce(const std::string& key);
    void runListeners(const std::string& key);

    std::shared_ptr<Database> db_;
    bool memory_ = false;
    bool safe_ = false;
    StoreConfig cfg_;
    std::map<std::string, std::string, std::less<>> mem_; // memory entries by full name
    StoreHealth health_;
    int txDepth_ = 0;
    bool txFailed_ = false;
    bool txDamage_ = false; // a write of the open transaction found the database damaged
    bool retrying_ = false; // the transaction runs again after a recovery
    std::map<std::string, std::string, std::less<>> txMemBackup_;
    std::vector<std::string> txPending_; // listener keys queued inside a transaction
    uint64_t nextId_ = 1;
    std::vector<std::pair<ListenerId, std::function<void(const std::string&)>>> listeners_;
    std::vector<std::pair<ListenerId, std::function<void(const StoreHealth&)>>> healthListeners_;
    std::vector<std::pair<ListenerId, std::function<void(const RecoveryReport&)>>> recoveryListeners_;
};

// The JSON text a value is stored as: JavaScript's JSON.stringify layout (numbers as JavaScript
// writes them, compact, or indented by `indent` spaces). Invalid UTF-8 in strings becomes U+FFFD.
std::string jsonText(const Json& v, int indent = -1);
// Parses stored or imported text; malformed, too deeply nested (over 512 levels) or non-finite
// input gives std::nullopt.
std::optional<Json> parseStored(std::string_view text);

} // namespace sv
