// getInst's id resolution, the instrument cache and the instrument lists.
#include "core/store/instruments.hpp"
#include "store_fixture.hpp"

namespace sv::test {
namespace instruments_test {

using InstrumentsTest = StoreTest;

// resolveInst returns a source and the id used for caching. "" and "current" mean the live patch,
// "f:Keys" and "f:Bass" are built in, and other "f:" ids go through the factory lookup. A "u:" id
// needs a live item holding an object, and everything else falls back to f:Keys.
TEST_F(InstrumentsTest, ResolvesEveryKindOfIdAndFallsBackToKeys) {
    auto s = openStore();
    Library lib(*s);
    lib.save("synth", "Pad", Json{{"osc", "saw"}});
    // "Broken" holds a number rather than an object, and "Gone" is tombstoned, so both resolve to
    // the Keys fallback.
    lib.save("synth", "Broken", 5);
    lib.save("synth", "Gone", Json::object());
    lib.del("synth", "Gone");
    PresetLookup factory = [](std::string_view n) -> std::optional<Json> {
        if (n == "Init") return Json{{"osc", "sine"}};
        return std::nullopt;
    };
    struct Case {
        const char* id;
        InstSource source;
        const char* cacheId;
    } cases[] = {
        {"", InstSource::Current, "current"},      {"current", InstSource::Current, "current"},
        {"f:Keys", InstSource::Keys, "f:Keys"},    {"f:Bass", InstSource::Bass, "f:Bass"},
        {"f:Init", InstSource::Factory, "f:Init"}, {"f:Nope", InstSource::Keys, "f:Keys"},
        {"u:Pad", InstSource::User, "u:Pad"},      {"u:Missing", InstSource::Keys, "f:Keys"},
        {"u:Gone", InstSource::Keys, "f:Keys"},    {"u:Broken", InstSource::Keys, "f:Keys"},
        {"garbage", InstSource::Keys, "f:Keys"},
    };
    for (const auto& c : cases) {
        auto r = resolveInst(c.id, lib, factory);
        EXPECT_EQ(r.source, c.source) << c.id;
        EXPECT_EQ(r.id, c.cacheId) << c.id;
    }
    // The patch returned is the stored data for a user patch and the lookup's result for a factory
    // one.
    EXPECT_EQ(resolveInst("u:Pad", lib, factory).patch, Json({{"osc", "saw"}}));
    EXPECT_EQ(resolveInst("f:Init", lib, factory).patch, Json({{"osc", "sine"}}));
    // Without a lookup function, a factory name cannot resolve and falls back to Keys.
    EXPECT_EQ(resolveInst("f:Init", lib, nullptr).source, InstSource::Keys);
}

// A library change drops cached "u:" entries, because they may be stale, and keeps factory entries
// such as f:Keys.
TEST_F(InstrumentsTest, CacheDropsUserPatchesOnLibraryChanges) {
    auto s = openStore();
    Library lib(*s);
    InstCache<int> cache(lib);
    cache.put("f:Keys", 1);
    cache.put("u:Pad", 2);
    EXPECT_EQ(*cache.find("u:Pad"), 2);
    lib.save("synth", "Pad", Json::object());
    EXPECT_EQ(cache.find("u:Pad"), nullptr);
    EXPECT_EQ(*cache.find("f:Keys"), 1);
}

// Groups come in a fixed order: Live, Built-in, then one "Factory · <category>" group per
// category, with option values "f:<name>".
TEST_F(InstrumentsTest, ListsInOrderAndFallback) {
    auto s = openStore();
    Library lib(*s);
    std::vector<PresetCategory> cats = {{"Keys", {"EP", "Organ"}}, {"Bass", {"Sub"}}};
    auto groups = instOptions({}, cats, lib);
    std::vector<std::string> labels;
    for (const auto& g : groups)
        labels.push_back(g.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Live", "Built-in", "Factory \u00b7 Keys", "Factory \u00b7 Bass"}));
    EXPECT_EQ(groups[0].options[0].label, "Current synth patch");
    EXPECT_EQ(groups[2].options[1].value, "f:Organ");
    // An id missing from every group falls back to f:Keys here; when extra options are given, it
    // falls back to the first of them instead.
    EXPECT_EQ(instFallback("u:Pad", groups), "f:Keys");

    lib.save("synth", "Pad", Json::object());
    // The extra options come first in the Live group. "Your patches" appears last once the library
    // holds a synth patch.
    groups = instOptions({{"none", "No instrument"}}, cats, lib);
    EXPECT_EQ(groups.front().options[0].value, "none");
    EXPECT_EQ(groups.back().label, "Your patches");
    EXPECT_EQ(groups.back().options[0].value, "u:Pad");
    EXPECT_EQ(instFallback("u:Pad", groups), "u:Pad");
    EXPECT_EQ(instFallback("u:Old", groups), "none");
}

} // namespace instruments_test
} // namespace sv::test
