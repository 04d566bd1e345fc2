// The library: names, locale order, tombstones, merging, listeners and kinds.
#include "store_fixture.hpp"

namespace sv::test {
namespace library_test {

using LibraryTest = StoreTest;

// Names are trimmed and cut to 60 units, and ts comes from the fixture clock. A blank or empty
// name is refused and saves nothing.
TEST_F(LibraryTest, SaveTrimsAndCutsNamesTo60) {
    auto s = openStore();
    Library lib(*s);
    std::string seventy;
    // Seventy letters cycling through a to z, so the cut at 60 is visible in the content.
    for (int i = 0; i < 70; ++i)
        seventy += static_cast<char>('a' + i % 26);
    EXPECT_TRUE(lib.save("synth", "  " + seventy + "  ", Json{{"v", 1}}));
    auto items = lib.list("synth");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, seventy.substr(0, 60));
    EXPECT_EQ(items[0].ts, clock);
    EXPECT_FALSE(lib.save("synth", "   ", 1));
    EXPECT_FALSE(lib.save("synth", "", 1));
    EXPECT_EQ(lib.list("synth").size(), 1u);
}

// cutName counts UTF-16 units. Each é is one unit and the emoji is two, so a cut at 2 drops the
// emoji rather than splitting it.
TEST_F(LibraryTest, CutNameCountsUtf16UnitsAndNeverSplitsACharacter) {
    EXPECT_EQ(cutName("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
    EXPECT_EQ(cutName("a\U0001F3B9b", 2), "a"); // the emoji needs two units
    EXPECT_EQ(cutName("a\U0001F3B9b", 3), "a\U0001F3B9");
    // A byte that is not valid UTF-8 is replaced, and the rest of the text is kept.
    EXPECT_EQ(cutName("\xff"
                      "ab",
                      60),
              "\xEF\xBF\xBD"
              "ab");
    // Unicode spaces such as no-break and ideographic space are trimmed like ordinary ones.
    EXPECT_EQ(cutName("\u00a0 x \u3000", 60), "x");
    // wt allows 30 units, smp 40, and other kinds such as synth 60.
    EXPECT_EQ(nameLimit("wt"), 30u);
    EXPECT_EQ(nameLimit("smp"), 40u);
    EXPECT_EQ(nameLimit("synth"), 60u);
}

// Locale order puts "_" and digits first and lower case before upper case for the same letters,
// and sorts É with E. Tombstoned items are absent from list, get and has, and an unknown kind
// gives null.
TEST_F(LibraryTest, ListIsInLocaleOrderAndLeavesOutTombstones) {
    auto s = openStore();
    Library lib(*s);
    for (const char* n : {"beta", "Alpha", "\u00c9clair", "alpha", "zeta", "10 bars", "_x", "Echo", "gone"})
        lib.save("prog", n, n);
    lib.del("prog", "gone");
    std::vector<std::string> names;
    for (const auto& it : lib.list("prog"))
        names.push_back(it.name);
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "10 bars", "alpha", "Alpha", "beta", "Echo",
                                               "\u00c9clair", "zeta"}));
    EXPECT_EQ(lib.get("prog", "gone"), nullptr);
    EXPECT_FALSE(lib.has("prog", "gone"));
    EXPECT_EQ(lib.get("prog", "zeta"), "zeta");
    EXPECT_EQ(lib.get("nokind", "zeta"), nullptr);
}

// get returns a copy, so changing the result leaves the stored item as it was.
TEST_F(LibraryTest, GetAnswersACopy) {
    auto s = openStore();
    Library lib(*s);
    lib.save("motif", "m", Json::array({1, 2}));
    Json d = lib.get("motif", "m");
    d.push_back(3);
    EXPECT_EQ(lib.get("motif", "m").size(), 2u);
}

// merge takes an incoming item only when its ts is newer than the local one, tombstones included.
// Data at clock-5 loses to the delete at clock; data at clock+5 wins.
TEST_F(LibraryTest, MergeKeepsNewerAndRespectsTombstones) {
    auto s = openStore();
    Library lib(*s);
    lib.save("drums", "Beat", 1); // ts = clock
    clock += 10;
    lib.del("drums", "Beat");
    Json older = {{"drums", {{"Beat", {{"ts", clock - 5}, {"data", 2}}}}}};
    EXPECT_FALSE(lib.merge(older));
    EXPECT_FALSE(lib.has("drums", "Beat"));
    // "bad" is not an object of items and "x" is not an item object, so both are skipped; merge
    // still reports true for the Beat change.
    Json newer = {{"drums", {{"Beat", {{"ts", clock + 5}, {"data", 3}}}}}, {"bad", 4}, {"prog", {{"x", 5}}}};
    EXPECT_TRUE(lib.merge(newer));
    EXPECT_EQ(lib.get("drums", "Beat"), 3);
    EXPECT_FALSE(lib.has("prog", "x")); // a non-object entry is not an item
    Json fresh = {{"melody", {{"Tune", {{"ts", 1}, {"data", "t"}}}}}};
    EXPECT_TRUE(lib.merge(fresh));
    EXPECT_EQ(lib.get("melody", "Tune"), "t");
}

