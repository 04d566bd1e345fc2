// Backup documents and their import; upgrade, restore and repair backups.
#include "core/store/backup.hpp"
#include "core/store/database.hpp"
#include "core/store/sessions.hpp"
#include "store_fixture.hpp"

namespace sv::test {
namespace backup_test {

using BackupTest = StoreTest;

// The backup's state section holds each value as JSON text, so the number 0.5 shows up as the
// string "0.5". The fixture's clock feeds both the exported time and the dated file name.
TEST_F(BackupTest, DocumentShapeTextAndFileName) {
    auto s = openStore();
    Library lib(*s);
    s->set("vol", 0.5);
    s->set("extOK:kokoro", true);
    lib.save("synth", "Pad", Json{{"a", 1}});
    snapSave(*s, "Snap", false);
    Json doc = backupDocument(*s, lib);
    std::vector<std::string> keys;
    // The expected order below is not alphabetical, so this check depends on the Json type keeping
    // keys in the order they were inserted.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "version", "exported", "state", "lib", "snaps"}));
    EXPECT_EQ(doc["app"], "sonorvale");
    EXPECT_EQ(doc["version"], 3);
    EXPECT_EQ(doc["exported"], isoTime(clock));
    EXPECT_EQ(doc["state"], (Json{{"vol", "0.5"}})); // no "__" keys, no consent
    EXPECT_TRUE(doc["lib"]["synth"].contains("Pad"));
    EXPECT_TRUE(doc["snaps"].contains("Snap"));
    std::string text = backupText(doc);
    // The first 22 characters show the backup text is indented with one space and puts "app"
    // first.
    EXPECT_EQ(text.substr(0, 22), "{\n \"app\": \"sonorvale\",");
    EXPECT_EQ(backupFileName(clock), "sonorvale-2023-11-14.json");
}

// Bad inputs are rejected before anything is written. Each case gives a fixed message, and the
// store's value stays the same.
TEST_F(BackupTest, ImportRejectsWithExactMessages) {
    auto s = openStore();
    Library lib(*s);
    s->set("vol", 0.5);
    // Each case pairs an input text with the exact message importBackup must return for it.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{not json", "That is not valid JSON."},
        {"", "That is not valid JSON."},
        {"[1,2]", "That file is not a Sonorvale backup."},
        {R"({"app":"other","state":{}})", "That file is not a Sonorvale backup."},
        {R"({"app":"sonorvale"})", "That file is not a Sonorvale backup."},
        {R"({"app":"sonorvale","state":"x"})", "That file is not a Sonorvale backup."},
    };
    for (const auto& c : cases) {
        auto r = importBackup(*s, lib, c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message) << c.text;
    }
    // 0.7 is only the default. Getting 0.5 back shows the rejected imports left the state alone.
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.5);
}

// A backup exported from one data folder is imported into a second folder that already has its own
// state and library items.
TEST_F(BackupTest, ExportThenImportRoundTripsIntoAnotherStore) {
    std::string text;
    {
        auto s = openStore();
        Library lib(*s);
        s->set("tmBpm", 90);
        lib.save("prog", "Blues", Json::array({"I", "IV"}));
        snapSave(*s, "Old", false);
        text = backupText(backupDocument(*s, lib));
    }
    TempDir other;
    auto s = Store::open(other.path, config()).value();
    Library lib(*s);
    s->set("vol", 0.2);
    lib.save("prog", "Mine", 1);
    auto r = importBackup(*s, lib, text);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Imported. Reloading with the backed-up state\u2026");
    EXPECT_EQ(s->get("tmBpm", 120), 90);
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.7); // the state is replaced
    EXPECT_TRUE(lib.has("prog", "Blues"));
    EXPECT_TRUE(lib.has("prog", "Mine")); // the library is merged
    EXPECT_TRUE(snapExists(*s, "Old"));
}

