// The Files operations: rename with reference rewriting, duplicate, delete and naming rules.
#include "core/store/database.hpp"
#include "core/store/files_ops.hpp"
#include "core/store/sessions.hpp"
#include "core/util/number.hpp"
#include "store_fixture.hpp"

namespace sv::test {
namespace files_ops_test {

using FilesTest = StoreTest;

// Answers for the replace question that fileRename asks when the new name is already taken; each
// is given that taken name and approves or refuses the takeover.
const AskReplace YES = [](const std::string&) { return true; };
const AskReplace NO = [](const std::string&) { return false; };

// A "u:" reference is rewritten only where the whole string is "u:Pad". The plain "Pad" under
// "name" and the longer "u:Pads" must stay as they are.
TEST_F(FilesTest, RenamingASynthPatchRewritesEveryReference) {
    auto s = openStore();
    Library lib(*s);
    lib.save("synth", "Pad", Json{{"osc", "saw"}});
    lib.save("synth", "Other", Json{{"layer", "u:Pad"}});
    lib.save("prog", "Song", Json{{"inst", "u:Pad"}, {"name", "Pad"}, {"x", "u:Pads"}});
    // "f:Bass" is a factory id, so this rename leaves it alone.
    s->set("hp", Json{{"inst", {{"chords", "u:Pad"}, {"bass", "f:Bass"}}}});
    s->set("inst", "u:Pad");
    // Both snapshots are taken while hp.inst.chords and inst still hold "u:Pad", so each snapshot
    // adds two references to the expected count.
    snapSave(*s, "Before", false);
    s->set("tmBpm", 90);
    snapSave(*s, "Unrelated", false);
    // Moving the clock on lets the checks below tell the timestamps the rename writes from the
    // ones set at save time.
    clock += 1000;

    // The surrounding spaces are trimmed, so the item is stored and reported as "Warm pad".
    auto r = fileRename(*s, lib, "synth", "Pad", "  Warm pad ", YES);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.name, "Warm pad");
    // state: hp.inst.chords and inst; library: Other and Song; snapshot Before: two, Unrelated: two
    EXPECT_EQ(r.count, 8);
    // A reload is asked for here. In the sample rename below, the only reference sits inside a
    // library item, and no reload is asked for.
    EXPECT_TRUE(r.reload);
    EXPECT_EQ(r.message,
              "Renamed. 8 places that use it were updated; Sonorvale reloads to show the change\u2026");

