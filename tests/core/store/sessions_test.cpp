// Snapshots, state dumps and applying a whole state.
#include "core/store/backup.hpp"
#include "core/store/database.hpp"
#include "core/store/sessions.hpp"
#include "store_fixture.hpp"

namespace sv::test {
namespace sessions_test {

using SessionsTest = StoreTest;

// A state dump leaves out the library, the snapshots, the "__ts" and "__build" keys, the open tab
// and every "extOK:" key; of these eight keys only tmBpm and vol remain.
TEST_F(SessionsTest, StateDumpLeavesOutExcludedStoreAndConsentKeys) {
    auto s = openStore();
    s->writeRaw({{"lib", "{}"},
                 {"snaps", "{}"},
                 {"__ts", "5"},
                 {"__build", R"("70")"},
                 {"tab", R"("synth")"},
                 {"extOK:kokoro", "true"},
                 {"vol", "0.5"},
                 {"tmBpm", "90"}});
    EXPECT_EQ(stateDump(*s), (RawState{{"tmBpm", "90"}, {"vol", "0.5"}}));
}

TEST_F(SessionsTest, SaveListLoadAndDeleteSnapshots) {
    auto s = openStore();
    s->set("vol", 0.5);
    s->set("tab", "studio");
    // The name is padded with spaces, and the message shows it trimmed to "First" inside curly
    // quotes.
    auto r = snapSave(*s, "  First  ", false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Saved snapshot \u201cFirst\u201d.");
    // Stepping the clock by 1000 ms makes "Second" newer than "First", which the newest-first
    // order of the list depends on.
    clock += 1000;
    s->set("vol", 0.9);
    snapSave(*s, "Second", false);
    // With false as the last argument, saving under a name that already exists is refused.
    EXPECT_EQ(snapSave(*s, "First", false).message, "Not saved.");

    auto list = snapList(*s);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Second"); // newest first
    EXPECT_EQ(list[1].name, "First");
    EXPECT_EQ(list[1].entries, 1u); // vol only: tab is never in a snapshot

    // The library entry and tmBpm are written after "First" was taken, so the load below shows
    // which keys a load replaces and which it keeps.
    Library lib(*s);
    lib.save("synth", "Pad", 1);
    s->set("tmBpm", 77);
    EXPECT_TRUE(snapLoad(*s, "First").ok);
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.5);
    EXPECT_EQ(s->get("tmBpm", 120), 120); // keys missing from the snapshot are gone
    EXPECT_EQ(snapList(*s).size(), 2u);   // snapshots and the library stay
    EXPECT_TRUE(Library(*s).has("synth", "Pad"));
    // "__ts" holds the time of the load, 1700000000000 + 1000, and not the time "First" was saved.
    EXPECT_EQ(s->text("__ts"), "1700000001000");

    EXPECT_TRUE(snapDel(*s, "First"));
    EXPECT_FALSE(snapExists(*s, "First"));
    EXPECT_EQ(snapList(*s).size(), 1u);
    EXPECT_FALSE(snapLoad(*s, "First").ok);
    EXPECT_TRUE(snapSave(*s, "First", false).ok); // a deleted name is free again
}

TEST_F(SessionsTest, EmptyNameBecomesDatedSnapshot) {
    auto s = openStore();
    auto r = snapSave(*s, "", false);
    EXPECT_TRUE(r.ok);
    // The fallback name is built from the fixture clock, so it is the same on every run.
    EXPECT_EQ(r.name, "Snapshot " + localDateTime(clock));
    EXPECT_NE(r.name.find(", "), std::string::npos);
}

TEST_F(SessionsTest, ApplyStateIsAllOrNothing) {
    auto s = openStore();
    s->set("vol", 0.5);
    s->set("lib", Json{{"synth", Json::object()}});
    // limitPages(0) answers the page count in use and lifts any cap; capping at that count leaves
    // no room for the 300000-character song.
    int64_t used = s->database()->limitPages(0);
    s->database()->limitPages(used);
    RawState big{{"vol", "0.1"}, {"song", jsonText(std::string(300000, 'x'))}};
    // The song write fails, so the small vol change in the same state must be undone as well, as
    // the checks below show.
    EXPECT_FALSE(applyState(*s, big));
    s->database()->limitPages(0);
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.5);
    EXPECT_FALSE(s->text("song"));
}

TEST_F(SessionsTest, ApplyStateLeavesSafeStartAndWritesToDisk) {
    auto safe = Store::openForStart(dir.path, true, config());
    // The store is in safe start; "__build" and the "extOK:" key are dropped while vol goes to the
    // file on disk.
    ASSERT_TRUE(applyState(*safe, {{"vol", "0.3"}, {"__build", R"("1")"}, {"extOK:x", "true"}}));
    EXPECT_FALSE(safe->safeStart());
    auto s = openStore();
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.3);
    EXPECT_FALSE(s->text("__build"));
    EXPECT_FALSE(s->text("extOK:x"));
}

TEST_F(SessionsTest, ApplyStateKeepsTheRunningBuildSoNoUpgradeBackupFollows) {
    auto s = openStore();
    s->set("vol", 0.5);
    upgradeBackup(*s, s->raw(), "70");
    for (int i = 0; i < 6; ++i) {
        // Each applied state carries build "12", but the store keeps the running build "70", so
        // upgradeBackup finds no new build; after six rounds there is still one backup.
        ASSERT_TRUE(applyState(*s, {{"vol", "0.1"}, {"__build", R"("12")"}}));
        EXPECT_FALSE(upgradeBackup(*s, s->raw(), "70"));
    }
    EXPECT_EQ(s->get("__build", ""), "70");
    EXPECT_EQ(BackupDb(s->database()).list().size(), 1u);
}

TEST(SessionTime, IsoAndLocalTexts) {
    // isoTime takes milliseconds since the epoch and writes UTC with three digits of milliseconds.
    EXPECT_EQ(isoTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoTime(1765779017123), "2025-12-15T06:10:17.123Z");
}

} // namespace sessions_test
} // namespace sv::test