// The import merges library items and snapshots by their "ts" stamps against local changes. State
// keys are filtered: "__" keys, consent keys and values that are not JSON text are dropped. This
// backup's "app" differs from "sonorvale" and it still imports.
TEST_F(BackupTest, ImportMergesByTimeAndDropsStoreAndConsentKeys) {
    auto s = openStore();
    Library lib(*s);
    lib.save("synth", "Pad", "local");
    snapSave(*s, "Keep", false);
    // The clock moves forward so the deletion is stamped later than both the save and the backup's
    // ts of 2 for "Keep".
    clock += 100;
    snapDel(*s, "Keep");
    Json doc = Json::parse(R"({"app":"cobalt-and-clef","version":3,"state":{"vol":"0.4","__build":"\"1\"",
        "extOK:kokoro":"true","lib":"{}","n":5},"lib":{"synth":{"Pad":{"ts":1,"data":"old"},
        "Lead":{"ts":1,"data":"new"}},"drums":7},"snaps":{"Keep":{"ts":2,"data":{}},"New":{"ts":3,"data":{"vol":"0.1"}}}})");
    auto r = importBackup(*s, lib, jsonText(doc));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(lib.get("synth", "Pad"), "local"); // older remote copy loses
    EXPECT_EQ(lib.get("synth", "Lead"), "new");
    EXPECT_FALSE(snapExists(*s, "Keep")); // the deletion is newer than the backup's copy
    EXPECT_TRUE(snapExists(*s, "New"));
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.4);
    EXPECT_FALSE(s->text("__build"));
    EXPECT_FALSE(s->text("extOK:kokoro"));
    EXPECT_FALSE(s->text("n")); // not a JSON text
}

// An import that cannot be written fully rolls back. Neither state nor library shows any part of
// it.
TEST_F(BackupTest, FailedImportChangesNothing) {
    auto s = openStore();
    Library lib(*s);
    s->set("vol", 0.5);
    // limitPages(0) is called here for its result, the pages in use. That count then becomes the
    // cap, so the 300000-character value cannot fit.
    int64_t used = s->database()->limitPages(0);
    s->database()->limitPages(used);
    Json doc = {{"app", "sonorvale"},
                {"state", {{"big", jsonText(std::string(300000, 'x'))}}},
                {"lib", {{"synth", {{"New", {{"ts", 1}, {"data", 1}}}}}}}};
    auto r = importBackup(*s, lib, jsonText(doc));
    // The cap is reset with 0 before the checks, so the reads below are not limited.
    s->database()->limitPages(0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind("Could not import: ", 0), 0u) << r.message;
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.5);
    EXPECT_FALSE(lib.has("synth", "New"));
    // A fresh Library on the same store shows nothing reached disk. This rules out a library that
    // merely cached its state.
    EXPECT_FALSE(Library(*s).has("synth", "New"));
}

// upgradeBackup gets the state as it was before the update and the new build, and returns whether
// it took a backup. Auto backups are listed newest first and capped at five.
TEST_F(BackupTest, UpgradeBackupsAreTakenOncePerBuildAndPruned) {
    auto s = openStore();
    BackupDb db(s->database());
    // A first start with an empty store records the build but has nothing to back up.
    EXPECT_FALSE(upgradeBackup(*s, s->raw(), "70"));
    EXPECT_EQ(s->get("__build", ""), "70");
    s->set("vol", 0.5);
    EXPECT_FALSE(upgradeBackup(*s, s->raw(), "70"));
    EXPECT_TRUE(db.list().empty());
    for (int b = 71; b <= 76; ++b) {
        clock += 1000;
        // The raw state is captured before the call, because the call itself moves "__build" to
        // the new build.
        RawState pre = s->raw();
        EXPECT_TRUE(upgradeBackup(*s, pre, std::to_string(b)));
        EXPECT_FALSE(upgradeBackup(*s, s->raw(), std::to_string(b))); // same build again: none
    }
    auto list = db.list();
    ASSERT_EQ(list.size(), 5u); // the sixth update removed the oldest
    EXPECT_EQ(list.front().to, "76");
    EXPECT_EQ(list.front().from, "75");
    EXPECT_EQ(list.back().to, "72");
    // The clock advanced 1000 six times, and the newest id is "auto-" followed by the clock at the
    // time it was taken.
    EXPECT_EQ(list.front().id, "auto-" + std::to_string(static_cast<int64_t>(clock)));
    EXPECT_EQ(list.front().raw.at("__build"), R"("75")");
    EXPECT_EQ(list.front().raw.at("vol"), "0.5");
}

