// Salvaging a damaged database row by row into a fresh file, and keeping the damaged one beside it.
#include "core/store/recovery.hpp"

#include "core/store/page_cells.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <ctime>
#include <deque>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <system_error>

namespace sv {

const char* const KV_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS kv(name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID";
const char* const RECORDS_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS records(db TEXT NOT NULL, store TEXT NOT NULL, key TEXT NOT NULL,"
    " value TEXT NOT NULL, body BLOB, PRIMARY KEY(db, store, key)) WITHOUT ROWID";

namespace fs = std::filesystem;

namespace {

struct Conn {
    sqlite3* db = nullptr;
    ~Conn() {
        if (db) sqlite3_close_v2(db);
    }
    std::string error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) s = nullptr;
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
};

// A row's primary key, one text per key column. Vectors of strings order exactly as SQLite's
// BINARY collation orders row values (bytewise, shorter first on a tie).
using Key = std::vector<std::string>;

struct TableSpec {
    const char* table;
    std::vector<const char*> keys;
    const char* readSql;  // the row's other columns by key
    const char* writeSql; // key columns, then the other columns
    int valueCount;
};

const TableSpec KV{"kv",
                   {"name"},
                   "SELECT value FROM kv WHERE name=?1",
                   "INSERT OR REPLACE INTO kv(name, value) VALUES(?1, ?2)",
                   1};
const TableSpec RECORDS{
    "records",
    {"db", "store", "key"},
    "SELECT value, body FROM records WHERE db=?1 AND store=?2 AND key=?3",
    "INSERT OR REPLACE INTO records(db, store, key, value, body) VALUES(?1, ?2, ?3, ?4, ?5)",
    2};

// A text strictly between a and b (a < b), or none when no text lies between them.
std::optional<std::string> textBetween(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const std::string p = a.substr(0, i);
    if (i == a.size()) {
        if (i == b.size()) return std::nullopt;
        const auto c = static_cast<unsigned char>(b[i]);
        if (c > 0) return p + static_cast<char>(c / 2);
        auto rest = textBetween("", b.substr(i + 1));
        if (!rest) return std::nullopt;
        return p + '\0' + *rest;
    }
    if (i == b.size()) return std::nullopt; // b is a prefix of a: a > b
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca > cb) return std::nullopt;
    if (cb - ca >= 2) return p + static_cast<char>((ca + cb) / 2);
    return a + '\x80'; // longer than a, and still below b at position i
}

// Finds the keys of every row a seek can still reach. A scan stops at the first damaged cell, so
// the table is read from both ends and the unread middle is split again and again, each part
// scanned by itself, until every part reads or the probe budget is spent.
class KeyScanner {
  public:
    KeyScanner(sqlite3* db, const TableSpec& t) : db_(db), t_(t) {}

    std::set<Key> scan() {
        // A table the schema no longer names has nothing a seek can reach.
        if (Stmt probe(db_, std::string("SELECT 1 FROM ") + t_.table + " LIMIT 0"); !probe.s) return {};
        ranges();
        return std::move(found_);
    }

  private:
    std::string columns(const char* dir) const {
        std::string s;
        for (const char* k : t_.keys)
            s += std::string(s.empty() ? "" : ", ") + k + dir;
        return s;
    }

    // Rows from `from` onward (or down from it) until `stop` is passed or a row fails. Answers
    // true when the scan ended cleanly; `last` is the last key read.
    bool run(bool up, const std::optional<Key>& from, bool inclusive, const std::optional<Key>& stop,
             std::optional<Key>& last) {
        if (--budget_ < 0) return true;
        std::string sql = "SELECT " + columns("") + " FROM " + t_.table;
        if (from) {
            std::string params;
            for (size_t i = 0; i < t_.keys.size(); ++i)
                params += (i ? ", ?" : "?") + std::to_string(i + 1);
            sql +=
                " WHERE (" + columns("") + ") " + (up ? (inclusive ? ">=" : ">") : "<") + " (" + params + ")";
        }
        sql += " ORDER BY " + columns(up ? "" : " DESC");
        Stmt st(db_, sql);
        if (!st.s) return false;
        if (from)
            for (size_t i = 0; i < from->size(); ++i)
                sqlite3_bind_text(st.s, int(i) + 1, (*from)[i].data(), int((*from)[i].size()),
                                  SQLITE_TRANSIENT);
        for (;;) {
            const int rc = sqlite3_step(st.s);
            if (rc == SQLITE_DONE) return true;
            if (rc != SQLITE_ROW) return false;
            Key k;
            bool text = true;
            for (int i = 0; i < int(t_.keys.size()); ++i) {
                text = text && sqlite3_column_type(st.s, i) == SQLITE_TEXT;
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.s, i));
                k.emplace_back(p ? p : "", size_t(sqlite3_column_bytes(st.s, i)));
            }
            if (stop && (up ? k >= *stop : k <= *stop)) return true;
            // A key that is not text came from a damaged cell; the read by key would miss it.
            if (text) found_.insert(k);
            last = std::move(k);
        }
    }

