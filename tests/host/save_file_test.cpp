// save_file: suggested names, the dialog's filter, cancelling, and writes that never lose the old file.
#include "host/commands.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace sv::host;

namespace save_file_test {

// Reads the whole file as binary; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Unique per process and counter, and wiped on destruction. Tests count its entries to prove no
// temporary file was left behind.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("sv-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    static inline int counter = 0;
};

// saveDialogRequest decodes %XX escapes that have two hex digits. The filter label is the last
// extension in upper case, and the pattern keeps the extension as written; a name with no
// extension gets no filter. A missing header, an invalid decoded name, or raw bytes outside
// 32..126 other than a tab give sonorvale-file. An empty header stays empty.
TEST(SaveFile, SuggestedNameAndFilter) {
    struct Case {
        std::optional<std::string> header;
        std::string name;
        std::optional<std::string> label, pattern;
    } cases[] = {
        {"a.b.wav", "a.b.wav", "WAV", "wav"},
        {"song.mid", "song.mid", "MID", "mid"},
        {"README", "README", std::nullopt, std::nullopt},
        {"%E2%99%AF.txt", "\xE2\x99\xAF.txt", "TXT", "txt"},
        {std::nullopt, "sonorvale-file", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
        {"%41%zz%4", "A%zz%4", std::nullopt, std::nullopt},  // "%" without two hex digits is kept
        {"%FF.txt", "sonorvale-file", std::nullopt, std::nullopt}, // decodes to invalid UTF-8
        {"caf\xC3\xA9.txt", "sonorvale-file", std::nullopt, std::nullopt}, // raw bytes outside 32..126
        {"a\tb.Wav", "a\tb.Wav", "WAV", "Wav"},                   // a tab is allowed
    };
    for (const auto& c : cases) {
        auto r = saveDialogRequest(c.header);
        SCOPED_TRACE(c.header.value_or("<missing>"));
        EXPECT_EQ(r.suggestedName, c.name);
        EXPECT_EQ(r.filterLabel, c.label);
        EXPECT_EQ(r.filterPattern, c.pattern);
    }
}

TEST(SaveFile, JsonArgumentFailsWithoutShowingTheDialog) {
    bool shown = false;
    SaveDialog dialog = [&](const SaveDialogRequest&) -> std::optional<fs::path> {
        shown = true;
        return std::nullopt;
    };
    // The first SaveRequest field holds the raw bytes. Without them the call fails before the
    // dialog is shown.
    auto a = saveFile(SaveRequest{std::nullopt, "x.json"}, dialog);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "expected raw bytes");
    EXPECT_FALSE(shown);

    HostServices services;
    // Passing JSON through the command table gives the same error.
    auto viaTable = callCommand("save_file", Json{{"a", 1}}, services);
    EXPECT_EQ(viaTable.error, "expected raw bytes");
}

TEST(SaveFile, CancelAnswersCancelled) {
    // Cancelling is not a failure: ok is true, and the reply reports ok false with code
    // "cancelled".
    auto a = saveFile(SaveRequest{"bytes", "x.txt"}, [](const SaveDialogRequest&) { return std::nullopt; });
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, (Json{{"ok", false}, {"code", "cancelled"}}));
}

TEST(SaveFile, WritesAllBytesAndReplacesExistingFile) {
    TempDir dir;
    const fs::path target = dir.path / "song.mid";
    { std::ofstream(target) << "an older and much longer content"; }
    // The payload contains zero bytes, so the check covers all 8 bytes rather than stopping at the
    // first zero.
    std::string bytes("MThd\0\0\0\x06", 8);
    auto a = saveFile(SaveRequest{bytes, "song.mid"}, [&](const SaveDialogRequest&) { return target; });
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, (Json{{"ok", true}, {"how", "native"}, {"path", target.string()}}));
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(SaveFile, FailedWriteKeepsTheExistingFile) {
    TempDir dir;
    const fs::path target = dir.path / "keep.wav";
    { std::ofstream(target) << "old"; }
    // A file-size limit makes the write fail part-way, like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The 16-byte cap is far below the 4096 bytes written, so the write stops part-way.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto a = saveFile(SaveRequest{std::string(4096, 'x'), "keep.wav"}, [&](const SaveDialogRequest&) { return target; });
    // The limit is restored straight after the call, before any check, so later file writes in the
    // process are not capped.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(a.error.empty());
    // The 3-byte old file must survive untouched, and the folder must hold nothing else.
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(SaveFile, UnwritablePathFailsWithTheSystemText) {
    TempDir dir;
    // The dialog returns a path whose parent folder does not exist, and the error is the system's
    // own message.
    auto a = saveFile(SaveRequest{"x", "x.txt"},
                      [&](const SaveDialogRequest&) { return dir.path / "missing" / "x.txt"; });
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "No such file or directory");
}

} // namespace save_file_test