// A store with no recorded build reports "older" as the source. A store opened for a safe start
// takes no backup.
TEST_F(BackupTest, UpgradeFromUnknownBuildSaysOlderAndSafeStartTakesNone) {
    {
        auto s = openStore();
        s->set("vol", 0.5);
        EXPECT_TRUE(upgradeBackup(*s, s->raw(), "70"));
        EXPECT_EQ(BackupDb(s->database()).list().front().from, "older");
    }
    // The earlier store was closed with its block, so the same folder can be reopened here in
    // safe-start mode.
    auto safe = Store::openForStart(dir.path, true, config());
    EXPECT_FALSE(upgradeBackup(*safe, safe->raw(), "71"));
    EXPECT_EQ(BackupDb(safe->database()).list().size(), 1u);
}

// Restoring replaces ordinary state but merges the library and snapshots by time. Changes made
// after the backup can therefore survive it.
TEST_F(BackupTest, RestoreMergesLibraryAndAppliesTheRest) {
    auto s = openStore();
    Library lib(*s);
    s->set("vol", 0.5);
    lib.save("synth", "Before", 1);
    upgradeBackup(*s, s->raw(), "70");
    // This step makes every later edit, including the deletion of "Before", newer than the
    // backup's copy.
    clock += 1000;
    s->set("vol", 0.9);
    lib.del("synth", "Before");
    lib.save("synth", "After", 2);
    snapSave(*s, "Later", false);
    BackupDb db(s->database());
    auto rec = db.list().front();
    EXPECT_TRUE(restoreBackup(*s, lib, rec));
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.5);
    EXPECT_TRUE(lib.has("synth", "After"));
    EXPECT_FALSE(lib.has("synth", "Before")); // the newer deletion wins the merge
    EXPECT_TRUE(snapExists(*s, "Later"));
    EXPECT_EQ(s->get("__build", ""), "70"); // the backup's build is not restored
}

// repairStore saves a "repair" backup of the state and then removes the listed keys. "curLesson"
// was never set, and the call still succeeds. Seven later upgrades are pruned to five auto
// backups, but the repair backup is kept, making six.
TEST_F(BackupTest, RepairBacksUpBeforeRemovingAndRepairBackupsAreNeverPruned) {
    auto s = openStore();
    s->set("learn", Json{{"bad", 1}});
    s->set("vol", 0.5);
    EXPECT_TRUE(repairStore(*s, "70", {"learn", "curLesson"}));
    EXPECT_FALSE(s->text("learn"));
    EXPECT_TRUE(s->text("vol"));
    BackupDb db(s->database());
    auto list = db.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].from, "repair");
    EXPECT_TRUE(list[0].raw.contains("learn"));
    for (int b = 71; b <= 77; ++b) {
        clock += 1000;
        upgradeBackup(*s, s->raw(), std::to_string(b));
    }
    int repairs = 0;
    for (const auto& r : db.list())
        repairs += r.id.starts_with("repair-");
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(db.list().size(), 6u);
}

// With the cap set at the pages in use, the repair backup cannot be stored. The repair then
// returns false and leaves the keys in place.
TEST_F(BackupTest, RepairKeepsKeysWhenItsBackupCannotBeWritten) {
    auto s = openStore();
    s->set("learn", Json{{"bad", std::string(100000, 'x')}});
    int64_t used = s->database()->limitPages(0);
    s->database()->limitPages(used);
    EXPECT_FALSE(repairStore(*s, "70", {"learn"}));
    s->database()->limitPages(0);
    EXPECT_TRUE(s->text("learn"));
    EXPECT_TRUE(BackupDb(s->database()).list().empty());
}

// The first record is not an object and is dropped. In the second, a non-string "from" reads as
// empty and non-string raw values are left out. A BackupDb with no database lists nothing and
// refuses to add.
TEST_F(BackupTest, DamagedBackupRecordsAreSkipped) {
    auto s = openStore();
    s->database()->putRecord(BACKUP_DB, BACKUP_STORE, "auto-1", Json::array({1}));
    s->database()->putRecord(BACKUP_DB, BACKUP_STORE, "auto-2",
                             Json{{"id", "auto-2"}, {"ts", 2}, {"from", 3}, {"raw", {{"a", 1}, {"b", "2"}}}});
    BackupDb db(s->database());
    auto list = db.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].from, "");
    EXPECT_EQ(list[0].raw, (RawState{{"b", "2"}}));
    BackupDb none(nullptr);
    EXPECT_TRUE(none.list().empty());
    EXPECT_FALSE(none.add({"auto-3", 3, "a", "b", {}}));
}

} // namespace backup_test
} // namespace sv::test
