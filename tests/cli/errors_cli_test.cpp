// Every failing sonorvale-cli command says why as "error: TEXT" on standard error, prints nothing else, and
// exits non-zero.
#include "test_paths.hpp"
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace errors_cli_test {

// Holds exit code, standard output and standard error of one run.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// The path depends only on the process id, so each test builds a single Folder. The folder and its
// contents are removed on destruction.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("sv-cli-errors-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

// Reads standard output through the pipe and standard error from a file afterwards. Standard input
// is /dev/null, so a command waiting for input ends at once. Paths are passed unquoted, so they
// must not contain spaces.
CliRun cli(const Folder& f, const std::string& args) {
    const fs::path err = f.path / "stderr.txt";
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli --data-dir " +
                            (f.path / "data").string() + " " + args + " < /dev/null 2> " + err.string();
    CliRun r;
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        r.out.append(buf.data(), n);
    const int status = pclose(p);
    // A command ended by a signal gets code -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

TEST(CliErrors, EveryGroupReportsFailuresTheSameWay) {
    Folder f;
    const std::string missing = (f.path / "missing").string();
    const std::string out = (f.path / "out.wav").string();
    // Each entry fails at a different place, from an empty command line and an unknown group to
    // bad JSON, missing files and unknown names.
    const std::vector<std::string> failing = {
        "",            // no command at all
        "nosuchgroup", // the parser's own failure
        "store get",   // a missing argument
        "store set vol '{oops'",
        "lib get synth NoSuchPatch",
        "lib list nosuchkind",
        "snapshot load Nothing",
        "backup restore nothing",
        "backup import " + missing,
        "host nosuchcommand",
        "host save_file --body " + missing + " --to " + out,
        "theory scale H# dorian",
        "theory roman I IV V --key Q",
        "graph " + missing + " -o " + out,
        "loudness " + missing,
        "render-note --builtin nope -o " + out,
    };
    for (const auto& args : failing) {
        SCOPED_TRACE(args);
        const CliRun r = cli(f, args);
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.out, "");
        // Standard output must stay empty, and the reason goes only to standard error, prefixed
        // with "error: ".
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    }
}

TEST(CliErrors, SuccessPrintsNoError) {
    Folder f;
    // A successful set prints the stored value on standard output and leaves standard error empty.
    const CliRun r = cli(f, "store set vol 0.5");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "0.5\n");
    EXPECT_EQ(r.err, "");
}

} // namespace errors_cli_test
