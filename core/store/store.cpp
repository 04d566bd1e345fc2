// The store: "cb2:" entries on the database or in memory, checked reads, refused writes reported.
#include "core/store/store.hpp"

#include "core/store/database.hpp"
#include "core/store/store_check.hpp"
#include "core/util/number.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

namespace sv {
namespace {

// Adds "cb2:" in front of the key, so "lib" is stored as "cb2:lib".
std::string fullName(std::string_view key) {
    std::string n(Store::PREFIX);
    n += key;
    return n;
}

// Writes to these keys are not session changes: they never move `__ts`.
bool touchesTs(std::string_view key) {
    return key != "lib" && key != "snaps" && key != "tab" && !key.starts_with("__");
}

} // namespace

Store::Store(std::shared_ptr<Database> db, bool memory, bool safe, StoreConfig cfg)
    : db_(std::move(db)), memory_(memory || !db_), safe_(safe), cfg_(std::move(cfg)) {
    if (!db_) return;
    db_->setRecoveryHook([this](const RecoveryReport& r) {
        log("store", "recovered a damaged database: " + recoveryText(r));
        // The hook runs on a copy of the listeners, so one may add or remove listeners while it
        // runs; its exceptions are swallowed.
        for (auto& [id, fn] : std::vector(recoveryListeners_)) {
            try {
                fn(r);
            } catch (...) {
            }
        }
    });
}

// The database may outlive the store (backups hold it), so the hook must not.
Store::~Store() {
    if (db_) db_->setRecoveryHook(nullptr);
}

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& dataDir, StoreConfig cfg) {
    auto db = Database::open(dataDir / DB_FILE);
    if (!db) return fail(db.error());
    return std::unique_ptr<Store>(new Store(std::move(db).value(), false, false, std::move(cfg)));
}

std::unique_ptr<Store> Store::inMemory(StoreConfig cfg) {
    return std::unique_ptr<Store>(new Store(nullptr, true, false, std::move(cfg)));
}

std::unique_ptr<Store> Store::openForStart(const std::filesystem::path& dataDir, bool safe, StoreConfig cfg) {
    // In safe start false is passed as the second argument.
    auto db = Database::open(dataDir / DB_FILE, !safe);
    if (!db) {
        // When the open fails, the store keeps the safe flag, runs in memory, and holds the open
        // error in health_ before any listener can be registered.
        auto s = std::unique_ptr<Store>(new Store(nullptr, true, safe, std::move(cfg)));
        s->health_ = {false, db.error()};
        s->log("store", "storage unavailable, nothing will be saved: " + db.error());
        return s;
    }
    // `safe` doubles as `memory`: in safe start the key-value entries live in mem_ while db_ stays
    // set for entry(), backups and records.
    auto s = std::unique_ptr<Store>(new Store(std::move(db).value(), safe, safe, std::move(cfg)));
    if (auto r = s->recovery()) s->log("store", "recovered a damaged database: " + recoveryText(*r));
    return s;
}

std::optional<RecoveryReport> Store::recovery() const {
    if (!db_) return std::nullopt;
    return db_->recovery();
}

bool Store::takeReadFailure() const {
    return db_ && db_->takeReadFailure();
}

