// The seedable random source and the manual loop that tests step by hand.
#include "core/util/manual_loop.hpp"
#include "core/util/random.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace sv;

// Equal seeds must give identical draws. A neighbouring seed must differ at least once in 100
// draws, and every draw must lie in [0, 1).
TEST(Rng, SameSeedSameDraws) {
    Rng a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        double x = a.next();
        EXPECT_EQ(x, b.next());
        differs |= x != c.next();
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
    EXPECT_TRUE(differs);
}

// 60000 draws over 6 values expect about 10000 each, within 400.
TEST(Rng, BelowCoversTheRangeEvenly) {
    Rng r(7);
    int counts[6] = {};
    for (int i = 0; i < 60000; ++i) ++counts[r.below(6)];
    for (int c : counts) EXPECT_NEAR(c, 10000, 400);
}

// Timers fire in order of due time, not registration order. The repeating timer fires at 25 and
// 50, and nowMs reads each timer's due time inside its callback. After advance(60), the clock
// stands at 60. Once the tick is cancelled, another 100 ms adds nothing to the log.
TEST(ManualLoop, FiresTimersInTimeOrderAtTheirDueTime) {
    ManualLoop loop;
    std::vector<std::pair<std::string, double>> log;
    loop.after(30, [&] { log.push_back({"b", loop.nowMs()}); });
    loop.after(10, [&] { log.push_back({"a", loop.nowMs()}); });
    auto tick = loop.every(25, [&] { log.push_back({"t", loop.nowMs()}); });
    loop.advance(60);
    EXPECT_EQ(log, (std::vector<std::pair<std::string, double>>{{"a", 10}, {"t", 25}, {"b", 30}, {"t", 50}}));
    EXPECT_EQ(loop.nowMs(), 60);
    loop.cancel(tick);
    loop.advance(100);
    EXPECT_EQ(log.size(), 4u);
}

// The timer cancels itself on its second firing. Each posted task runs after its handler has
// returned, and it reads fired after the increment, so it records 1 and then 2. After the cancel,
// no timer is left pending.
TEST(ManualLoop, PostRunsAfterTheHandlerAndTimersMayCancelThemselves) {
    ManualLoop loop;
    std::vector<int> order;
    Loop::TimerId id = 0;
    int fired = 0;
    id = loop.every(10, [&] {
        if (++fired == 2) loop.cancel(id);
        loop.post([&] { order.push_back(fired); });
    });
    loop.advance(100);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop.pendingTimers(), 0u);
}
