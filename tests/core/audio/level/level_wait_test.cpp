// Waiting for a fresh auto-level measurement: the measurement that started after the wait ends
// it, an older one does not; auto level off ends it on the next turn; 2.5 s end it whatever happens.
#include "core/audio/level/level_wait.hpp"
#include "core/util/manual_loop.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace level_wait_test {

struct Deferred {
    std::vector<std::function<void(std::optional<double>)>> pending;
    MeasureFn fn() {
        return [this](const Patch&, int, std::function<void(std::optional<double>)> done) {
            pending.push_back(std::move(done));
        };
    }
};

TEST(LevelWait, EndsWhenTheNextMeasurementFinishes) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    level.normRun(); // an older run, still measuring
    int done = 0;
    LevelWait wait(loop, level, [&] { ++done; });
    d.pending.at(0)(-20.0);
    EXPECT_EQ(done, 0) << "the run that was under way measured the old patch";
    level.normSoon(60);
    loop.advance(100);
    ASSERT_EQ(d.pending.size(), 2u);
    EXPECT_EQ(done, 0);
    d.pending[1](-30.0);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(wait.finished());
    loop.advance(3000);
    EXPECT_EQ(done, 1);
}

TEST(LevelWait, FailedMeasurementsEndItToo) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    int done = 0;
    LevelWait wait(loop, level, [&] { ++done; });
    level.normRun();
    d.pending.at(0)(std::nullopt);
    EXPECT_EQ(done, 1);
}

TEST(LevelWait, OffOrSilentLevelDoesNotHoldForLong) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    NormCfg off = level.cfg();
    off.on = false;
    level.setCfg(off);
    int done = 0;
    {
        LevelWait wait(loop, level, [&] { ++done; });
        EXPECT_EQ(done, 0);
        loop.advance(1);
        EXPECT_EQ(done, 1);
    }
    level.setCfg(NormCfg{});
    LevelWait never(loop, level, [&] { ++done; });
    loop.advance(LEVEL_WAIT_MAX_MS - 1);
    EXPECT_EQ(done, 1);
    loop.advance(2);
    EXPECT_EQ(done, 2);
}

TEST(LevelWait, DestroyedWaitNeverCalls) {
    ManualLoop loop;
    Deferred d;
    AutoLevel level(loop, "synth", d.fn());
    int done = 0;
    {
        LevelWait wait(loop, level, [&] { ++done; });
    }
    level.normRun();
    d.pending.at(0)(-20.0);
    loop.advance(5000);
    EXPECT_EQ(done, 0);
}

} // namespace level_wait_test
} // namespace sv
