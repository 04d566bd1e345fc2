// SQLite access for the store and the indexed records, with prepared statements reused per call.
#include "core/store/database.hpp"

#include "core/store/store.hpp"

#include <sqlite3.h>
#include <system_error>

namespace sv {
namespace {

// Each slot indexes stmts_, which holds one cached prepared statement per query; S_COUNT sets its
// size.
enum Slot {
    S_GET,
    S_PUT,
    S_ERASE,
    S_ENTRIES,
    S_REC_PUT,
    S_REC_GET,
    S_REC_BLOB,
    S_REC_KEYS,
    S_REC_ERASE,
    S_REC_COPY,
    S_COUNT
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point at a temporary; the explicit
// length keeps embedded nulls and needs no terminator.
void bindText(sqlite3_stmt* s, int i, std::string_view t) {
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// A NULL column gives the empty string; the length comes from column_bytes, read after column_text
// as SQLite requires, so embedded nulls survive.
std::string columnText(sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// Resets on every exit so a statement never holds a read lock between calls.
struct StmtGuard {
    sqlite3_stmt* s;
    ~StmtGuard() {
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
};

} // namespace

Database::Database(std::filesystem::path file) : file_(std::move(file)), stmts_(S_COUNT, nullptr) {}

Database::~Database() {
    closeHandle(false);
}

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& file, bool recover) {
    std::error_code ec;
    // A failure to create the directory is ignored here; opening the file then reports it.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::shared_ptr<Database> d(new Database(file));
    auto connected = d->connect(recover);
    if (!connected) return sv::fail(connected.error());
    return d;
}

Result<bool> Database::connect(bool recover) {
    // The loop runs at most twice: a damaged file with `recover` set is moved aside by
    // recoverDatabaseFile and opened again, and damage on that second pass is final.
    for (bool recovered = false;; recovered = true) {
        if (!openHandle()) return sv::fail("cannot open " + file_.string() + ": " + error_);
        // The check comes before anything writes, so a damaged file is kept exactly as found.
        const IntegrityCheck check = checkIntegrity(db_, false);
        if (!check.error.empty()) {
            closeHandle(false);
            return sv::fail("cannot open " + file_.string() + ": " + check.error);
        }
        std::string problem;
        // The damage reason is either the integrity check's first problem or, when setUp failed
        // with a damage code, setUp's error; a setUp failure that is not damage is never
        // recovered.
        if (check.damaged) {
            problem = check.problems.front();
        } else if (setUp()) {
            return true;
        } else if (!damaged_) {
            closeHandle(false);
            return sv::fail("cannot use " + file_.string() + ": " + error_);
        } else {
            problem = error_;
        }
        // The damaged file keeps its WAL so it is moved away exactly as found.
        closeHandle(true);
        if (!recover || recovered) return sv::fail(file_.string() + " is damaged: " + problem);
        auto r = recoverDatabaseFile(file_, problem);
        if (!r) return sv::fail(r.error());
        recovery_ = r.value();
    }
}

bool Database::openHandle() {
    damaged_ = false;
    // NOMUTEX leaves the connection unserialised by SQLite, so it must be used from one thread at
    // a time.
    int rc = sqlite3_open_v2(file_.string().c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle, whose message is more specific than the bare
        // code's text.
        error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        closeHandle(false);
        return false;
    }
    // Another connection's lock is waited on for up to 3000 ms before a call fails as busy.
    sqlite3_busy_timeout(db_, 3000);
    // Damaged cells are reported as damage instead of being read past.
    exec("PRAGMA cell_size_check=ON");
    return true;
}

bool Database::setUp() {
    // journal_mode answers a row; exec ignores it. A damaged or foreign file fails here.
    // In WAL mode NORMAL keeps every commit through a crash or kill of the program and syncs only
    // at checkpoints; FULL would add a disk flush to every edit of a value written as often as the
    // patch. Only a power cut can lose the last few commits, never corrupt the file.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec(KV_TABLE_SQL) ||
        !exec(RECORDS_TABLE_SQL))
        return false;
    // A file whose tables have another layout is not ours to write into.
    return exec("SELECT name, value FROM kv LIMIT 0") &&
           exec("SELECT db, store, key, value, body FROM records LIMIT 0");
}

void Database::closeHandle(bool keepJournal) {
    // Statements are finalised first so close_v2 really closes instead of deferring; the
    // transaction depth starts again from zero on the next handle.
    for (auto*& s : stmts_) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    depth_ = 0;
    if (!db_) return;
    // Closing would fold the WAL into a damaged file; it is kept as it was found instead.
    if (keepJournal) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Database::recoverFromDamage() {
    // Recovery runs only after a damage error, outside any transaction, and at most once between
    // successful writes, so a file that breaks again right away is not recovered in a loop.
    if (!damaged_ || depth_ > 0 || recoveredSinceWrite_) return false;
    const std::string problem = error_;
    closeHandle(true);
    auto r = recoverDatabaseFile(file_, problem);
    if (!r) {
        // Nothing was moved: carry on with the file as it is, reporting why writes fail.
        if (openHandle()) setUp();
        error_ = r.error();
        damaged_ = false;
        return false;
    }
    recovery_ = r.value();
    recoveredSinceWrite_ = true;
    if (!openHandle() || !setUp()) return false;
    // The hook learns of the recovery only once the new file is open and set up.
    if (hook_) hook_(*recovery_);
    return true;
}

bool Database::exec(const char* sql) {
    if (!db_) {
        error_ = "the database is closed";
        return false;
    }
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error_ = msg ? msg : sqlite3_errmsg(db_);
        // damaged_ follows the extended code of each failure, so a later ordinary error clears an
        // earlier damage mark.
        damaged_ = isDamageCode(sqlite3_extended_errcode(db_));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Always answers false, so steps can end with `return ok || fail(...)`.
bool Database::fail(const char* what) {
    error_ = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "the database is closed");
    damaged_ = db_ && isDamageCode(sqlite3_extended_errcode(db_));
    return false;
}

bool Database::readFailed(const char* what) {
    // readFailed_ is set here and is not cleared by this code's own reads or writes.
    readFailed_ = true;
    return fail(what);
}

bool Database::wrote() {
    recoveredSinceWrite_ = false;
    damaged_ = false;
    return true;
}

// Outside a transaction a failed step gets one retry on a recovered file; inside one nothing is
// retried and wrote() waits for commit. Example: put fails with a damage code at depth 0, the file
// is recovered, and the insert runs again on the new file.
bool Database::write(const std::function<bool()>& step) {
    if (step()) return depth_ > 0 || wrote();
    if (depth_ > 0 || !recoverFromDamage()) return false;
    return step() && wrote();
}

sqlite3_stmt* Database::prepare(int slot, const char* sql) {
    if (!db_) {
        fail("prepare");
        return nullptr;
    }
    if (!stmts_[slot] &&
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmts_[slot], nullptr) != SQLITE_OK) {
        fail("prepare");
        stmts_[slot] = nullptr;
    }
    return stmts_[slot];
}

std::optional<std::string> Database::get(std::string_view name) {
    auto* s = prepare(S_GET, "SELECT value FROM kv WHERE name=?1");
    // A missing name and a read error both give nullopt; only readFailed_ tells them apart.
    if (!s) return readFailed("read"), std::nullopt;
    StmtGuard g{s};
    bindText(s, 1, name);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return columnText(s, 0);
    if (rc != SQLITE_DONE) readFailed("read");
    return std::nullopt;
}

bool Database::put(std::string_view name, std::string_view value) {
    return write([&] {
        auto* s = prepare(S_PUT, "INSERT INTO kv(name, value) VALUES(?1, ?2)"
                                 " ON CONFLICT(name) DO UPDATE SET value=excluded.value");
        if (!s) return false;
        StmtGuard g{s};
        bindText(s, 1, name);
        bindText(s, 2, value);
        return sqlite3_step(s) == SQLITE_DONE || fail("write");
    });
}

bool Database::erase(std::string_view name) {
    return write([&] {
        auto* s = prepare(S_ERASE, "DELETE FROM kv WHERE name=?1");
        if (!s) return false;
        StmtGuard g{s};
        bindText(s, 1, name);
        return sqlite3_step(s) == SQLITE_DONE || fail("delete");
    });
}

std::vector<std::pair<std::string, std::string>> Database::entries(std::string_view prefix) {
    std::vector<std::pair<std::string, std::string>> out;
    // substr compares bytes exactly; LIKE would treat "%" and "_" in names as patterns.
    auto* s =
        prepare(S_ENTRIES, "SELECT name, value FROM kv WHERE substr(name, 1, length(?1))=?1 ORDER BY name");
    if (!s) return readFailed("read"), out;
    StmtGuard g{s};
    bindText(s, 1, prefix);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.emplace_back(columnText(s, 0), columnText(s, 1));
    if (rc != SQLITE_DONE) readFailed("read");
    return out;
}

bool Database::putRecord(std::string_view db, std::string_view store, std::string_view key, const Json& value,
                         const std::optional<std::string>& blob) {
    // The JSON text is built once, outside the step, so a retry after recovery reuses it.
    const std::string text = jsonText(value);
    return write([&] {
        auto* s = prepare(
            S_REC_PUT, "INSERT INTO records(db, store, key, value, body) VALUES(?1, ?2, ?3, ?4, ?5)"
                       " ON CONFLICT(db, store, key) DO UPDATE SET value=excluded.value, body=excluded.body");
        if (!s) return false;
        StmtGuard g{s};
        bindText(s, 1, db);
        bindText(s, 2, store);
        bindText(s, 3, key);
        bindText(s, 4, text);
        // A missing blob is stored as NULL, which getBlob reports as nullopt rather than as an
        // empty string.
        if (blob)
            sqlite3_bind_blob64(s, 5, blob->data(), blob->size(), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, 5);
        return sqlite3_step(s) == SQLITE_DONE || fail("write record");
    });
}

std::optional<Json> Database::getRecord(std::string_view db, std::string_view store, std::string_view key) {
    auto* s = prepare(S_REC_GET, "SELECT value FROM records WHERE db=?1 AND store=?2 AND key=?3");
    if (!s) return readFailed("read record"), std::nullopt;
    StmtGuard g{s};
    bindText(s, 1, db);
    bindText(s, 2, store);
    bindText(s, 3, key);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) readFailed("read record");
        return std::nullopt;
    }
    // Stored text that does not parse also comes back as nullopt.
    return parseStored(columnText(s, 0));
}

std::optional<std::string> Database::getBlob(std::string_view db, std::string_view store,
                                             std::string_view key) {
    auto* s = prepare(S_REC_BLOB, "SELECT body FROM records WHERE db=?1 AND store=?2 AND key=?3");
    if (!s) return readFailed("read record"), std::nullopt;
    StmtGuard g{s};
    bindText(s, 1, db);
    bindText(s, 2, store);
    bindText(s, 3, key);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) readFailed("read record");
        return std::nullopt;
    }
    if (sqlite3_column_type(s, 0) == SQLITE_NULL) return std::nullopt;
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, 0));
    // A zero-length blob may come back as a null pointer, so it still yields an empty string
    // rather than nullopt.
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, 0)));
}