    EXPECT_FALSE(lib.has("synth", "Pad"));
    EXPECT_EQ(lib.get("synth", "Warm pad"), Json({{"osc", "saw"}}));
    EXPECT_EQ(lib.get("synth", "Other")["layer"], "u:Warm pad");
    EXPECT_EQ(lib.get("prog", "Song"), Json({{"inst", "u:Warm pad"}, {"name", "Pad"}, {"x", "u:Pads"}}));
    // Song was rewritten, so its timestamp moves to the advanced clock; items without references
    // keep theirs.
    EXPECT_EQ(lib.ts("prog", "Song"), clock);
    EXPECT_EQ(s->get("inst", ""), "u:Warm pad");
    EXPECT_EQ(s->get("hp", Json::object())["inst"]["chords"], "u:Warm pad");
    // "__ts" is stored as number text and is set to the clock of the rewrite.
    EXPECT_EQ(s->text("__ts"), numText(clock));
    auto snap = snapState(*s, "Before");
    ASSERT_TRUE(snap);
    // Snapshot state values are JSON text, which is why the expected string keeps its quotes.
    EXPECT_EQ(snap->at("inst"), R"("u:Warm pad")");
    // "Unrelated" was saved after tmBpm changed, but it still held both references, so every
    // snapshot gets the new timestamp.
    for (const auto& info : snapList(*s))
        EXPECT_EQ(info.ts, clock);
    // The store on disk agrees with the library in memory.
    EXPECT_TRUE(Library(*s).has("synth", "Warm pad"));
}

// An unchanged name and a blank name both give an empty message and do nothing. A rename with no
// references says only "Renamed." and asks for no reload, and an unknown source fails with a
// quoted message.
TEST_F(FilesTest, RenameWithoutReferencesAndUnchangedOrEmptyNames) {
    auto s = openStore();
    Library lib(*s);
    lib.save("drums", "Beat", 1);
    EXPECT_EQ(fileRename(*s, lib, "drums", "Beat", "Beat", YES).message, "");
    EXPECT_EQ(fileRename(*s, lib, "drums", "Beat", "   ", YES).message, "");
    auto r = fileRename(*s, lib, "drums", "Beat", "Groove", YES);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Renamed.");
    EXPECT_FALSE(r.reload);
    EXPECT_EQ(fileRename(*s, lib, "drums", "Missing", "X", YES).message,
              "Could not rename: \u201cMissing\u201d was not found.");
}

// A taken target name first goes to the callback. A refusal leaves both items untouched; an
// approval gives B the data of A and removes A.
TEST_F(FilesTest, RenameOntoAnExistingNameAsksFirst) {
    auto s = openStore();
    Library lib(*s);
    lib.save("motif", "A", 1);
    lib.save("motif", "B", 2);
    std::string asked;
    auto r = fileRename(*s, lib, "motif", "A", "B", [&](const std::string& n) {
        asked = n;
        return false;
    });
    EXPECT_EQ(asked, "B");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Not renamed.");
    EXPECT_EQ(lib.get("motif", "B"), 2);
    EXPECT_TRUE(fileRename(*s, lib, "motif", "A", "B", YES).ok);
    EXPECT_EQ(lib.get("motif", "B"), 1);
    EXPECT_FALSE(lib.has("motif", "A"));
}

// Wavetable names allow 30 units, so the 40-character name is cut. Only the star-prefixed form
// counts as a reference: "wt" changes, and the bare "Glass" in wt2 stays.
TEST_F(FilesTest, RenamingAWavetableRewritesStarredReferencesAndCutsTo30) {
    auto s = openStore();
    Library lib(*s);
    lib.save("wt", "Glass", Json::array({0.1}));
    s->set("patch", Json{{"wt", "\u2605 Glass"}, {"wt2", "Glass"}});
    auto r = fileRename(*s, lib, "wt", "Glass", std::string(40, 'g'), YES);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.name, std::string(30, 'g'));
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(s->get("patch", nullptr)["wt"], "\u2605 " + std::string(30, 'g'));
    EXPECT_EQ(s->get("patch", nullptr)["wt2"], "Glass");
}

// A sample is a record in SAMPLE_DB with a blob. The rename moves it to the new key, updates its
// "name" field and keeps the blob; inside library items only "smp" fields are rewritten, not other
// fields with the same text, such as "label".
TEST_F(FilesTest, RenamingASampleMovesTheRecordAndRewritesSmpFields) {
    auto s = openStore();
    Library lib(*s);
    auto* db = s->database();
    ASSERT_TRUE(db->putRecord(SAMPLE_DB, SAMPLE_STORE, "Kick", Json{{"name", "Kick"}, {"ts", 5}},
                              std::string("\x01\x02", 2)));
    lib.save("drums", "Kit", Json{{"pads", {{{"smp", "Kick"}}, {{"smp", "Snare"}}}}, {"label", "Kick"}});
    auto r = fileRename(*s, lib, "smp", "Kick", "Big kick", YES);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.count, 1);
    EXPECT_FALSE(r.reload);
    EXPECT_EQ(r.message, "Renamed. 1 places that use it were updated.");
    // The old key must be gone and must not be left behind as a copy.
    EXPECT_FALSE(db->getRecord(SAMPLE_DB, SAMPLE_STORE, "Kick"));
    EXPECT_EQ((*db->getRecord(SAMPLE_DB, SAMPLE_STORE, "Big kick"))["name"], "Big kick");
    EXPECT_EQ(db->getBlob(SAMPLE_DB, SAMPLE_STORE, "Big kick"), std::string("\x01\x02", 2));
    Json kit = lib.get("drums", "Kit");
    EXPECT_EQ(kit["pads"][0]["smp"], "Big kick");
    EXPECT_EQ(kit["pads"][1]["smp"], "Snare");
    EXPECT_EQ(kit["label"], "Kick");
}

