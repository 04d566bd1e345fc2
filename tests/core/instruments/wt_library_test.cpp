// User wavetables in the library: names, saving and deleting with the audio side following, drawn
// tables and resampling a patch.
#include "core/audio/patch/patch_fields.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/audio/wavetable/wt_mip.hpp"
#include "core/instruments/wt_library.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sv {
namespace wt_library_test {

std::vector<WtFrame> sineTable(double amp) {
    WtFrame f;
    f.im[1] = amp;
    return {f};
}

TEST(WtLibrary, SaveNamesCutNumberAndDefault) {
    auto store = Store::inMemory();
    Library lib(*store);
    EXPECT_EQ(saveWT(lib, "  Drawn  ", sineTable(1)).name, "Drawn");
    EXPECT_EQ(saveWT(lib, "Drawn", sineTable(1)).name, "Drawn 2");
    EXPECT_EQ(saveWT(lib, "Drawn", sineTable(1)).name, "Drawn 3");
    EXPECT_EQ(saveWT(lib, "", sineTable(1)).name, "Table 4");
    const std::string longName(40, 'x');
    EXPECT_EQ(saveWT(lib, longName, sineTable(1)).name, std::string(30, 'x'));
    EXPECT_EQ(saveWT(lib, longName, sineTable(1)).name, std::string(26, 'x') + " 2");
    setUserWavetables({});
}

TEST(WtLibrary, AudioSideFollowsSaveAndDelete) {
    auto store = Store::inMemory();
    Library lib(*store);
    const auto id = followUserWavetables(lib);
    ASSERT_TRUE(saveWT(lib, "Mine", sineTable(0.5)).ok);
    const auto names = wtNames();
    EXPECT_EQ(names.back(), "\u2605 Mine");
    auto first = wtMip("\u2605 Mine");
    EXPECT_EQ(wtMip("\u2605 Mine"), first); // shared while unchanged
    // Saved again with other frames: the next note gets new tables, the old ones live on only
    // while something holds them.
    std::vector<WtFrame> square(1);
    for (size_t h = 1; h <= WT_H; h += 2)
        square[0].im[h] = 1.0 / double(h);
    ASSERT_TRUE(lib.save("wt", "Mine", wtItemJson(square)));
    const auto second = wtMip("\u2605 Mine");
    EXPECT_NE(second, first);
    // The store let the old tables go: they are freed when their last holder lets go.
    std::weak_ptr<const WtMip> gone = first;
    first.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(deleteWT(lib, "Mine").message, "Deleted \u201cMine\u201d.");
    EXPECT_EQ(wtNames().size(), 15u);
    // A patch naming the deleted table plays "Basic shapes".
    EXPECT_EQ(wtCoeffs("\u2605 Mine", 0.5), wtCoeffs("Basic shapes", 0.5));
    EXPECT_FALSE(deleteWT(lib, "Mine").ok);
    lib.removeListener(id);
    setUserWavetables({});
}

TEST(WtLibrary, StoredTablesWithoutFramesAreLeftOut) {
    auto store = Store::inMemory();
    Library lib(*store);
    lib.save("wt", "Empty", Json{{"frames", Json::array()}});
    lib.save("wt", "Junk", Json("nonsense"));
    lib.save("wt", "Good", wtItemJson(sineTable(1)));
    syncUserWavetables(lib);
    const auto users = userWavetables();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].name, "Good");
    setUserWavetables({});
}

TEST(WtLibrary, PatchesFromOutsideMayNameUserTablesWhileTheyExist) {
    auto store = Store::inMemory();
    Library lib(*store);
    saveWT(lib, "Kept", sineTable(1));
    EXPECT_TRUE(patch_fields::knownWavetable("\u2605 Kept"));
    EXPECT_TRUE(patch_fields::knownWavetable("PD \u00b7 Reso saw"));
    EXPECT_TRUE(patch_fields::knownWavetable("Sync sweep"));
    EXPECT_FALSE(patch_fields::knownWavetable("\u2605 Other"));
    // Reading a stored patch keeps the name; a table gone plays "Basic shapes".
    Json j = {{"osc", Json::array({{{"wave", "wt"}, {"wt", "\u2605 Kept"}}})}};
    deleteWT(lib, "Kept");
    EXPECT_FALSE(patch_fields::knownWavetable("\u2605 Kept"));
    EXPECT_EQ(normalizePatch(j).osc[0].wt, "\u2605 Kept");
    EXPECT_EQ(wtCoeffs("\u2605 Kept", 0.2), wtCoeffs("Basic shapes", 0.2));
    setUserWavetables({});
}