double Store::now() const {
    if (cfg_.nowMs) return cfg_.nowMs();
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void Store::log(const std::string& kind, const std::string& message) const {
    // A configured logger replaces standard error entirely, and its exceptions are swallowed.
    if (cfg_.log) {
        try {
            cfg_.log(kind, message);
        } catch (...) {
        }
        return;
    }
    std::fprintf(stderr, "[Sonorvale] %s: %s\n", kind.c_str(), message.c_str());
}

bool Store::inMemoryMode() const {
    return memory_;
}

bool Store::leaveSafeStart() {
    if (!safe_) return true;
    // memory_ would otherwise switch backends between begin and commit.
    if (txDepth_ > 0) return false; // the backend cannot change under an open transaction
    safe_ = false;
    mem_.clear();
    // Without a database the store stays in memory, and the answer is false.
    memory_ = !db_;
    return !memory_;
}

// ---- reads ----

std::optional<std::string> Store::text(std::string_view key) const {
    return lookup(fullName(key));
}

// The document's own entries stay on disk in safe start (heartbeats must still reach the next
// run); only a store without any database keeps them in memory.
std::optional<std::string> Store::entry(std::string_view name) const {
    if (!db_) return lookup(name);
    return db_->get(name);
}

std::optional<std::string> Store::lookup(std::string_view name) const {
    if (memory_) {
        auto it = mem_.find(name);
        if (it == mem_.end()) return std::nullopt;
        return it->second;
    }
    return db_->get(name);
}

// Falls back to `def` at each step: a missing entry, text that does not parse, a validator that
// refuses or throws, or, with no validator, a type other than the default's.
Json Store::get(std::string_view key, const Json& def) const {
    auto t = text(key);
    if (!t) return def;
    auto v = parseStored(*t);
    if (!v) return def;
    if (StoreValidator check = storeCheck(key)) {
        try {
            return check(*v) ? std::move(*v) : def;
        } catch (const std::exception&) {
            return def;
        }
    }
    return matchesDefault(*v, def) ? std::move(*v) : def;
}

RawState Store::raw() const {
    RawState out;
    // In memory, mem_ can also hold the document's own entries under other names, so only "cb2:"
    // names are kept.
    if (memory_) {
        for (const auto& [name, value] : mem_)
            if (name.starts_with(PREFIX)) out.emplace(name.substr(PREFIX.size()), value);
        return out;
    }
    for (auto& [name, value] : db_->entries(PREFIX))
        out.emplace(name.substr(PREFIX.size()), std::move(value));
    return out;
}

std::vector<std::string> Store::entryNames(std::string_view prefix) const {
    std::vector<std::string> out;
    // A database is read whenever one exists, even in safe start, matching entry().
    if (!db_) {
        for (const auto& [name, value] : mem_)
            if (name.starts_with(prefix)) out.push_back(name);
    } else {
        for (auto& [name, value] : db_->entries(prefix))
            out.push_back(std::move(name));
    }
    return out;
}

// ---- writes ----

bool Store::writeText(const std::string& name, const std::string& text) {
    // A memory write never fails.
    if (memory_) {
        mem_[name] = text;
        return true;
    }
    if (db_->put(name, text)) return true;
    dbFailed("write " + name);
    return false;
}

bool Store::eraseName(const std::string& name) {
    if (memory_) {
        mem_.erase(name);
        return true;
    }
    if (db_->erase(name)) return true;
    dbFailed("delete " + name);
    return false;
}

void Store::dbFailed(const std::string& what) {
    // Damage found on the first run of a transaction is only flagged, so transaction() can recover
    // and run again; outside a transaction, or on the retry, the failure is refused.
    if (txDepth_ > 0 && !retrying_ && db_->lastFailureWasDamage()) {
        txFailed_ = true;
        txDamage_ = true;
        return;
    }
    refused(what, db_->lastError());
}

void Store::refused(const std::string& what, const std::string& why) {
    // Marking the open transaction as failed makes its commit roll back.
    if (txDepth_ > 0) txFailed_ = true;
    // Listeners hear only a change: the same reason refused twice is logged twice but announced
    // once.
    bool changed = health_.ok || health_.error != why;
    health_ = {false, why};
    log("store", "could not " + what + ": " + why);
    if (!changed) return;
    for (auto& [id, fn] : std::vector(healthListeners_)) {
        try {
            fn(health_);
        } catch (const std::exception& e) {
            log("store", std::string("health listener failed: ") + e.what());
        } catch (...) {
        }
    }
}

void Store::succeeded() {
    // Listeners hear only the change from error back to ok, not every successful save.
    if (health_.ok) return;
    health_ = {};
    for (auto& [id, fn] : std::vector(healthListeners_)) {
        try {
            fn(health_);
        } catch (...) {
        }
    }
}

void Store::touch(std::string_view key) {
    // A memory store never writes `__ts`.
    if (memory_ || !touchesTs(key)) return;
    writeText(fullName("__ts"), numText(now()));
}

bool Store::set(std::string_view key, const Json& value) {
    bool ok = transaction([&] {
        if (!writeText(fullName(key), jsonText(value))) return false;
        touch(key);
        return true;
    });
    // The key is announced whether or not the write committed: at top level listeners run even
    // after a refused write; inside an outer transaction it is queued and dropped if that
    // transaction rolls back.
    announce(std::string(key));
    return ok;
}

bool Store::remove(std::string_view key) {
    bool ok = transaction([&] {
        if (!eraseName(fullName(key))) return false;
        touch(key);
        return true;
    });
    announce(std::string(key));
    return ok;
}

bool Store::writeRaw(const RawState& entries) {
    return transaction([&] {
        // The first failed write ends the body, which rolls back every earlier one. Nothing
        // touches `__ts` here.
        for (const auto& [k, v] : entries)
            if (!writeText(fullName(k), v)) return false;
        return true;
    });
}

bool Store::clear(const std::set<std::string>& keep) {
    return transaction([&] {
        // raw() is read once before any erase; an empty `keep` erases every "cb2:" entry.
        for (const auto& [k, v] : raw())
            if (!keep.contains(k) && !eraseName(fullName(k))) return false;
        return true;
    });
}

bool Store::setEntry(std::string_view name, std::string_view value) {
    // With a database the write goes straight to it, outside any transaction and even in safe
    // start, so these entries reach disk while the key-value entries stay in memory.
    if (!db_) return transaction([&] { return writeText(std::string(name), std::string(value)); });
    if (db_->put(name, value)) return true;
    dbFailed("write " + std::string(name));
    return false;
}

bool Store::removeEntry(std::string_view name) {
    if (!db_) return transaction([&] { return eraseName(std::string(name)); });
    if (db_->erase(name)) return true;
    dbFailed("delete " + std::string(name));
    return false;
}

// A transaction that finds the database damaged is rolled back, the database recovered, and the
// whole transaction run once more on the fresh file.
bool Store::transaction(const std::function<bool()>& body) {
    // Only an outer transaction on the database can be retried; nested and memory transactions run
    // once.
    if (txDepth_ > 0 || memory_) return transactionOnce(body);
    txDamage_ = false;
    if (transactionOnce(body)) return true;
    if (!txDamage_) return false;
    txDamage_ = false;
    if (!db_->recoverFromDamage()) {
        refused("save", db_->lastError());
        return false;
    }
    // retrying_ makes damage found on the second run a plain refusal, so there is at most one
    // recovery per transaction.
    retrying_ = true;
    const bool ok = transactionOnce(body);
    retrying_ = false;
    return ok;
}

bool Store::transactionOnce(const std::function<bool()>& body) {
    // Only the outermost call begins, commits or rolls back; a memory store copies all of mem_ so
    // a rollback restores it whole.
    bool outer = txDepth_ == 0;
    if (outer) {
        txFailed_ = false;
        txPending_.clear();
        if (memory_) {
            txMemBackup_ = mem_;
        } else if (!db_->begin()) {
            if (!retrying_ && db_->lastFailureWasDamage()) {
                txDamage_ = true;
                return false;
            }
            refused("start a transaction", db_->lastError());
            return false;
        }
    }
    ++txDepth_;
    bool ok = false;
    try {
        ok = body();
    } catch (const std::exception& e) {
        log("store", std::string("transaction failed: ") + e.what());
    } catch (...) {
        log("store", "transaction failed");
    }
    --txDepth_;
    if (!ok) txFailed_ = true;
    // A failed nested body has already set txFailed_, so the outer transaction rolls back even if
    // its own body answers true.
    if (!outer) return ok;

    bool committed = false;
    if (txFailed_) {
        if (memory_)
            mem_ = std::move(txMemBackup_);
        else
            db_->rollback();
    } else if (memory_) {
        committed = true;
    } else if (db_->commit()) {
        committed = true;
    } else if (!retrying_ && db_->lastFailureWasDamage()) {
        // Damage at commit is only flagged; transaction() then recovers and runs the body again.
        txDamage_ = true;
    } else {
        refused("save", db_->lastError());
    }
    txMemBackup_.clear();
    // The queue is moved out before listeners run, so a listener that writes starts its own
    // transaction with an empty queue; keys queued by a failed transaction are dropped.
    auto pending = std::move(txPending_);
    txPending_.clear();
    if (committed) {
        succeeded();
        for (const auto& k : pending)
            runListeners(k);
    }
    return committed;
}

void Store::announce(const std::string& key) {
    if (txDepth_ > 0) {
        txPending_.push_back(key);
        return;
    }
    runListeners(key);
}

void Store::runListeners(const std::string& key) {
    // A copy, so listeners may add or remove listeners while they run.
    for (auto& [id, fn] : std::vector(listeners_)) {
        try {
            fn(key);
        } catch (const std::exception& e) {
            log("store", "listener failed on " + key + ": " + e.what());
        } catch (...) {
            log("store", "listener failed on " + key);
        }
    }
}

Store::ListenerId Store::onChange(std::function<void(const std::string& key)> fn) {
    // One counter serves all three kinds of listener, starting at 1, so an id is unique across
    // them and removeListener can search every list.
    ListenerId id = nextId_++;
    listeners_.emplace_back(id, std::move(fn));
    return id;
}

Store::ListenerId Store::onRecovery(std::function<void(const RecoveryReport&)> fn) {
    ListenerId id = nextId_++;
    recoveryListeners_.emplace_back(id, std::move(fn));
    return id;
}

Store::ListenerId Store::onHealthChange(std::function<void(const StoreHealth&)> fn) {
    ListenerId id = nextId_++;
    healthListeners_.emplace_back(id, std::move(fn));
    return id;
}

void Store::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](auto& p) { return p.first == id; });
    std::erase_if(healthListeners_, [id](auto& p) { return p.first == id; });
    std::erase_if(recoveryListeners_, [id](auto& p) { return p.first == id; });
}

} // namespace sv
