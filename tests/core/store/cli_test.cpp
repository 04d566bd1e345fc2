// The store's command-line groups on a real data folder: the edge cases reproduced from a shell.
#include "store_fixture.hpp"
#include "test_paths.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace sv::test {
namespace cli_test {

// code stays -1 when the process could not be started or did not exit normally.
struct CliRun {
    int code = -1;
    std::string out; // standard output and standard error together
    std::string err; // standard error alone, when asked for
};

// Each test gets a fresh data folder and runs the built sonorvale-cli binary through the shell
// against it.
class StoreCli : public ::testing::Test {
  protected:
    TempDir dir;
    std::filesystem::path cli = std::filesystem::path(sv::test::binDir()) / "sonorvale-cli";

    void SetUp() override {
        // Tests are skipped rather than failed in builds that leave out the command-line binary.
        if (!std::filesystem::exists(cli)) GTEST_SKIP() << "sonorvale-cli is not built";
    }

    // Wraps the text in single quotes for the shell. Each embedded quote becomes '\'' (close,
    // escaped quote, reopen), so it's turns into 'it'\''s'.
    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    // With `apart`, out holds standard output only and err standard error.
    CliRun run(const std::vector<std::string>& args, bool apart = false) {
        // The static folder is shared by every run, and each "apart" run overwrites the same file.
        static TempDir errDir;
        const auto errFile = errDir.path / "stderr.txt";
        std::string cmd = quote(cli.string()) + " --data-dir " + quote(dir.path.string());
        for (const auto& a : args)
            cmd += " " + quote(a);
        cmd += apart ? " 2>" + quote(errFile.string()) : " 2>&1";
        CliRun r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return r;
        std::array<char, 4096> buf;
        size_t n;
        // Output is read to end of file before pclose, so the command has finished before its
        // status and standard error file are read.
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
            r.out.append(buf.data(), n);
        int status = ::pclose(p);
        // A command killed by a signal gets -1, which is different from any real exit code.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (apart) {
            std::ifstream in(errFile, std::ios::binary);
            r.err.assign(std::istreambuf_iterator<char>(in), {});
        }
        return r;
    }

    // Sorted file names let the test compare the folder before and after a command regardless of
    // listing order.
    std::vector<std::string> folder() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The value is stored as a JSON string and read back as a number like its default. A 65-entry
// motif fails get's check, so the default is printed. Text that is not JSON gives exit code 1.
TEST_F(StoreCli, StoreGetAppliesTypeRuleAndValidators) {
    EXPECT_EQ(run({"store", "set", "tmBpm", R"("120")"}).code, 0);
    EXPECT_EQ(run({"store", "get", "tmBpm", "--default", "120"}).out, "120\n");
    std::string motif = "[";
    for (int i = 0; i < 65; ++i)
        motif += i ? ",1" : "1";
    run({"store", "set", "motif", motif + "]"});
    EXPECT_EQ(run({"store", "get", "motif", "--default", "[0,2,4,2,3,1,0,null]"}).out,
              "[0,2,4,2,3,1,0,null]\n");
    auto bad = run({"store", "set", "vol", "{oops"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "error: That is not valid JSON.\n");
}

// Saving over an existing name needs --replace. The rename updates both uses set up here: the
// "inst" value and the snapshot taken after it. Duplicates are named "copy", then "copy 2". An
// unknown kind exits with 2, while a missing item exits with 1.
TEST_F(StoreCli, LibraryRenameDuplicateAndDelete) {
    EXPECT_EQ(run({"lib", "save", "synth", "Pad", R"({"osc":"saw"})"}).out, "Saved \u201cPad\u201d.\n");
    EXPECT_EQ(run({"lib", "save", "synth", "Pad", "{}"}).out, "error: Not saved.\n");
    EXPECT_EQ(run({"lib", "save", "synth", "Pad", R"({"osc":"sq"})", "--replace"}).out,
              "Updated \u201cPad\u201d.\n");
    run({"store", "set", "inst", R"("u:Pad")"});
    run({"snapshot", "save", "S"});
    EXPECT_EQ(run({"lib", "rename", "synth", "Pad", "Warm pad"}).out,
              "Renamed. 2 places that use it were updated; Sonorvale reloads to show the change\u2026\n");
    EXPECT_EQ(run({"store", "get", "inst"}).out, "\"u:Warm pad\"\n");
    run({"lib", "save", "bassline", "Bass", "[1]"});
    EXPECT_EQ(run({"lib", "duplicate", "bassline", "Bass"}).out, "Copied.\n");
    EXPECT_EQ(run({"lib", "duplicate", "bassline", "Bass"}).out, "Copied.\n");
    auto list = parseStored(run({"lib", "list", "bassline"}).out);
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    for (const auto& it : *list)
        names.push_back(it["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Bass", "Bass copy", "Bass copy 2"}));
    EXPECT_EQ(run({"lib", "delete", "bassline", "Bass copy"}).out, "Deleted.\n");
    EXPECT_EQ(run({"lib", "get", "bassline", "Bass copy"}).code, 1);
    EXPECT_EQ(run({"lib", "list", "nosuchkind"}).code, 2);
}

// The export message names only the file. "backup start" takes a backup only the first time a
// build is seen with state present.
TEST_F(StoreCli, BackupExportImportAndUpgradeBackups) {
    run({"store", "set", "vol", "0.5"});
    auto file = (dir.path / "b.json").string();
    EXPECT_EQ(run({"backup", "export", file}).out, "Backup saved as b.json.\n");
    run({"store", "set", "vol", "0.9"});
    EXPECT_EQ(run({"backup", "import", file}).out, "Imported. Reloading with the backed-up state\u2026\n");
    EXPECT_EQ(run({"store", "get", "vol"}).out, "0.5\n");
    auto notBackup = (dir.path / "n.json").string();
    { std::ofstream(notBackup) << R"({"app":"other"})"; }
    EXPECT_EQ(run({"backup", "import", notBackup}).out, "error: That file is not a Sonorvale backup.\n");

    EXPECT_EQ(run({"backup", "start", "70"}).out, "{\"build\":\"70\",\"backup\":true}\n");
    EXPECT_EQ(run({"backup", "start", "70"}).out, "{\"build\":\"70\",\"backup\":false}\n");
    auto backups = parseStored(run({"backup", "list"}).out);
    ASSERT_TRUE(backups && backups->size() == 1);
    EXPECT_EQ((*backups)[0]["text"], "Before build 70");
    run({"store", "set", "vol", "0.1"});
    EXPECT_EQ(run({"backup", "restore", (*backups)[0]["id"]}).out, "Restored.\n");
    EXPECT_EQ(run({"store", "get", "vol"}).out, "0.5\n");
}

// Saving under a name that is already taken is refused. Loading restores the tempo recorded when
// the snapshot was saved.
TEST_F(StoreCli, SnapshotsSaveListLoad) {
    run({"store", "set", "tmBpm", "90"});
    EXPECT_EQ(run({"snapshot", "save", "One"}).out, "Saved snapshot \u201cOne\u201d.\n");
    EXPECT_EQ(run({"snapshot", "save", "One"}).out, "error: Not saved.\n");
    run({"store", "set", "tmBpm", "140"});
    EXPECT_EQ(run({"snapshot", "load", "One"}).code, 0);
    EXPECT_EQ(run({"store", "get", "tmBpm"}).out, "90\n");
    auto list = parseStored(run({"snapshot", "list"}).out);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0]["name"], "One");
}

