// The store: typed reads with validators and repairs, writes, listeners, transactions, safe start.
#include "core/store/database.hpp"
#include "core/store/store_start.hpp"
#include "store_fixture.hpp"

#include <fstream>
#include <sqlite3.h>

namespace sv::test {
namespace store_test {

using StoreBasics = StoreTest;

// set writes under the "cb2:" prefix in the database, and raw() answers the keys without it.
TEST_F(StoreBasics, SetWritesPrefixedJsonTextAndGetReadsItBack) {
    auto s = openStore();
    ASSERT_TRUE(s->set("tmBpm", 132));
    ASSERT_TRUE(s->set("thKey", Json{{"i", 3}, {"mode", "minor"}}));
    EXPECT_EQ(s->get("tmBpm", 120), 132);
    EXPECT_EQ(s->get("thKey", Json::object())["i"], 3);
    // The database holds compact JSON text with no spaces.
    EXPECT_EQ(s->database()->get("cb2:thKey"), R"({"i":3,"mode":"minor"})");
    auto raw = s->raw();
    EXPECT_EQ(raw.at("tmBpm"), "132");
    EXPECT_FALSE(raw.contains("cb2:tmBpm"));
}

TEST_F(StoreBasics, ValuesSurviveReopening) {
    {
        auto s = openStore();
        s->set("vol", 0.35);
        // The snowman and the quotes check that non-ASCII text and escapes survive the round trip.
        s->set("patchName", "Glass \u2603 \"pad\"");
    }
    auto s = openStore();
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.35);
    EXPECT_EQ(s->get("patchName", ""), "Glass \u2603 \"pad\"");
}

// The type rule: a stored value whose type differs from the default's answers the default.
TEST_F(StoreBasics, TypeRuleFollowsTheDefault) {
    // Worked rows: the string "120" against number default 120 is refused, while 1.5 is taken,
    // since any number matches a number default; null against an object default and 0 against a
    // bool default are refused; a null default takes anything.
    struct Case {
        const char* stored;
        Json def;
        bool accepted;
    } cases[] = {
        {R"("120")", 120, false},     {"120", 120, true},
        {"1.5", 120, true},           {"[1]", Json::object(), false},
        {"{}", Json::object(), true}, {"null", Json::object(), false},
        {"{}", Json::array(), false}, {"[]", Json::array(), true},
        {"true", false, true},        {"0", false, false},
        {R"("x")", "", true},         {"3", "", false},
        {"[1,2]", nullptr, true},     {R"("anything")", nullptr, true},
    };
    auto s = openStore();
    for (const auto& c : cases) {
        // writeRaw stores the text as it stands, bypassing set, so the reader sees exactly this
        // text.
        s->writeRaw({{"k", c.stored}});
        Json got = s->get("k", c.def);
        if (c.accepted)
            EXPECT_EQ(got, Json::parse(c.stored)) << c.stored;
        else
            EXPECT_EQ(got, c.def) << c.stored;
    }
}

TEST_F(StoreBasics, DamagedTextNeverBreaksAReader) {
    auto s = openStore();
    // Five thousand nested brackets; reading it must answer the default 7 rather than fail.
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    // The cases are a cut-off object, a broken literal, empty text, bytes that are not UTF-8,
    // trailing text after valid JSON, a number beyond double range and a lone surrogate escape;
    // each must read as the default.
    const char* damaged[] = {"{", "nul", "", "\xff\xfe", R"({"a":1}garbage)", "1e999", R"("\ud800")"};
    for (const char* t : damaged) {
        s->writeRaw({{"motif", t}, {"tmBpm", t}, {"studio", t}, {"hp", t}, {"lib", t}});
        EXPECT_EQ(s->get("tmBpm", 120), 120) << t;
        EXPECT_EQ(s->get("motif", Json::array({0, 2})), Json::array({0, 2})) << t;
        EXPECT_EQ(s->get("studio", nullptr), nullptr) << t;
        EXPECT_EQ(s->get("hp", Json::object()), Json::object()) << t;
        EXPECT_EQ(s->get("lib", Json::object()), Json::object()) << t;
    }
    s->writeRaw({{"x", deep}});
    EXPECT_EQ(s->get("x", 7), 7);
}

TEST_F(StoreBasics, OversizedMotifAndStringTempoReadAsDefaults) {
    auto s = openStore();
    Json motifDefault = Json::array({0, 2, 4, 2, 3, 1, 0, nullptr});
    // Sixty-five elements are refused and sixty-four are taken, so 64 is the largest motif length
    // read back.
    s->set("motif", Json(std::vector<int>(65, 1)));
    EXPECT_EQ(s->get("motif", motifDefault), motifDefault);
    s->set("motif", Json(std::vector<int>(64, 1)));
    EXPECT_EQ(s->get("motif", motifDefault).size(), 64u);
    // A tempo written as the string "120" reads as the number default, as is_number confirms.
    s->set("tmBpm", "120");
    EXPECT_EQ(s->get("tmBpm", 120), 120);
    EXPECT_TRUE(s->get("tmBpm", 120).is_number());
}

TEST_F(StoreBasics, ValidatorsAcceptAndRejectByTheirRules) {
    // The rows mark bounds: thKey takes i 11 but not 12, 1.5 or a missing mode; ss section lengths
    // of 8 and 64 pass while 0 and 65 fail; motif takes -48 to 48 and null, but not 49, 1.5 or an
    // empty array.
    struct Case {
        const char* key;
        const char* stored;
        bool accepted;
    } cases[] = {
        {"theme", "null", true},
        {"theme", R"({"c":{}})", true},
        {"theme", R"({"c":[]})", false},
        {"thKey", R"({"i":11,"mode":"major"})", true},
        {"thKey", R"({"i":12,"mode":"major"})", false},
        {"thKey", R"({"i":1.5,"mode":"major"})", false},
        {"thKey", R"({"i":2})", false},
        {"ss", R"({"tpl":"Pop","secs":[["verse",8],["chorus",64]]})", true},
        {"ss", R"({"tpl":"Pop","secs":[["verse",0]]})", false},
        {"ss", R"({"tpl":"Pop","secs":[["verse",65]]})", false},
        {"ss", R"({"tpl":1,"secs":[]})", false},
        {"motif", "[null,48,-48]", true},
        {"motif", "[49]", false},
        {"motif", "[]", false},
        {"motif", "[1.5]", false},
        {"tabLast", "{}", true},
        {"tabLast", "[]", false},
        {"patch", "null", true},
        {"patch", "{}", true},
        {"patch", "[]", false},
        {"mix", "3", false},
        {"learn", R"({"learners":[{}],"data":{}})", true},
        {"learn", R"({"learners":[],"data":{}})", false},
        {"learn", R"({"learners":[{}],"data":[]})", false},
        {"song", R"({"scenes":[],"secs":[]})", true},
        {"song", R"({"scenes":[]})", false},
        {"studio", R"({"tracks":{}})", false},
        {"studio", R"({"bpm":90})", true},
        {"hp", "[]", false},
        {"snaps", "[]", false},
        {"lib", "[]", false},
        {"tab", R"("synth")", true},
        {"tab", "null", true},
        {"tab", "5", false},
        {"uiMode", "true", false},
        {"codeTab", R"("x")", true},
        {"curLesson", "3", true},
        {"curLesson", R"("2b")", true},
        {"curLesson", "{}", false},
    };
    auto s = openStore();
    // The default is a string no row stores, so any other answer counts as the stored value being
    // accepted.
    const Json SENTINEL = "default";
    for (const auto& c : cases) {
        s->writeRaw({{c.key, c.stored}});
        Json got = s->get(c.key, SENTINEL);
        if (c.accepted)
            EXPECT_NE(got, SENTINEL) << c.key << " " << c.stored;
        else
            EXPECT_EQ(got, SENTINEL) << c.key << " " << c.stored;
    }
}

// A bad studio value is repaired part by part rather than replaced by the default.
TEST_F(StoreBasics, StudioRepairDropsOnlyTheBadParts) {
    auto s = openStore();
    Json studio = Json::parse(R"({
      "bpm": 100,
      "tracks": [
        "not a track",
        {"name": "A", "clips": [
            {"start": 0, "len": 0},
            {"start": 4, "len": 2, "clen": 0, "notes": "x"},
            {"start": 200000, "len": 1},
            {"len": 20000},
            {},
            7
          ], "auto": 5},
        {"name": "B", "clips": "oops", "auto": {"vol": []}}
      ]})");
    s->set("studio", studio);
    Json got = s->get("studio", nullptr);
    ASSERT_TRUE(got.is_object());
    // The string "not a track" is dropped, leaving tracks A and B.
    ASSERT_EQ(got["tracks"].size(), 2u);
    Json a = got["tracks"][0];
    EXPECT_EQ(a["name"], "A");
    // The non-object 7 is dropped as well; what remains is the clip at start 4 and the empty
    // object.
    ASSERT_EQ(a["clips"].size(), 2u); // the clip of length 0 and the out-of-range ones are gone
    EXPECT_EQ(a["clips"][0]["start"], 4);
    // A clip length of 0 is replaced by the clip's len of 2, and non-array notes by an empty
    // array.
    EXPECT_EQ(a["clips"][0]["clen"], 2);
    EXPECT_EQ(a["clips"][0]["notes"], Json::array());
    EXPECT_EQ(a["clips"][1], Json::object()); // missing start and length mean 0 and 4
    // Track A's numeric "auto" is removed, while B's object "auto" stays and its string clips
    // become an empty array.
    EXPECT_FALSE(a.contains("auto"));
    EXPECT_EQ(got["tracks"][1]["clips"], Json::array());
    EXPECT_TRUE(got["tracks"][1]["auto"].is_object());
}