// A listener that throws does not stop later listeners. Save and delete each announce kind and
// name, a merge announces once with both empty, and a new Library on the same store sees every
// change, tombstone included.
TEST_F(LibraryTest, ChangesArePersistedAndAnnounced) {
    auto s = openStore();
    std::vector<std::string> events;
    {
        Library lib(*s);
        lib.onChange([](const LibEvent&) { throw std::runtime_error("listener bug"); });
        lib.onChange(
            [&](const LibEvent& e) { events.push_back(e.kind + "/" + e.name + (e.deleted ? " del" : "")); });
        lib.save("synth", "Pad", Json{{"a", 1}});
        lib.del("synth", "Pad");
        lib.merge(Json{{"synth", {{"Lead", {{"ts", 1}, {"data", 1}}}}}});
    }
    EXPECT_EQ(events, (std::vector<std::string>{"synth/Pad", "synth/Pad del", "/"}));
    Library again(*s);
    EXPECT_TRUE(again.has("synth", "Lead"));
    EXPECT_FALSE(again.has("synth", "Pad"));
    EXPECT_TRUE(again.raw()["synth"]["Pad"]["del"].get<bool>());
}

// Writing "lib" through the store reloads the library and fires one change event.
TEST_F(LibraryTest, FollowsWritesOfLibThroughTheStore) {
    auto s = openStore();
    Library lib(*s);
    int calls = 0;
    lib.onChange([&](const LibEvent&) { ++calls; });
    s->set("lib", Json{{"seq", {{"S", {{"ts", 1}, {"data", 1}}}}}});
    EXPECT_TRUE(lib.has("seq", "S"));
    EXPECT_EQ(calls, 1);
    lib.save("seq", "T", 2); // its own write does not reload it a second time
    EXPECT_EQ(calls, 2);
}

TEST(LibKinds, FilesOrderAndRegistration) {
    std::vector<std::string> kinds;
    for (const auto& k : filesKinds())
        kinds.push_back(k.kind);
    std::vector<std::string> first(kinds.begin(), kinds.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{"synth", "fml", "fmprog", "drums", "dsqpat"}));
    // pos captures kinds by reference, so once kinds is refilled from libKinds below, it searches
    // the new list.
    auto pos = [&](const std::string& k) { return std::find(kinds.begin(), kinds.end(), k) - kinds.begin(); };
    EXPECT_EQ(pos("sqsong") + 1, pos("trk"));
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 3, kinds.end()),
              (std::vector<std::string>{"smp", "snap", "theme"}));
    EXPECT_EQ(findLibKind("wt")->label, "Wavetables");
    EXPECT_EQ(findLibKind("prog")->folder, "progressions");

    // tbKind places a kind right after the kind named last, or after trk when none is given. A
    // second registration under the same kind is ignored.
    tbKind("testkindA", "Test A", "test-a", "motif");
    tbKind("testkindB", "Test B", "test-b");
    tbKind("testkindA", "Other", "other", "synth"); // the first registration stays
    kinds.clear();
    for (const auto& k : libKinds())
        kinds.push_back(k.kind);
    EXPECT_EQ(pos("motif") + 1, pos("testkindA"));
    EXPECT_EQ(pos("trk") + 1, pos("testkindB"));
    EXPECT_EQ(findLibKind("testkindA")->label, "Test A");
}

} // namespace library_test
} // namespace sv::test

namespace sv::test {
namespace library_test {

// Plurals add "es" after s, x, sh and ch, turn a consonant plus y into "ies", and change only the
// last word. The heading shows the count, or "No saved … yet" at zero.
TEST(PresetBarText, PluralsAndHeading) {
    struct Case {
        const char* noun;
        const char* plural;
    } cases[] = {{"preset", "presets"}, {"patch", "patches"}, {"brush", "brushes"},
                 {"bass", "basses"},    {"box", "boxes"},     {"tracker song", "tracker songs"},
                 {"melody", "melodies"}, {"key", "keys"}};
    for (const auto& c : cases)
        EXPECT_EQ(presetPlural(c.noun), c.plural);
    EXPECT_EQ(presetBarHeading("patch", 3), "Saved patches (3)");
    EXPECT_EQ(presetBarHeading("preset", 0), "No saved presets yet");
}

} // namespace library_test
} // namespace sv::test