std::vector<std::string> Database::recordKeys(std::string_view db, std::string_view store) {
    std::vector<std::string> out;
    auto* s = prepare(S_REC_KEYS, "SELECT key FROM records WHERE db=?1 AND store=?2 ORDER BY key");
    if (!s) return readFailed("read record"), out;
    StmtGuard g{s};
    bindText(s, 1, db);
    bindText(s, 2, store);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.push_back(columnText(s, 0));
    if (rc != SQLITE_DONE) readFailed("read record");
    return out;
}

bool Database::eraseRecord(std::string_view db, std::string_view store, std::string_view key) {
    return write([&] {
        auto* s = prepare(S_REC_ERASE, "DELETE FROM records WHERE db=?1 AND store=?2 AND key=?3");
        if (!s) return false;
        StmtGuard g{s};
        bindText(s, 1, db);
        bindText(s, 2, store);
        bindText(s, 3, key);
        return sqlite3_step(s) == SQLITE_DONE || fail("delete record");
    });
}

bool Database::copyRecord(std::string_view db, std::string_view store, std::string_view from,
                          std::string_view to, const Json& value) {
    const std::string text = jsonText(value);
    return write([&] {
        auto* s = prepare(S_REC_COPY,
                          "INSERT OR REPLACE INTO records(db, store, key, value, body)"
                          " SELECT db, store, ?4, ?5, body FROM records WHERE db=?1 AND store=?2 AND key=?3");
        if (!s) return false;
        StmtGuard g{s};
        bindText(s, 1, db);
        bindText(s, 2, store);
        bindText(s, 3, from);
        bindText(s, 4, to);
        bindText(s, 5, text);
        if (sqlite3_step(s) != SQLITE_DONE) return fail("copy record");
        // A missing source changes no row; clearing damaged_ keeps write() from starting recovery
        // over a record that never existed.
        return sqlite3_changes(db_) > 0 || (damaged_ = false, error_ = "copy record: no such record", false);
    });
}