// Some bad fields are set to null and others are removed, depending on the field.
TEST_F(StoreBasics, HelperRepairClearsOrRemovesBadFields) {
    auto s = openStore();
    Json hp = Json::parse(R"({
      "prog": [{"sym": "C", "root": "C", "semis": [0, 4, 7]}, {"sym": "F", "root": 5, "rootPc": 12, "semis": [0]}],
      "melody": [{"st": 0, "m": 60}],
      "counter": [{"st": -1, "m": 60}],
      "bassline": [{"st": 0, "m": 200}],
      "drum": {"k": [1, true, null], "s": ["x"]},
      "bpm": 500, "vbars": 300, "editLen": 5000, "boct": 3, "creg": "x",
      "swing": 50, "den": 2, "root": "D", "scale": 5, "genre": "house", "style": null,
      "vox": {"rough": 50, "clarity": 101, "breath": "x", "level": -100},
      "inst": {"chords": "u:Pad", "bass": 3}
    })");
    s->set("hp", hp);
    Json got = s->get("hp", Json::object());
    EXPECT_EQ(got["prog"], nullptr); // rootPc 12 fails the whole progression
    EXPECT_EQ(got["melody"].size(), 1u);
    // A negative step clears counter to null, and a note value of 200 clears bassline.
    EXPECT_EQ(got["counter"], nullptr);
    EXPECT_EQ(got["bassline"], nullptr);
    EXPECT_EQ(got["drum"], nullptr);
    // Out-of-range numbers such as bpm 500, editLen 5000 and den 2 are removed, and a null style
    // is removed too, while vbars 300 reads as 0.
    EXPECT_FALSE(got.contains("bpm"));
    EXPECT_EQ(got["vbars"], 0);
    EXPECT_FALSE(got.contains("editLen"));
    EXPECT_EQ(got["boct"], 3);
    EXPECT_EQ(got["creg"], "x"); // not a number: left alone
    EXPECT_EQ(got["swing"], 50);
    EXPECT_FALSE(got.contains("den"));
    EXPECT_EQ(got["root"], "D");
    EXPECT_FALSE(got.contains("scale"));
    EXPECT_EQ(got["genre"], "house");
    EXPECT_FALSE(got.contains("style"));
    // In vox, clarity 101 and the string breath are removed, while rough 50 and level -100 stay.
    EXPECT_EQ(got["vox"], Json::parse(R"({"rough":50,"level":-100})"));
    // In inst, the string "u:Pad" stays and the number 3 is removed.
    EXPECT_EQ(got["inst"], Json::parse(R"({"chords":"u:Pad"})"));

    // A non-object vox reads as null, and a non-object inst is removed.
    s->set("hp", Json{{"vox", 3}, {"inst", "x"}});
    got = s->get("hp", Json::object());
    EXPECT_EQ(got["vox"], nullptr);
    EXPECT_FALSE(got.contains("inst"));
}

