// sonorvale-cli host: the native commands reproduced from the command line.
#include "test_paths.hpp"
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host_cli_test {

// Result of one CLI run: the exit status and the stdout and stderr text merged in one string.
struct Run {
    int code;
    std::string out;
};

// Runs sonorvale-cli with a shell-free argument list; stderr is folded into out.
Run cli(const std::string& args, const std::string& stdinText = "") {
    // Stdin comes from a temp file named by the process id. It is written before the command and
    // removed after, so an empty stdinText still gives the child an existing, empty input.
    fs::path input = fs::temp_directory_path() / ("sv-cli-in-" + std::to_string(::getpid()));
    std::ofstream(input, std::ios::binary) << stdinText;
    // The args are joined into the command string that popen hands to the shell, so callers wrap
    // JSON arguments in single quotes themselves.
    std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli " + args + " < " + input.string() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    // WEXITSTATUS takes the exit code out of pclose's wait status; the tests below expect 0 for
    // success and 1 for the CLI's error exit.
    int status = pclose(p);
    fs::remove(input);
    return {WEXITSTATUS(status), out};
}

// Scratch folder for the process: created on construction and removed with its contents on
// destruction, so each test starts empty.
struct Dir {
    fs::path path = fs::temp_directory_path() / ("sv-cli-" + std::to_string(::getpid()));
    Dir() { fs::create_directories(path); }
    ~Dir() { fs::remove_all(path); }
};

TEST(CliHost, SaveFileThroughTheStandInDialog) {
    Dir d;
    // --to names the save target, and the stdin text "hello" becomes the saved file's bytes.
    auto r = cli("host save_file --name %E2%99%AF.txt --to " + (d.path / "out.txt").string(), "hello");
    EXPECT_EQ(r.code, 0) << r.out;
    // The --name value is expected back as the suggestedName shown here, with a TXT filter that
    // follows from the .txt extension.
    EXPECT_NE(r.out.find(R"("suggestedName":"♯.txt","filter":{"label":"TXT","pattern":"txt"})"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"({"ok":true,"how":"native","path":")"), std::string::npos) << r.out;
    std::ifstream in(d.path / "out.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "hello");

    // --cancel still exits 0; the cancellation is reported only in the JSON, as ok false with code
    // cancelled.
    auto cancelled = cli("host save_file --name a.wav --cancel", "x");
    EXPECT_EQ(cancelled.code, 0);
    EXPECT_NE(cancelled.out.find(R"({"ok":false,"code":"cancelled"})"), std::string::npos) << cancelled.out;

    // A JSON argument in place of raw stdin bytes is refused with exit code 1.
    auto json = cli("host save_file '{\"a\":1}'");
    EXPECT_EQ(json.code, 1);
    EXPECT_NE(json.out.find("error: expected raw bytes"), std::string::npos) << json.out;
}

TEST(CliHost, FoldersAreOverridable) {
    Dir d;
    fs::create_directories(d.path / "data");
    // The file holds a leading space and a newline, but the command prints only 123 and one
    // newline.
    std::ofstream(d.path / "data" / "last-clean-exit.txt") << " 123\n";
    auto r = cli("--data-dir " + (d.path / "data").string() + " host last_clean_exit");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "123\n");

    // The requested name holds a parent step, a slash and a colon, yet the file lands as ..xy.json
    // inside exe-dir/diagnostics, with the slash and colon dropped.
    auto diag =
        cli("--exe-dir " + d.path.string() + " host diag_save '{\"name\":\"../x:y.json\",\"text\":\"t\"}'");
    EXPECT_EQ(diag.code, 0) << diag.out;
    EXPECT_TRUE(fs::exists(d.path / "diagnostics" / "..xy.json"));

    // An exe-dir with no other content yields an empty JSON list.
    auto loc = cli("--exe-dir " + d.path.string() + " host loc_list");
    EXPECT_EQ(loc.out, "[]\n");
}

} // namespace host_cli_test
