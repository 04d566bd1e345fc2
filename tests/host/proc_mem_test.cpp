// proc_mem: the family of the program's process, sizes in megabytes, and the top list.
#include "host/commands.hpp"

#include <gtest/gtest.h>

using namespace sv::host;

namespace proc_mem_test {

// One megabyte as 2^20 bytes, the unit the MB fields are checked against.
constexpr uint64_t MB = 1048576;

// The family is pid 100 and its child 101. init and other lie outside it and are not counted.
// appMB is only the host's own size, rounded to one decimal: 1.04 becomes 1.0. top is ordered
// largest first, so helper, 10 bytes bigger, comes before sonorvale.
TEST(ProcMem, HostAndOneChild) {
    // 1.04 MB + 1.04 MB: the total rounds the sum (2.1), not the sum of rounded values (2.0).
    const uint64_t each = static_cast<uint64_t>(1.04 * MB);
    std::vector<ProcessInfo> snap = {
        {1, 0, "init", 50 * MB},
        {100, 1, "sonorvale", each},
        {101, 100, "helper", each + 10},
        {200, 1, "other", 80 * MB},
    };
    Json a = procMemFrom(snap, 100);
    EXPECT_EQ(a["ok"], true);
    EXPECT_EQ(a["processes"], 2);
    EXPECT_DOUBLE_EQ(a["appMB"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(a["totalMB"].get<double>(), 2.1);
    ASSERT_EQ(a["top"].size(), 2u);
    EXPECT_EQ(a["top"][0]["name"], "helper");
    EXPECT_EQ(a["top"][1]["name"], "sonorvale");
}

// Children appear before their parents in the list, yet the whole chain is found: 1 + 2 + 3 = 6 MB
// across 3 processes. stranger's parent 399 is not in the family.
TEST(ProcMem, GathersDescendantsListedBeforeTheirParents) {
    std::vector<ProcessInfo> snap = {
        {300, 201, "grandchild", 3 * MB}, {201, 100, "child", 2 * MB}, {100, 1, "sonorvale", 1 * MB},
        {400, 399, "stranger", 9 * MB},
    };
    Json a = procMemFrom(snap, 100);
    EXPECT_EQ(a["processes"], 3);
    EXPECT_EQ(a["totalMB"], 6);
    EXPECT_EQ(a["top"][0]["name"], "grandchild");
}

// The host plus 8 workers makes 9 processes. top keeps six: all four 7 MB workers in snapshot
// order, then the first two 5 MB ones. The 1 MB host does not make the cut.
TEST(ProcMem, TopIsSixLargestWithTiesInSnapshotOrder) {
    std::vector<ProcessInfo> snap = {{100, 1, "sonorvale", 1 * MB}};
    for (int i = 0; i < 8; ++i)
        snap.push_back({200 + i, 100, "w" + std::to_string(i), (i < 4 ? 5 : 7) * MB});
    Json a = procMemFrom(snap, 100);
    EXPECT_EQ(a["processes"], 9);
    ASSERT_EQ(a["top"].size(), 6u);
    const char* expected[] = {"w4", "w5", "w6", "w7", "w0", "w1"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a["top"][i]["name"], expected[i]);
}

TEST(ProcMem, HostMissingFromSnapshot) {
    // With pid 100 absent, both sizes are 0 and top is empty, while processes still reports 1.
    Json a = procMemFrom({{5, 1, "x", MB}}, 100);
    EXPECT_EQ(a["appMB"], 0);
    EXPECT_EQ(a["totalMB"], 0);
    EXPECT_EQ(a["processes"], 1);
    EXPECT_EQ(a["top"], Json::array());
}

TEST(ProcMem, SystemSnapshotFindsThisProcess) {
    // Reads the live process table, so the running test itself must appear with a nonzero size,
    // and the family total can be no smaller than it.
    auto snap = systemSnapshot();
    Json a = procMem(*snap);
    EXPECT_EQ(a["ok"], true);
    EXPECT_GE(a["processes"].get<int>(), 1);
    EXPECT_GT(a["appMB"].get<double>(), 0.0);
    EXPECT_GE(a["totalMB"].get<double>(), a["appMB"].get<double>());
}

} // namespace proc_mem_test
