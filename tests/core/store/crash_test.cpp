// A writer killed at any moment leaves a database that opens with every committed value intact.
#include "core/store/database.hpp"
#include "core/store/files_ops.hpp"
#include "store_fixture.hpp"

#include <csignal>
#include <random>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>

namespace sv::test {
namespace crash_test {

// Commits {counter, mirror, blob} = i together, then reports i through the pipe; runs until killed.
[[noreturn]] void writer(const std::filesystem::path& dir, int reportFd) {
    auto opened = Store::open(dir);
    if (!opened) ::_exit(3);
    auto& s = *opened.value();
    int64_t i = s.get("counter", 0).get<int64_t>();
    for (;;) {
        ++i;
        bool ok = s.transaction([&] {
            return s.set("counter", i) && s.set("mirror", i) &&
                   s.set("blob", std::string(2048, 'a' + i % 26));
        });
        if (!ok) ::_exit(4);
        if (::write(reportFd, &i, sizeof i) != sizeof i) ::_exit(5);
    }
}

std::string integrity(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string out = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

TEST(StoreCrash, KilledWriterLeavesEveryCommittedValueIntact) {
    TempDir dir;
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> delayMs(2, 60);
    int64_t lastSeen = 0;
    int rounds = 0, killedMidWay = 0;
    for (; rounds < 12; ++rounds) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            writer(dir.path, fds[1]);
        }
        ::close(fds[1]);
        int64_t v = 0, reported = lastSeen;
        // Kill only once the writer is committing, at a random moment after its first commit.
        bool started = ::read(fds[0], &v, sizeof v) == sizeof v;
        if (started) reported = v;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(started && WIFSIGNALED(status))
            << "writer stopped by itself with " << WEXITSTATUS(status);
        while (::read(fds[0], &v, sizeof v) == sizeof v)
            reported = v;
        ::close(fds[0]);

        ASSERT_EQ(integrity(dir.path / Store::DB_FILE), "ok");
        auto s = Store::open(dir.path);
        ASSERT_TRUE(s.ok()) << s.error();
        int64_t counter = (*s)->get("counter", 0).get<int64_t>();
        // Every reported commit is there; at most the one commit that was not yet reported is more.
        EXPECT_GE(counter, reported);
        EXPECT_LE(counter, reported + 1);
        EXPECT_EQ((*s)->get("mirror", -1), counter);
        EXPECT_TRUE((*s)->get("blob", "") == std::string(2048, 'a' + counter % 26))
            << "blob of another commit";
        if (counter > lastSeen) ++killedMidWay;
        lastSeen = counter;
    }
    EXPECT_GT(killedMidWay, rounds / 2); // the writer really was writing when killed
}

// Renames a patch back and forth (library, state and snapshot rewritten together) until killed.
[[noreturn]] void renamer(const std::filesystem::path& dir) {
    auto opened = Store::open(dir);
    if (!opened) ::_exit(3);
    auto& s = *opened.value();
    Library lib(s);
    auto yes = [](const std::string&) { return true; };
    for (;;) {
        bool atA = lib.has("synth", "A");
        if (!fileRename(s, lib, "synth", atA ? "A" : "B", atA ? "B" : "A", yes).ok) ::_exit(4);
    }
}

TEST(StoreCrash, KilledRenameLeavesItemAndReferencesInStep) {
    TempDir dir;
    {
        auto s = Store::open(dir.path).value();
        Library lib(*s);
        lib.save("synth", "A", Json{{"osc", "saw"}});
        lib.save("prog", "P", Json{{"inst", "u:A"}});
        s->set("inst", "u:A");
    }
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> delayMs(20, 120);
    double lastTs = 0;
    int renamedRounds = 0;
    for (int round = 0; round < 8; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) renamer(dir.path);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "renamer stopped by itself with " << WEXITSTATUS(status);

        ASSERT_EQ(integrity(dir.path / Store::DB_FILE), "ok");
        auto s = Store::open(dir.path).value();
        Library lib(*s);
        ASSERT_NE(lib.has("synth", "A"), lib.has("synth", "B")) << "exactly one name is live";
        std::string ref = lib.has("synth", "A") ? "u:A" : "u:B";
        EXPECT_EQ(s->get("inst", ""), ref);
        EXPECT_EQ(lib.get("prog", "P")["inst"], ref);
        double ts = lib.ts("synth", ref.substr(2));
        renamedRounds += ts != lastTs;
        lastTs = ts;
    }
    EXPECT_GT(renamedRounds, 0); // the renamer really was renaming when killed
}

} // namespace crash_test
} // namespace sv::test