    std::optional<Key> between(const std::optional<Key>& lo, const std::optional<Key>& hi) const {
        const size_t n = t_.keys.size();
        const Key a = lo ? *lo : Key(n, std::string());
        const Key b = hi ? *hi : Key(n, std::string(4, '\xff'));
        if (!(a < b)) return std::nullopt;
        size_t i = 0;
        while (a[i] == b[i])
            ++i;
        Key m(a.begin(), a.begin() + long(i));
        if (auto t = textBetween(a[i], b[i])) {
            m.push_back(*t);
            m.resize(n);
            return m;
        }
        if (i + 1 >= n) return std::nullopt;
        m.push_back(a[i]);
        m.push_back(a[i + 1] + '\x80');
        m.resize(n);
        return m;
    }

    struct Range {
        std::optional<Key> lo;
        bool loIncl;
        std::optional<Key> hi;
    };

    // Breadth first: a part that keeps failing deep down never uses up the probes of its sibling.
    void ranges() {
        std::deque<Range> todo{{std::nullopt, false, std::nullopt}};
        while (!todo.empty() && budget_ > 0) {
            const Range r = std::move(todo.front());
            todo.pop_front();
            std::optional<Key> last;
            if (run(true, r.lo, r.loIncl, r.hi, last)) continue;
            const std::optional<Key> low = last ? last : r.lo;
            const bool lowIncl = last ? false : r.loIncl;
            std::optional<Key> first;
            if (run(false, r.hi, false, low, first)) continue;
            const std::optional<Key> high = first ? first : r.hi;
            const auto mid = between(low, high);
            if (!mid) continue;
            todo.push_back({low, lowIncl, mid});
            todo.push_back({mid, true, high});
        }
    }

    sqlite3* db_;
    const TableSpec& t_;
    std::set<Key> found_;
    int budget_ = 4000; // queries per table; a badly damaged file still finishes quickly
};

// The number of rows the table's pages claim to hold (both tables keep rows in interior cells
// too), or -1 when the pages cannot be walked.
int64_t claimedRows(sqlite3* db, const char* table) {
    Stmt st(db, "SELECT sum(ncell) FROM dbstat WHERE name=?1 AND pagetype IN ('internal', 'leaf')");
    if (!st.s) return -1;
    sqlite3_bind_text(st.s, 1, table, -1, SQLITE_STATIC);
    if (sqlite3_step(st.s) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(st.s, 0);
}

// Copies every row a read by key still finds: keys come from scans and from the pages themselves.
// A read that fails is a lost row; a key that reads as missing was a row deleted long ago. A failed
// write ends the recovery.
Result<bool> copyTable(sqlite3* src, sqlite3* dst, const TableSpec& t, const std::vector<Key>& fromPages,
                       RecoveryReport& r) {
    std::set<Key> keys = KeyScanner(src, t).scan();
    keys.insert(fromPages.begin(), fromPages.end());
    Stmt read(src, t.readSql);
    Stmt write(dst, t.writeSql);
    if (!write.s) return fail(sqlite3_errmsg(dst));
    const int nKeys = int(t.keys.size());
    int copied = 0, failed = 0;
    for (const auto& k : keys) {
        if (!read.s) {
            ++failed;
            continue;
        }
        for (int i = 0; i < nKeys; ++i)
            sqlite3_bind_text(read.s, i + 1, k[i].data(), int(k[i].size()), SQLITE_STATIC);
        const int rc = sqlite3_step(read.s);
        if (rc == SQLITE_ROW && sqlite3_column_type(read.s, 0) != SQLITE_NULL) {
            for (int i = 0; i < nKeys; ++i)
                sqlite3_bind_text(write.s, i + 1, k[i].data(), int(k[i].size()), SQLITE_STATIC);
            for (int j = 0; j < t.valueCount; ++j)
                sqlite3_bind_value(write.s, nKeys + j + 1, sqlite3_column_value(read.s, j));
            const int wrc = sqlite3_step(write.s);
            sqlite3_reset(write.s);
            sqlite3_clear_bindings(write.s);
            if (wrc != SQLITE_DONE) return fail(sqlite3_errmsg(dst));
            ++copied;
        } else if (rc != SQLITE_DONE) {
            ++failed;
        }
        sqlite3_reset(read.s);
        sqlite3_clear_bindings(read.s);
    }
    r.recovered += copied;
    const int64_t claimed = claimedRows(src, t.table);
    r.lost += std::max<int64_t>(failed, claimed - copied);
    return true;
}

std::string stamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

const char* const COMPANIONS[] = {"", "-wal", "-shm", "-journal"};

fs::path withSuffix(const fs::path& p, const char* suffix) {
    return fs::path(p.string() + suffix);
}

bool anyExists(const fs::path& p) {
    std::error_code ec;
    for (const char* c : COMPANIONS)
        if (fs::exists(withSuffix(p, c), ec) || ec) return true;
    return false;
}

// A name no file of the folder has, so an earlier damaged copy is never overwritten.
fs::path keepName(const fs::path& file) {
    const std::string base = file.string() + ".damaged-" + stamp();
    fs::path name = base;
    for (int n = 2; anyExists(name); ++n)
        name = base + "-" + numText(n);
    return name;
}

void removeAll(const fs::path& p) {
    std::error_code ec;
    for (const char* c : COMPANIONS)
        fs::remove(withSuffix(p, c), ec);
}

// Moves the file and whichever companions exist; undoes the moves already made when one fails.
Result<bool> moveSet(const fs::path& from, const fs::path& to) {
    std::vector<const char*> moved;
    for (const char* c : COMPANIONS) {
        std::error_code ec;
        if (!fs::exists(withSuffix(from, c), ec)) continue;
        fs::rename(withSuffix(from, c), withSuffix(to, c), ec);
        if (ec) {
            for (const char* m : moved)
                fs::rename(withSuffix(to, m), withSuffix(from, m), ec);
            return fail("cannot move " + withSuffix(from, c).string() + ": " + ec.message());
        }
        moved.push_back(c);
    }
    return true;
}

} // namespace