// Renaming a snapshot leaves a "del" tombstone under the old name in "snaps" and stamps the new
// name with the current clock. A theme is renamed by moving its key inside the "themes" object.
TEST_F(FilesTest, RenamingSnapshotsAndThemes) {
    auto s = openStore();
    Library lib(*s);
    snapSave(*s, "Monday", false);
    clock += 50;
    ASSERT_TRUE(fileRename(*s, lib, "snap", "Monday", "Tuesday", YES).ok);
    EXPECT_FALSE(snapExists(*s, "Monday"));
    ASSERT_TRUE(snapExists(*s, "Tuesday"));
    EXPECT_EQ(snapList(*s)[0].ts, clock);
    EXPECT_TRUE(s->get("snaps", Json::object())["Monday"]["del"].get<bool>());

    s->set("themes", Json{{"Dark", {{"bg", "#000"}}}});
    ASSERT_TRUE(fileRename(*s, lib, "theme", "Dark", "Night", YES).ok);
    EXPECT_EQ(s->get("themes", Json::object()), Json({{"Night", {{"bg", "#000"}}}}));
}

TEST_F(FilesTest, FailedRenameChangesNothing) {
    auto s = openStore();
    Library lib(*s);
    // The 1000-byte patch and the 200000-byte pad make the rewrite need more pages than the cap
    // set below allows.
    lib.save("synth", "Pad", std::string(1000, 'p'));
    std::string big(200000, 'x');
    s->set("hp", Json{{"inst", {{"a", "u:Pad"}}}, {"pad", big}});
    snapSave(*s, "S", false);
    // The value returned for limit 0 is taken as the page count in use and then set as the cap, so
    // any growth fails part way through the rename. Setting 0 again afterwards lets the checks
    // below run.
    int64_t used = s->database()->limitPages(0);
    s->database()->limitPages(used);
    auto r = fileRename(*s, lib, "synth", "Pad", "Warm", YES);
    s->database()->limitPages(0);
    EXPECT_FALSE(r.ok);
    // rfind at position 0 returning 0 means the message starts with "Could not rename: ".
    EXPECT_EQ(r.message.rfind("Could not rename: ", 0), 0u) << r.message;
    EXPECT_TRUE(lib.has("synth", "Pad"));
    EXPECT_FALSE(lib.has("synth", "Warm"));
    EXPECT_EQ(s->get("hp", Json::object())["inst"]["a"], "u:Pad");
    // The snapshot must still hold the old reference, which shows the rewrite was rolled back as a
    // whole.
    EXPECT_EQ(snapState(*s, "S")->at("hp").find("u:Warm"), std::string::npos);
}

// The first duplicate gets " copy" and the next " copy 2". An unknown source gives "Could not
// copy.", and the name still obeys the kind's length limit.
TEST_F(FilesTest, DuplicatingTwiceGivesCopyThenCopy2) {
    auto s = openStore();
    Library lib(*s);
    lib.save("bassline", "Bass", Json::array({1}));
    auto a = fileDuplicate(*s, lib, "bassline", "Bass");
    auto b = fileDuplicate(*s, lib, "bassline", "Bass");
    EXPECT_EQ(a.name, "Bass copy");
    EXPECT_EQ(b.name, "Bass copy 2");
    EXPECT_EQ(a.message, "Copied.");
    EXPECT_EQ(lib.get("bassline", "Bass copy 2"), Json::array({1}));
    EXPECT_EQ(fileDuplicate(*s, lib, "bassline", "Nope").message, "Could not copy.");

    lib.save("wt", std::string(30, 'w'), 1);
    EXPECT_EQ(fileDuplicate(*s, lib, "wt", std::string(30, 'w')).name,
              std::string(27, 'w')); // " copy" cut to 27

    // Duplicating also covers snapshots, themes (the key is copied inside "themes") and samples,
    // whose blob is copied with the record.
    snapSave(*s, "Snap", false);
    EXPECT_EQ(fileDuplicate(*s, lib, "snap", "Snap").name, "Snap copy");
    EXPECT_TRUE(snapExists(*s, "Snap copy"));
    s->set("themes", Json{{"T", {{"c", 1}}}});
    EXPECT_TRUE(fileDuplicate(*s, lib, "theme", "T").ok);
    EXPECT_TRUE(s->get("themes", Json::object()).contains("T copy"));
    s->database()->putRecord(SAMPLE_DB, SAMPLE_STORE, "Hat", Json{{"name", "Hat"}}, std::string("abc"));
    EXPECT_EQ(fileDuplicate(*s, lib, "smp", "Hat").name, "Hat copy");
    EXPECT_EQ(s->database()->getBlob(SAMPLE_DB, SAMPLE_STORE, "Hat copy"), "abc");
}

