// Recovering a damaged database file: checking it, salvaging its rows into a fresh file, keeping it aside.
#pragma once

#include "core/util/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

struct sqlite3;

namespace sv {

// What a recovery did. Entries are key-value entries and indexed records together.
struct RecoveryReport {
    int recovered = 0;
    int lost = 0;
    std::filesystem::path keptAs; // the damaged file under its new name, beside the original
    std::string problem;          // what the check found
};

// The outcome of an integrity check: no problems means the file is sound.
struct IntegrityCheck {
    bool damaged = false;        // the file is damaged or is not a database at all
    std::vector<std::string> problems;
    std::string error;           // set when the check itself could not run (locked, unreadable, ...)
};

// SQLite's own answers for a damaged file or a file that is not a database.
bool isDamageCode(int sqliteCode);

// Runs "PRAGMA quick_check" (or the full integrity_check) on an open handle. Reads only.
IntegrityCheck checkIntegrity(sqlite3* db, bool full);

// The full integrity check of a database file, opened read-only: the file is never changed. A
// missing file has no problems.
IntegrityCheck checkDatabaseFile(const std::filesystem::path& file);

// The tables every store file holds; used for a fresh file and for the check on open.
extern const char* const KV_TABLE_SQL;
extern const char* const RECORDS_TABLE_SQL;

// Salvages every row of `file` that can still be read into a fresh database written in one
// transaction, then moves `file` and its -wal/-shm/-journal companions to
// "<file>.damaged-YYYYMMDD-HHMMSS" (a suffix is added when that name is taken) and puts the fresh
// file in its place. The caller has closed its own handle on `file`. When anything fails before the
// move (an unwritable folder, a full disk), nothing is moved and the error says why.
Result<RecoveryReport> recoverDatabaseFile(const std::filesystem::path& file, const std::string& problem);

// The user's notice after a recovery: counts, where the damaged file is kept, where backups are.
std::string recoveryText(const RecoveryReport& report);

} // namespace sv