bool isDamageCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

IntegrityCheck checkIntegrity(sqlite3* db, bool full) {
    IntegrityCheck out;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, full ? "PRAGMA integrity_check" : "PRAGMA quick_check", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            std::string line = p ? p : "";
            if (line != "ok") out.problems.push_back(std::move(line));
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        if (isDamageCode(code) || isDamageCode(rc))
            out.problems.push_back(sqlite3_errmsg(db));
        else
            out.error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    out.damaged = !out.problems.empty();
    return out;
}

IntegrityCheck checkDatabaseFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return {};
    Conn c;
    if (sqlite3_open_v2(file.string().c_str(), &c.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        IntegrityCheck out;
        out.error = "cannot check " + file.string() + ": " + c.error();
        return out;
    }
    sqlite3_busy_timeout(c.db, 3000);
    IntegrityCheck out = checkIntegrity(c.db, true);
    if (!out.error.empty()) out.error = "cannot check " + file.string() + ": " + out.error;
    return out;
}

Result<RecoveryReport> recoverDatabaseFile(const fs::path& file, const std::string& problem) {
    RecoveryReport r;
    r.problem = problem;
    const fs::path fresh = withSuffix(file, ".recovering");
    removeAll(fresh); // a recovery cut short before
    {
        Conn dst;
        // A failure here leaves nothing behind and moves nothing: the folder or the disk is the
        // problem, not the file.
        auto abandon = [&](const std::string& why) {
            sqlite3_close_v2(dst.db);
            dst.db = nullptr;
            removeAll(fresh);
            return fail("cannot write in " + file.parent_path().string() + ": " + why);
        };
        if (sqlite3_open_v2(fresh.string().c_str(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(dst.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(dst.db, KV_TABLE_SQL, nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(dst.db, RECORDS_TABLE_SQL, nullptr, nullptr, nullptr) != SQLITE_OK)
            return abandon(dst.error());
        {
            // Read-only: the damaged file and its journal stay exactly as they were found.
            Conn src;
            if (sqlite3_open_v2(file.string().c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_busy_timeout(src.db, 3000);
                const PageCells cells = readPageCells(file);
                r.lost += cells.brokenCells;
                for (auto [t, keys] : {std::pair{&KV, &cells.kvKeys}, std::pair{&RECORDS, &cells.recordKeys}})
                    if (auto copied = copyTable(src.db, dst.db, *t, *keys, r); !copied)
                        return abandon(copied.error());
            }
        }
        if (sqlite3_exec(dst.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return abandon(dst.error());
    }
    r.keptAs = keepName(file);
    if (auto moved = moveSet(file, r.keptAs); !moved) {
        removeAll(fresh);
        return fail(moved.error());
    }
    std::error_code ec;
    fs::rename(fresh, file, ec);
    if (ec) {
        moveSet(r.keptAs, file);
        removeAll(fresh);
        return fail("cannot replace " + file.string() + ": " + ec.message());
    }
    return r;
}

std::string recoveryText(const RecoveryReport& r) {
    auto entries = [](int n) { return n == 1 ? std::string("1 entry") : numText(n) + " entries"; };
    return "Your saved data was damaged and has been repaired: " + entries(r.recovered) + " recovered, " +
           numText(r.lost) + " lost. The damaged file was kept as \u201c" + r.keptAs.string() +
           "\u201d. To go back to an earlier state, restore a backup in Options \u2192 Sessions.";
}

} // namespace sv