// The page count in use is read before the cap is set and is what this returns; a limit of zero or
// below sets a very large cap instead.
int64_t Database::limitPages(int64_t pages) {
    if (!db_) return 0;
    sqlite3_stmt* s = nullptr;
    int64_t used = 0;
    if (sqlite3_prepare_v2(db_, "PRAGMA page_count", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        used = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    std::string sql = "PRAGMA max_page_count=" + std::to_string(pages > 0 ? pages : 4294967294LL);
    exec(sql.c_str());
    return used;
}

int64_t Database::dataVersion() {
    sqlite3_stmt* s = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

bool Database::begin() {
    // Only the outermost begin opens a real transaction; nested ones just count depth, and doomed_
    // is reset for the new transaction.
    if (depth_++ > 0) return true;
    doomed_ = false;
    // IMMEDIATE takes the write lock now, so a second process waits instead of failing mid-way.
    if (!exec("BEGIN IMMEDIATE")) {
        depth_ = 0;
        return false;
    }
    return true;
}

bool Database::commit() {
    if (depth_ == 0) return false;
    // An inner commit only drops the depth; it answers false once an inner rollback has doomed the
    // transaction.
    if (--depth_ > 0) return !doomed_;
    if (doomed_) {
        exec("ROLLBACK");
        return false;
    }
    if (!exec("COMMIT")) {
        // ROLLBACK rewrites error_ and damaged_, so the commit's own failure is saved and put
        // back.
        std::string why = error_;
        bool damage = damaged_;
        exec("ROLLBACK");
        error_ = why;
        damaged_ = damage;
        return false;
    }
    return wrote();
}

// An inner rollback dooms the outer transaction instead of ending it. Example: begin, begin,
// rollback leaves depth 1 and doomed, so the final commit rolls back and answers false.
void Database::rollback() {
    if (depth_ == 0) return;
    if (--depth_ > 0) {
        doomed_ = true;
        return;
    }
    exec("ROLLBACK");
}

} // namespace sv
