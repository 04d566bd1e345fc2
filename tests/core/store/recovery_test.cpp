// Damaged database files made here, byte by byte: what can be read comes back and the store writes again.
#include "core/store/database.hpp"
#include "core/store/store_start.hpp"
#include "core/util/number.hpp"
#include "store_fixture.hpp"
#include "unwritable_vfs.hpp"

#include <fstream>
#include <map>
#include <sqlite3.h>

namespace sv::test {
namespace recovery_test {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates the file, or creates it, and writes the bytes.
void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Sorting makes the listings comparable whatever order the directory gives.
std::vector<std::string> folderNames(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Raw SQLite on the file, read-only, as a check from outside the program.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const fs::path& file, bool readOnly = true) {
        sqlite3_open_v2(file.c_str(), &db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Raw() { sqlite3_close_v2(db); }
    // Collects column 0 of every row as an integer; a statement that cannot be prepared yields an
    // empty list.
    std::vector<int64_t> ints(const std::string& sql) {
        std::vector<int64_t> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                out.push_back(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        return out;
    }
    // Every name of `names` whose value a lookup by name still reads, with that value.
    std::map<std::string, std::string> readable(const std::vector<std::string>& names) {
        std::map<std::string, std::string> out;
        sqlite3_stmt* s = nullptr;
        // One statement is bound, stepped and reset for each name. A name whose row cannot be read
        // gives no row and is left out of the map.
        if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE name=?1", -1, &s, nullptr) != SQLITE_OK)
            return out;
        for (const auto& n : names) {
            // SQLITE_STATIC is enough here because n outlives the step that uses it.
            sqlite3_bind_text(s, 1, n.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_ROW)
                out[n] = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        return out;
    }
};

class Recovery : public StoreTest {
  protected:
    fs::path file() const { return dir.path / Store::DB_FILE; }
    // Full kv names (Store::PREFIX plus key) that fill() writes, used as the lookup list for
    // readable.
    std::vector<std::string> names;

    // 30 entries of about 300 bytes (several pages of the key-value table) and two records, with
    // the journal folded into the file as a closed program leaves it.
    std::string fill() {
        auto s = openStore();
        for (int i = 0; i < 30; ++i) {
            // Zero-padded keys k00 to k29 keep numeric and text order the same.
            const std::string key = "k" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            s->set(key, Json{{"i", i}, {"pad", std::string(300, char('a' + i % 26))}});
            names.push_back(std::string(Store::PREFIX) + key);
        }
        s->database()->putRecord("sonorvale-samples", "samples", "kick", Json{{"rate", 44100}},
                                 std::string(3000, 'x'));
        s->database()->putRecord("sonorvale-backups", "b", "auto-70", Json{{"to", "70"}});
        // Closing the store folds the journal into the file, which the next line checks, so the
        // returned bytes are the complete database.
        s.reset();
        EXPECT_FALSE(fs::exists(file().string() + "-wal"));
        return readBytes(file());
    }

    // SQLite's dbstat table lists the kv table's leaf pages in file order.
    std::vector<int64_t> kvLeafPages() {
        return Raw(file()).ints(
            "SELECT pageno FROM dbstat WHERE name='kv' AND pagetype='leaf' ORDER BY pageno");
    }

    // Where each cell of a b-tree leaf page starts, from the page's cell pointer array.
    static std::vector<size_t> cellStarts(const std::string& bytes, int64_t page) {
        // Pages are taken as 4096 bytes, so page n starts at (n-1)*4096, and page 1 carries the
        // 100-byte file header first. The cell count is the big-endian 16-bit value at header
        // offset 3, and the 2-byte cell offsets from offset 8 are relative to the page start. For
        // example, page 3 has base 8192.
        const size_t size = 4096, base = size_t(page - 1) * size, head = base + (page == 1 ? 100 : 0);
        auto be16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) << 8 | uint8_t(bytes[at + 1]); };
        std::vector<size_t> out;
        for (size_t i = 0, n = be16(head + 3); i < n; ++i)
            out.push_back(base + be16(head + 8 + 2 * i));
        return out;
    }

    // Overwrites up to count bytes with random values and stops at the end of the buffer.
    static void scribble(std::string& bytes, size_t at, size_t count, std::mt19937& rng) {
        for (size_t i = 0; i < count && at + i < bytes.size(); ++i)
            bytes[at + i] = char(rng() & 0xff);
    }

    // The damaged file's new name, checked to hold exactly the damaged bytes.
    fs::path keptFile(const RecoveryReport& r, const std::string& damaged) {
        // The damaged file is kept in the same folder, under a "sonorvale.db.damaged-" name, with
        // its bytes unchanged.
        EXPECT_EQ(r.keptAs.parent_path(), dir.path);
        EXPECT_TRUE(r.keptAs.filename().string().starts_with("sonorvale.db.damaged-")) << r.keptAs;
        EXPECT_EQ(readBytes(r.keptAs), damaged);
        return r.keptAs;
    }

    // The fresh file must open without a recovery, accept a write and stay healthy. A reopen must
    // find the value, and no ".recovering" file may be left.
    void expectWritesAgain() {
        {
            auto s = openStore();
            EXPECT_FALSE(s->recovery()); // the fresh file passes the check
            EXPECT_TRUE(s->set("afterRecovery", 7));
            EXPECT_TRUE(s->health().ok);
        }
        auto again = openStore();
        EXPECT_EQ(again->get("afterRecovery", 0), 7);
        EXPECT_FALSE(fs::exists(file().string() + ".recovering"));
    }
};

// Random bytes over the first and last cells of a middle leaf page damage some entries but fewer
// than half. Every value raw SQLite still read beforehand must survive recovery.
TEST_F(Recovery, RandomBytesOverCellsKeepEveryEntryStillReadable) {
    std::string bytes = fill();
    const auto pages = kvLeafPages();
    ASSERT_GE(pages.size(), 2u);
    const auto cells = cellStarts(bytes, pages[pages.size() / 2]);
    ASSERT_GE(cells.size(), 3u);
    std::mt19937 rng(29);
    scribble(bytes, cells[0], 60, rng);
    scribble(bytes, cells[cells.size() - 1], 60, rng);
    writeBytes(file(), bytes);
    const auto before = Raw(file()).readable(names);
    ASSERT_LT(before.size(), names.size());
    ASSERT_GT(before.size(), names.size() / 2);

    auto s = openStore();
    const auto r = s->recovery();
    ASSERT_TRUE(r);
    for (const auto& [name, value] : before)
        EXPECT_EQ(s->entry(name), value) << name;
    EXPECT_GE(r->recovered, int(before.size()) + 2); // the two records too
    EXPECT_GE(r->lost, 1);
    EXPECT_EQ(s->database()->getBlob("sonorvale-samples", "samples", "kick"), std::string(3000, 'x'));
    keptFile(*r, bytes);
    // The report text gives both counts in numText form, the kept path and where to find it in the
    // options.
    const std::string text = recoveryText(*r);
    EXPECT_NE(text.find(numText(r->recovered) + " entries recovered, " + numText(r->lost) + " lost"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(r->keptAs.string()), std::string::npos);
    EXPECT_NE(text.find("Options \u2192 Sessions"), std::string::npos);
    s.reset();
    expectWritesAgain();
}

// Each case clears the folder and leaves one file. Only the zero-length file counts as undamaged;
// every other shape is kept aside and recovered from.
TEST_F(Recovery, DamagedFilesOfEveryShape) {
    const std::string good = fill();
    std::mt19937 rng(7);
    // The noise is 100 bytes shorter than good, so the 100-byte header plus noise matches good's
    // length.
    std::string noise(good.size() - 100, '\0');
    scribble(noise, 0, noise.size(), rng);
    std::string notes;
    for (int i = 0; i < 60; ++i)
        notes += "These are my notes, not a database.\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool damaged;
    } cases[] = {
        // SQLite reads an empty file as an empty database: nothing was in it to lose or to keep.
        {"zero-length", "", false},
        {"text", notes, true},
        {"truncated", good.substr(0, good.size() / 2 + 1000), true},
        {"valid header, broken pages", good.substr(0, 100) + noise, true},
        {"valid first page, broken pages", good.substr(0, 4096) + noise.substr(3996), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : folderNames(dir.path))
            fs::remove(dir.path / name);
        writeBytes(file(), c.bytes);
        const auto before = Raw(file()).readable(names);
        auto s = openStore();
        const auto r = s->recovery();
        ASSERT_EQ(bool(r), c.damaged);
        for (const auto& [name, value] : before)
            EXPECT_EQ(s->entry(name), value) << name;
        if (c.damaged) {
            keptFile(*r, c.bytes);
            EXPECT_GE(r->recovered, int(before.size()));
        } else {
            // A clean open leaves only the database and any -wal or -shm companions; each exists
            // result adds 0 or 1.
            EXPECT_EQ(folderNames(dir.path).size(),
                      1u + fs::exists(file().string() + "-wal") + fs::exists(file().string() + "-shm"));
        }
        s.reset();
        expectWritesAgain();
    }
}

// Three damaged files in quick succession must each keep its own bytes under its own name.
TEST_F(Recovery, ATakenNameIsNeverOverwritten) {
    std::vector<fs::path> kept;
    for (int i = 0; i < 3; ++i) {
        writeBytes(file(), "not a database " + std::to_string(i));
        auto s = openStore();
        ASSERT_TRUE(s->recovery());
        kept.push_back(s->recovery()->keptAs);
    }
    // Three recoveries within a second or two: every damaged file keeps its own name.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readBytes(kept[size_t(i)]), "not a database " + std::to_string(i));
}

TEST_F(Recovery, JournalCompanionsMoveWithTheFile) {
    fill();
    {
        // A second connection keeps the journal from being folded in when the store closes.
        Raw holder(file(), false);
        // The 30 k entries plus "__ts" give 31 rows.
        ASSERT_EQ(holder.ints("SELECT count(*) FROM kv"), std::vector<int64_t>{31}); // with "__ts"
        {
            auto s = openStore();
            s->set("inJournal", 5);
        }
        ASSERT_TRUE(fs::exists(file().string() + "-wal"));
        std::string bytes = readBytes(file());
        // The last page: the journal holds newer copies of the pages the write changed.
        const auto cells = cellStarts(bytes, kvLeafPages().back());
        std::mt19937 rng(3);
        for (size_t at : cells)
            scribble(bytes, at, 40, rng);
        writeBytes(file(), bytes);
        // Set before holder closes, so its close leaves the -wal file unfolded beside the damaged
        // file.
        sqlite3_db_config(holder.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    // The journal is read before opening, to compare with the copy kept beside the damaged file.
    const std::string wal = readBytes(file().string() + "-wal");
    auto s = openStore();
    const auto r = s->recovery();
    ASSERT_TRUE(r);
    EXPECT_EQ(readBytes(r->keptAs.string() + "-wal"), wal);
    EXPECT_EQ(s->get("inJournal", 0), 5); // the committed write that lived in the journal
}

// When the folder cannot be written, an unreadable file is not treated as damage. The store runs
// in memory, reports ill health and "Not saved" with the folder named, and nothing in the folder
// changes.
TEST_F(Recovery, AnUnwritableFolderIsNotDamageAndNothingMoves) {
    const std::string notes = "These are my notes, not a database.\n";
    writeBytes(file(), notes);
    const auto namesBefore = folderNames(dir.path);
    UnwritableFolder readOnly(dir.path);
    auto s = Store::openForStart(dir.path, false, config());
    EXPECT_TRUE(s->inMemoryMode());
    EXPECT_FALSE(s->recovery());
    EXPECT_FALSE(s->health().ok);
    const SaveStatus st = saveStatus(*s);
    EXPECT_EQ(st.text, "Not saved");
    EXPECT_NE(st.explanation.find("cannot write in " + dir.path.string()), std::string::npos)
        << st.explanation;
    EXPECT_EQ(folderNames(dir.path), namesBefore);
    EXPECT_EQ(readBytes(file()), notes);
}

TEST_F(Recovery, AWriteThatFindsDamageRecoversOnceAndIsRetried) {
    fill();
    auto s = openStore();
    ASSERT_FALSE(s->recovery());
    std::vector<RecoveryReport> told;
    s->onRecovery([&](const RecoveryReport& r) { told.push_back(r); });
    std::vector<bool> health;
    s->onHealthChange([&](const StoreHealth& h) { health.push_back(h.ok); });
    // The file is damaged under the running store; another writer makes it read the pages again.
    std::string bytes = readBytes(file());
    std::mt19937 rng(11);
    // Every kv leaf page is overwritten entirely, so none of the key-value entries can be read
    // from the file.
    for (int64_t page : kvLeafPages())
        scribble(bytes, size_t(page - 1) * 4096, 4096, rng);
    writeBytes(file(), bytes);
    {
        Raw other(file(), false);
        ASSERT_EQ(sqlite3_exec(other.db, "CREATE TABLE other(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // The write meets the damage, recovers once and is retried, so it succeeds and no health
    // change is announced.
    EXPECT_TRUE(s->set("k05", "new"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(health.empty()); // the user never saw "Not saved"
    EXPECT_EQ(s->get("k05", ""), "new");
    EXPECT_EQ(s->database()->getBlob("sonorvale-samples", "samples", "kick"), std::string(3000, 'x'));
    EXPECT_TRUE(fs::exists(told[0].keptAs));
    // A later write does not start another recovery.
    EXPECT_TRUE(s->setEntry("sonorvale-hb:run", "1"));
    EXPECT_EQ(told.size(), 1u);
    s.reset();
    expectWritesAgain();
}

// Safe start skips recovery, so the damaged file stays as the only file in the folder.
TEST_F(Recovery, SafeStartLeavesADamagedFileAlone) {
    writeBytes(file(), "not a database");
    auto s = Store::openForStart(dir.path, true, config());
    EXPECT_TRUE(s->safeStart());
    EXPECT_FALSE(s->recovery());
    EXPECT_EQ(folderNames(dir.path), std::vector<std::string>{Store::DB_FILE});
}

// checkDatabaseFile reports a missing file and a fresh database as undamaged. It flags plain text
// with "file is not a database" as its first problem and leaves the bytes as they were.
TEST(RecoveryCheck, FullCheckReadsWithoutChanging) {
    TempDir dir;
    const fs::path f = dir.path / Store::DB_FILE;
    EXPECT_FALSE(checkDatabaseFile(f).damaged); // no file yet
    { ASSERT_TRUE(Store::open(dir.path).ok()); }
    EXPECT_FALSE(checkDatabaseFile(f).damaged);
    writeBytes(f, "plain text");
    const IntegrityCheck c = checkDatabaseFile(f);
    EXPECT_TRUE(c.damaged);
    ASSERT_FALSE(c.problems.empty());
    EXPECT_EQ(c.problems[0], "file is not a database");
    EXPECT_EQ(readBytes(f), "plain text");
}

} // namespace recovery_test
} // namespace sv::test