TEST_F(StoreBasics, LibAndSnapsValidatorsDropMalformedEntries) {
    auto s = openStore();
    // In lib, entry "B" (a number) and "drums" (an array) are dropped; in snaps, "bad" (array
    // data) and "x" are dropped, while "gone" with its del flag stays.
    s->writeRaw({{"lib", R"({"synth":{"A":{"ts":1,"data":{}},"B":3},"drums":[1],"prog":{}})"},
                 {"snaps",
                  R"({"ok":{"ts":1,"data":{}},"bad":{"ts":1,"data":[]},"gone":{"ts":2,"del":true},"x":1})"}});
    EXPECT_EQ(s->get("lib", Json::object()), Json::parse(R"({"synth":{"A":{"ts":1,"data":{}}},"prog":{}})"));
    Json snaps = s->get("snaps", Json::object());
    EXPECT_TRUE(snaps.contains("ok"));
    EXPECT_TRUE(snaps.contains("gone"));
    EXPECT_FALSE(snaps.contains("bad"));
    EXPECT_FALSE(snaps.contains("x"));
}

// Only session keys move "__ts"; writes to lib, snaps, tab and __build leave it alone.
TEST_F(StoreBasics, SessionWritesTouchTimestampOthersDoNot) {
    auto s = openStore();
    s->set("vol", 0.5);
    EXPECT_EQ(s->text("__ts"), "1700000000000");
    clock += 1000;
    for (const char* k : {"lib", "snaps", "tab", "__build"})
        s->set(k, Json::object());
    EXPECT_EQ(s->text("__ts"), "1700000000000");
    s->set("tmBpm", 100);
    EXPECT_EQ(s->text("__ts"), "1700000001000");
}