// With stderr kept apart, the error reaches standard error alone and standard output stays empty.
TEST_F(StoreCli, MissingLibraryItemIsAnErrorOnStandardError) {
    auto r = run({"lib", "get", "synth", "NoSuchPatch"}, true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: There is no saved item \u201cNoSuchPatch\u201d.\n");
}

// Plain text written over the database makes check exit with 1 and report the problem. The folder
// listing is unchanged, so no damaged copy or new file is created.
TEST_F(StoreCli, CheckReportsDamageWithoutTouchingTheFile) {
    run({"store", "set", "vol", "0.25"});
    auto ok = run({"store", "check"}, true);
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "{\"ok\":true}\n");
    { std::ofstream(dir.path / Store::DB_FILE, std::ios::trunc) << "my shopping list"; }
    const auto before = folder();
    auto bad = run({"store", "check"}, true);
    EXPECT_EQ(bad.code, 1);
    auto answer = parseStored(bad.out);
    ASSERT_TRUE(answer) << bad.out;
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_EQ((*answer)["problems"], Json::array({"file is not a database"}));
    EXPECT_EQ(folder(), before);
}

// A command that opens a damaged database repairs it, keeps the old file under a ".damaged-" name,
// and reports this on standard error only. Standard output still carries the command's own result.
TEST_F(StoreCli, OpeningADamagedDatabaseRecoversAndSaysSoOnStandardError) {
    run({"store", "set", "vol", "0.25"});
    { std::ofstream(dir.path / Store::DB_FILE, std::ios::trunc) << "my shopping list"; }
    auto r = run({"store", "set", "vol", "0.5"}, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "0.5\n");
    EXPECT_TRUE(
        r.err.starts_with("Your saved data was damaged and has been repaired: 0 entries recovered, 0 lost. "
                          "The damaged file was kept as \u201c" +
                          (dir.path / "sonorvale.db.damaged-").string()))
        << r.err;
    EXPECT_NE(r.err.find("restore a backup in Options \u2192 Sessions."), std::string::npos);
    // Told once: the next command finds a sound file.
    auto next = run({"store", "get", "vol"}, true);
    EXPECT_EQ(next.out, "0.5\n");
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(run({"store", "check"}).out, "{\"ok\":true}\n");
}

} // namespace cli_test
} // namespace sv::test