// A delete counts references for its message but leaves them in place. The library keeps a "del"
// tombstone rather than dropping the entry.
TEST_F(FilesTest, DeleteCountsReferencesAndLeavesThemAsTheyAre) {
    auto s = openStore();
    Library lib(*s);
    lib.save("synth", "Pad", 1);
    s->set("inst", "u:Pad");
    lib.save("prog", "P", Json{{"i", "u:Pad"}});
    // One reference in state (inst) and one in prog P give 2.
    EXPECT_EQ(fileRefCount(*s, lib, "synth", "Pad"), 2);
    EXPECT_EQ(fileDeleteText(2), "It is used in 2 places, which will fall back to a default. This cannot be "
                                 "undone (unless you have a backup).");
    // With no references, the text gives only the undo warning.
    EXPECT_EQ(fileDeleteText(0), "This cannot be undone (unless you have a backup).");
    auto r = fileDelete(*s, lib, "synth", "Pad");
    EXPECT_EQ(r.message, "Deleted.");
    EXPECT_EQ(r.count, 2);
    EXPECT_FALSE(lib.has("synth", "Pad"));
    EXPECT_TRUE(lib.raw()["synth"]["Pad"]["del"].get<bool>());
    EXPECT_EQ(s->get("inst", ""), "u:Pad");
    EXPECT_EQ(fileRefCount(*s, lib, "drums", "Pad"), 0); // kinds without references
}

TEST_F(FilesTest, ListsOfEveryKind) {
    auto s = openStore();
    Library lib(*s);
    lib.save("prog", "b", 1);
    lib.save("prog", "A", 1);
    s->database()->putRecord(SAMPLE_DB, SAMPLE_STORE, "Kick", Json{{"name", "Kick"}, {"ts", 9}});
    s->database()->putRecord(SAMPLE_DB, SAMPLE_STORE, "\u25c6 take", Json{{"name", "\u25c6 take"}});
    s->set("themes", Json{{"Zed", 1}, {"alpha", 2}});
    snapSave(*s, "One", false);
    auto names = [](const std::vector<FileEntry>& v) {
        std::vector<std::string> n;
        for (const auto& e : v)
            n.push_back(e.name);
        return n;
    };
    EXPECT_EQ(names(filesList(*s, lib, "prog")), (std::vector<std::string>{"A", "b"}));
    auto smp = filesList(*s, lib, "smp");
    EXPECT_EQ(names(smp), std::vector<std::string>{"Kick"});
    EXPECT_EQ(smp[0].ts, 9);
    EXPECT_EQ(names(filesList(*s, lib, "theme")), (std::vector<std::string>{"alpha", "Zed"}));
    EXPECT_EQ(names(filesList(*s, lib, "snap")), std::vector<std::string>{"One"});
}

// wtFreeName trims the name and, when it is taken, appends " 2", then " 3". The stem is shortened
// when the name is at the 30-unit limit: the 33-unit input comes back as 26 units before " 2".
TEST_F(FilesTest, NewWavetablesNeverReplaceOneWithTheSameName) {
    auto s = openStore();
    Library lib(*s);
    EXPECT_EQ(wtFreeName(lib, "  Glass  "), "Glass");
    lib.save("wt", "Glass", 1);
    EXPECT_EQ(wtFreeName(lib, "Glass"), "Glass 2");
    lib.save("wt", "Glass 2", 1);
    EXPECT_EQ(wtFreeName(lib, "Glass"), "Glass 3");
    std::string long30(30, 'x');
    lib.save("wt", long30, 1);
    EXPECT_EQ(wtFreeName(lib, long30 + "yyy"), std::string(26, 'x') + " 2");
}

} // namespace files_ops_test
} // namespace sv::test
