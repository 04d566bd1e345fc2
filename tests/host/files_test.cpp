// diag_save, last_clean_exit, the clean-exit marker and loc_list on temporary folders.
#include "host/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace sv::host;

namespace files_test {

// Gives each test its own tree under the temp folder: exePath points into root/prog, and dataDir
// is root/data, which is not created. Tests therefore start with no data folder. The destructor
// removes the whole tree.
struct Folders {
    fs::path root;
    HostPaths paths;
    Folders() {
        // The counter keeps two Folders in the same process from sharing a root.
        static int n = 0;
        root = fs::temp_directory_path() / ("sv-host-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // Clears leftovers from an earlier run that had the same process id and number.
        fs::remove_all(root);
        fs::create_directories(root / "prog");
        paths.exePath = root / "prog" / "sonorvale";
        paths.dataDir = root / "data";
    }
    ~Folders() { fs::remove_all(root); }
    // Creates parent folders first, so a test can place a file at any depth.
    void write(const fs::path& p, const std::string& bytes) const {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string read(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// diagFileName drops characters such as '/', ':', spaces, parentheses and non-ASCII letters, and
// keeps dots. A result that is empty or only dots falls back to sonorvale-diagnostics.json. So
// does a device name like CON, nul or com1, in any case and with or without an extension. console
// and com10 are kept. Example: "/../" loses both slashes, leaving "..", which is only dots, so it
// falls back.
TEST(DiagSave, FiltersTheName) {
    struct Case {
        std::string name, file;
    } cases[] = {
        {"../x:y.json", "..xy.json"},
        {"", "sonorvale-diagnostics.json"},
        {"report 1 (é).json", "report1.json"},
        {"...", "sonorvale-diagnostics.json"},
        {"/../", "sonorvale-diagnostics.json"},
        {"CON", "sonorvale-diagnostics.json"},
        {"nul.json", "sonorvale-diagnostics.json"},
        {"com1", "sonorvale-diagnostics.json"},
        {"console.json", "console.json"},
        {"com10", "com10"},
    };
    for (const auto& c : cases) EXPECT_EQ(diagFileName(c.name), c.file) << c.name;
}

TEST(DiagSave, WritesIntoDiagnosticsBesideTheProgramAndReplaces) {
    Folders f;
    // The file goes into a diagnostics folder beside the executable, and the reply carries ok and
    // the full path written.
    auto first = diagSave(Json{{"name", "../x:y.json"}, {"text", "first"}}, f.paths);
    ASSERT_TRUE(first.ok) << first.error;
    const fs::path expected = f.root / "prog" / "diagnostics" / "..xy.json";
    EXPECT_EQ(first.value, (Json{{"ok", true}, {"path", expected.string()}}));
    EXPECT_EQ(f.read(expected), "first");

    // A second save under the same name overwrites the first file's contents.
    auto second = diagSave(Json{{"name", "../x:y.json"}, {"text", "second ♯"}}, f.paths);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(f.read(expected), "second ♯");

    // An empty name is saved under the fallback name.
    auto unnamed = diagSave(Json{{"name", ""}, {"text", "{}"}}, f.paths);
    ASSERT_TRUE(unnamed.ok);
    EXPECT_TRUE(fs::exists(f.root / "prog" / "diagnostics" / "sonorvale-diagnostics.json"));
}

TEST(DiagSave, FailuresOfTheProgramFolder) {
    Folders f;
    HostPaths noExe = f.paths;
    // With exePath cleared, diagSave returns the stored exePathError text as its error.
    noExe.exePath.clear();
    noExe.exePathError = "No such file or directory";
    EXPECT_EQ(diagSave(Json{{"name", "a"}, {"text", "t"}}, noExe).error, "No such file or directory");

    HostPaths noParent = f.paths;
    // A bare file name has no parent folder, which gives the fixed text "no exe folder".
    noParent.exePath = "sonorvale";
    EXPECT_EQ(diagSave(Json{{"name", "a"}, {"text", "t"}}, noParent).error, "no exe folder");

    // The "diagnostics" name is taken by a file: creating the folder fails with the system's text.
    f.write(f.root / "prog" / "diagnostics", "not a folder");
    auto blocked = diagSave(Json{{"name", "a"}, {"text", "t"}}, f.paths);
    EXPECT_FALSE(blocked.ok);
    EXPECT_FALSE(blocked.error.empty());
}

// The cases show that lastCleanExit skips surrounding whitespace, including the leading byte pair
// in one case, and accepts a leading '+' and leading zeros. Letters, an inner space, a minus sign,
// a lone '+', empty text, a leading 0xFF byte and any value above the uint64 maximum all read as
// 0.
TEST(LastCleanExit, ParsesTheMarker) {
    struct Case {
        std::string text;
        uint64_t value;
    } cases[] = {
        {" 123\n", 123},
        {"+5", 5},
        {"12a", 0},
        {"", 0},
        {"+", 0},
        {"-5", 0},
        {"1 2", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"\xC2\xA0" "42\t", 42},
        {"\xFF" "1", 0},
        {"0007", 7},
    };
    Folders f;
    for (const auto& c : cases) {
        // Each case overwrites the same marker file, so earlier cases cannot affect later ones.
        f.write(f.paths.dataDir / CLEAN_EXIT_FILE, c.text);
        EXPECT_EQ(lastCleanExit(f.paths), c.value) << c.text;
    }
}

TEST(LastCleanExit, MissingFileOrFolderAnswersZero) {
    Folders f;
    EXPECT_EQ(lastCleanExit(f.paths), 0u);
    HostPaths none = f.paths;
    // An empty dataDir reads as 0 rather than failing.
    none.dataDir.clear();
    EXPECT_EQ(lastCleanExit(none), 0u);
}

TEST(CleanExitMarker, WritesDigitsOnlyAndReadsBack) {
    Folders f;
    // The number is written as bare decimal digits with no newline, and it reads back unchanged.
    writeCleanExitMarker(f.paths, 1765782000123ull);
    EXPECT_EQ(f.read(f.paths.dataDir / CLEAN_EXIT_FILE), "1765782000123");
    EXPECT_EQ(lastCleanExit(f.paths), 1765782000123ull);
    // A shorter value replaces the longer one entirely, giving "7" with no leftover digits.
    writeCleanExitMarker(f.paths, 7);
    EXPECT_EQ(f.read(f.paths.dataDir / CLEAN_EXIT_FILE), "7");
}

// dataDir names an existing file, so the marker cannot be written. The call must return quietly
// and leave that file's bytes exactly as they were.
TEST(CleanExitMarker, FailureIsSilentAndKeepsNothingHalfWritten) {
    Folders f;
    f.write(f.root / "blocked", "a file where the data folder should be");
    HostPaths p = f.paths;
    p.dataDir = f.root / "blocked";
    writeCleanExitMarker(p, 99); // must not throw
    EXPECT_EQ(f.read(f.root / "blocked"), "a file where the data folder should be");
}

// locList returns files in prog/loc whose extension is "lang" in any case, with their contents
// unchanged. de.lang.bak, readme.txt, a folder named folder.lang and bad.lang, whose bytes are
// rejected, are all left out.
TEST(LocList, KeepsLangFilesOnly) {
    Folders f;
    const fs::path loc = f.root / "prog" / "loc";
    f.write(loc / "de.LANG", "\xEF\xBB\xBF" "de text");
    f.write(loc / "fr.lang", "fr");
    f.write(loc / "de.lang.bak", "backup");
    f.write(loc / "readme.txt", "readme");
    f.write(loc / "bad.lang", "\xFF\xFE");
    fs::create_directories(loc / "folder.lang");

    Json list = locList(f.paths);
    ASSERT_TRUE(list.is_array());
    std::map<std::string, std::string> got;
    // Each entry is an object with "file" and "text". Keying a map by file makes the check
    // independent of listing order.
    for (const auto& e : list) got[e["file"].get<std::string>()] = e["text"].get<std::string>();
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got["de.LANG"], "\xEF\xBB\xBF" "de text") << "a byte-order mark stays";
    EXPECT_EQ(got["fr.lang"], "fr");
}

// A missing loc folder, or a cleared exePath, gives an empty array instead of an error.
TEST(LocList, MissingFolderAnswersEmptyArray) {
    Folders f;
    EXPECT_EQ(locList(f.paths), Json::array());
    HostPaths none = f.paths;
    none.exePath.clear();
    EXPECT_EQ(locList(none), Json::array());
}

} // namespace files_test