TEST_F(StoreBasics, ListenersRunAfterEveryWriteAndAreIsolated) {
    auto s = openStore();
    std::vector<std::string> seen;
    // This listener throws; the next listener must still run, and the error goes to the log.
    s->onChange([](const std::string&) { throw std::runtime_error("boom"); });
    // The listener reads the value when it runs, so "a=1" shows it runs after the write, and "a=0"
    // shows the removal reads as the default.
    auto id = s->onChange([&](const std::string& k) { seen.push_back(k + "=" + s->get(k, 0).dump()); });
    s->set("a", 1);
    s->remove("a");
    s->removeListener(id);
    s->set("b", 2);
    // Nothing for "b" appears, because its listener was removed before that write.
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "a=0"}));
    EXPECT_FALSE(logged.empty()); // the failing listener was logged, not fatal
}

TEST_F(StoreBasics, RawWriteRawAndClearKeep) {
    auto s = openStore();
    s->writeRaw({{"a", "1"}, {"b", R"("x")"}, {"lib", "{}"}});
    // This entry sits outside the prefix, so raw() still counts only the three prefixed keys.
    s->setEntry("sonorvale-lang-active", "de");
    EXPECT_EQ(s->raw().size(), 3u);
    // clear removes every prefixed key except those listed.
    ASSERT_TRUE(s->clear({"lib"}));
    EXPECT_EQ(s->raw(), (RawState{{"lib", "{}"}}));
    EXPECT_EQ(s->entry("sonorvale-lang-active"), "de"); // entries outside the prefix stay
    EXPECT_EQ(s->entryNames("sonorvale-"), std::vector<std::string>{"sonorvale-lang-active"});
}

TEST_F(StoreBasics, TransactionIsAllOrNothing) {
    auto s = openStore();
    s->set("a", 1);
    std::vector<std::string> seen;
    s->onChange([&](const std::string& k) { seen.push_back(k); });
    // Returning false rolls back both writes, and the listener calls for them are dropped.
    bool ok = s->transaction([&] {
        s->set("a", 2);
        s->set("b", 3);
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(s->get("a", 0), 1);
    EXPECT_FALSE(s->text("b"));
    EXPECT_TRUE(seen.empty()); // listeners of rolled-back writes never ran
    EXPECT_TRUE(s->transaction([&] { return s->set("a", 5) && s->set("b", 6); }));
    // After a commit, listeners run in write order.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(StoreBasics, RefusedWriteEntersErrorStateAndIsLogged) {
    auto s = openStore();
    s->set("small", 1);
    std::vector<bool> health;
    s->onHealthChange([&](const StoreHealth& h) { health.push_back(h.ok); });
    int64_t used = s->database()->limitPages(0);
    s->database()->limitPages(used);
    std::string big(200000, 'x');
    // The 200000-character value cannot fit under the cap, so set fails, health turns bad and the
    // earlier key stays readable.
    EXPECT_FALSE(s->set("big", big));
    EXPECT_FALSE(s->health().ok);
    EXPECT_FALSE(s->health().error.empty());
    EXPECT_FALSE(s->text("big"));
    EXPECT_EQ(s->get("small", 0), 1);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("could not"), std::string::npos);
    s->database()->limitPages(0);
    EXPECT_TRUE(s->set("big", big));
    EXPECT_TRUE(s->health().ok);
    // The health listener fires once on failure and once when a write succeeds again.
    EXPECT_EQ(health, (std::vector<bool>{false, true}));
}

TEST_F(StoreBasics, SafeStartReadsDefaultsAndWritesNothing) {
    {
        auto s = openStore();
        s->set("vol", 0.4);
    }
    {
        // A safe start reads from memory, so the stored 0.4 is not seen and the 0.9 write is not
        // kept.
        auto safe = Store::openForStart(dir.path, true, config());
        EXPECT_TRUE(safe->safeStart());
        EXPECT_TRUE(safe->inMemoryMode());
        EXPECT_EQ(safe->get("vol", 0.7), 0.7);
        safe->set("vol", 0.9);
        EXPECT_EQ(safe->get("vol", 0.7), 0.9);
        EXPECT_NE(safe->database(), nullptr);       // backups stay reachable
        safe->setEntry("sonorvale-hb:run1", "123"); // the document's own entries still persist
    }
    auto s = Store::openForStart(dir.path, false, config());
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.4);
    EXPECT_EQ(s->entry("sonorvale-hb:run1"), "123");
}

