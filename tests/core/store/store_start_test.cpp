// Program start: safe start, the upgrade backup and the save status.
#include "core/store/backup.hpp"
#include "core/store/database.hpp"
#include "core/store/store_start.hpp"
#include "store_fixture.hpp"

namespace sv::test {
namespace store_start_test {

using StartTest = StoreTest;

TEST_F(StartTest, NewBuildBacksUpOnceAndSafeStartTouchesNothing) {
    {
        // The arguments are the folder, whether to start safe, and the build.
        auto first = startStore(dir.path, false, "70", config());
        EXPECT_FALSE(first.backupTaken); // nothing saved yet
        first.store->set("vol", 0.4);
    }
    {
        // Starting again with the same build "70" takes no backup.
        auto again = startStore(dir.path, false, "70", config());
        EXPECT_FALSE(again.backupTaken);
    }
    clock += 1000;
    {
        // A safe start on the new build "71" takes no backup, has an empty preStart and keeps the
        // 0.9 write in memory.
        auto safe = startStore(dir.path, true, "71", config());
        EXPECT_FALSE(safe.backupTaken);
        EXPECT_TRUE(safe.preStart.empty());
        safe.store->set("vol", 0.9);
        EXPECT_EQ(saveStatus(*safe.store).state, "safe");
    }
    // The first normal start on "71" takes the backup; preStart holds the state from before the
    // start, still with build "70".
    auto next = startStore(dir.path, false, "71", config());
    EXPECT_TRUE(next.backupTaken);
    EXPECT_DOUBLE_EQ(next.store->get("vol", 0.7).get<double>(), 0.4); // the safe visit left no trace
    EXPECT_EQ(next.preStart.at("__build"), R"("70")");
    EXPECT_EQ(BackupDb(next.store->database()).list().size(), 1u);
    auto st = saveStatus(*next.store);
    EXPECT_EQ(st.text, "Saved on this computer");
    EXPECT_EQ(st.explanation, "Use Options \u2192 Sessions \u2192 Export backup to move your work to another computer.");
}

TEST_F(StartTest, RefusedWriteIsNotReportedAsSaved) {
    auto s = startStore(dir.path, false, "70", config());
    // Capping the pages at the count in use leaves no room for the 300000-character song.
    int64_t used = s.store->database()->limitPages(0);
    s.store->database()->limitPages(used);
    s.store->set("song", std::string(300000, 's'));
    auto st = saveStatus(*s.store);
    EXPECT_EQ(st.state, "error");
    EXPECT_EQ(st.text, "Not saved");
    EXPECT_NE(st.explanation.find("could not be written"), std::string::npos);
}

} // namespace store_start_test
} // namespace sv::test