TEST(WtLibrary, DrawnTableMorphsFromStartToEnd) {
    const WtDrawing start = drawStartShape(), end = drawEndShape();
    EXPECT_NEAR(start[64], 1, 1e-6);
    EXPECT_NEAR(end[0], 1, 1e-6);
    EXPECT_NEAR(end[128], 0, 1e-6);
    const auto t = drawnTable(start, end);
    ASSERT_EQ(t.size(), 16u);
    EXPECT_NEAR(t[0].im[1], 1, 1e-3);
    EXPECT_NEAR(t[0].im[2], 0, 1e-3);
    // The last frame is the falling ramp: a saw, 2 / (pi n) at every harmonic.
    EXPECT_NEAR(t[15].im[2], 2 / (std::numbers::pi * 2), 0.01);
    // Smooth is a five-point circular average.
    WtDrawing spike{};
    spike[0] = 1;
    const WtDrawing s = drawShape("Smooth", spike);
    EXPECT_NEAR(s[0], 0.2, 1e-6);
    EXPECT_NEAR(s[254], 0.2, 1e-6);
    EXPECT_NEAR(s[3], 0, 1e-6);
}

TEST(WtLibrary, ResamplePicksSixteenCyclesOverTheFirstSeconds) {
    const double f = 440 * std::exp2((36 - 69) / 12.0); // C2, 65.41 Hz
    const auto c = resampleCycles(f);
    EXPECT_EQ(c[0], 3);    // ceil(0.04 f)
    EXPECT_EQ(c[15], 114); // floor(1.75 f)
    EXPECT_EQ(c[1], 10);   // round(3 + 111 / 15)
    // Frames read one period each: a sine at f comes back as one sine cycle per frame.
    AudioBuffer b(1, 44100 * 2, 44100);
    for (int64_t i = 0; i < b.length(); ++i)
        b.channel(0)[i] = static_cast<float>(std::sin(2 * std::numbers::pi * f * double(i) / 44100));
    const auto frames = resampleFrames(b, f);
    ASSERT_EQ(frames.size(), 16u);
    const WtFrame w = dft64(frames[7].data(), frames[7].size());
    EXPECT_NEAR(w.im[1], 1, 1e-3);
    EXPECT_NEAR(w.im[2], 0, 1e-3);
}

TEST(WtLibrary, ResamplingAPatchSavesItsTable) {
    auto store = Store::inMemory();
    Library lib(*store);
    Patch p = normalizePatch(Json{{"osc", Json::array({{{"on", true}, {"wave", "sawtooth"}}})}});
    const WtResampled r = resampleWT(lib, p, "My very long patch name here");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.name, "Resampled My very long patch");
    EXPECT_EQ(
        r.message.rfind("Saved \u201cResampled My very long patch\u201d: 16 frames from the first 1.75 s", 0),
        0u);
    const auto t = normalizeWtItem(lib.get("wt", r.name));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 16u);
    // A saw: the second harmonic about half the first.
    const WtFrame& f = (*t)[8];
    const double h1 = std::hypot(f.re[1], f.im[1]), h2 = std::hypot(f.re[2], f.im[2]);
    EXPECT_GT(h1, 0.01);
    EXPECT_NEAR(h2 / h1, 0.5, 0.15);
    EXPECT_EQ(resampleWT(lib, p, "").name, "Resampled patch");
    setUserWavetables({});
}

} // namespace wt_library_test
} // namespace sv