TEST_F(StoreBasics, LeavingSafeStartSwitchesBackToDisk) {
    {
        auto s = openStore();
        s->set("vol", 0.4);
    }
    auto s = Store::openForStart(dir.path, true, config());
    s->set("vol", 0.9);
    // Leaving safe start drops the in-memory 0.9 and reads the disk value 0.4; later writes go to
    // disk.
    EXPECT_TRUE(s->leaveSafeStart());
    EXPECT_DOUBLE_EQ(s->get("vol", 0.7).get<double>(), 0.4);
    s->set("vol", 0.2);
    auto again = openStore();
    EXPECT_DOUBLE_EQ(again->get("vol", 0.7).get<double>(), 0.2);
}

TEST_F(StoreBasics, UnreadableDatabaseFileIsKeptAsideAndTheStoreWritesAgain) {
    {
        // Filler bytes that are not a database file, so opening cannot read it.
        std::ofstream f(dir.path / Store::DB_FILE, std::ios::binary);
        f << std::string(4096, '\x5a');
    }
    auto s = Store::openForStart(dir.path, false, config());
    EXPECT_FALSE(s->inMemoryMode());
    EXPECT_TRUE(s->health().ok);
    ASSERT_TRUE(s->recovery());
    // The damaged file is left for the user under its new name; nothing overwrote it.
    EXPECT_EQ(std::filesystem::file_size(s->recovery()->keptAs), 4096u);
    EXPECT_EQ(s->get("vol", 0.7), 0.7);
    EXPECT_TRUE(s->set("vol", 0.1));
    // The store is closed before reopening, so the next open reads what was written.
    s.reset();
    auto again = openStore();
    EXPECT_DOUBLE_EQ(again->get("vol", 0.7).get<double>(), 0.1);
}

TEST_F(StoreBasics, ForeignTableLayoutIsNeverWrittenInto) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path / Store::DB_FILE).c_str(), &db), SQLITE_OK);
        // A kv table with a different column layout; a plain open refuses it, and a start falls
        // back to memory with bad health.
        sqlite3_exec(db, "CREATE TABLE kv(x INTEGER)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    EXPECT_FALSE(Store::open(dir.path, config()).ok());
    auto s = Store::openForStart(dir.path, false, config());
    EXPECT_TRUE(s->inMemoryMode());
    EXPECT_FALSE(s->health().ok);
    EXPECT_EQ(s->get("vol", 0.7), 0.7);
    EXPECT_EQ(saveStatus(*s).state, "error");
}

TEST(JsonText, WritesLikeJavaScript) {
    struct Case {
        Json value;
        const char* text;
    } cases[] = {
        {5.0, "5"},
        {0.1, "0.1"},
        {-0.0, "0"},
        {1e21, "1e+21"},
        {1e16, "10000000000000000"},
        {std::nan(""), "null"},
        {"a\"b\\c\n\x01", R"("a\"b\\c\n\u0001")"},
        {"\xff", "\"\xEF\xBF\xBD\""},
        {Json::array(), "[]"},
        {Json{{"k", Json::array({1, true, nullptr})}}, R"({"k":[1,true,null]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonText(c.value), c.text);
    // The second argument is the indent width; with 1, each level is indented by one more space.
    EXPECT_EQ(jsonText(Json{{"a", Json::array({1})}, {"b", Json::object()}}, 1),
              "{\n \"a\": [\n  1\n ],\n \"b\": {}\n}");
}

} // namespace store_test
} // namespace sv::test
