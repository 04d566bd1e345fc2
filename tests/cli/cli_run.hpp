// Runs the built sonorvale-cli for the command-line tests, each test in a scratch folder of its
// own, and keeps what the command wrote.
#pragma once

#include "test_paths.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace sv::test {

struct CliRun {
    int code = -1;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder, removed afterwards; the command's data folder is `data` inside it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static std::atomic<int> count{0};
        path = std::filesystem::temp_directory_path() /
               ("sv-cli-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// One shell word holding `s` exactly.
inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `sonorvale-cli --data-dir D/data ARGS`; ARGS are shell words.
inline CliRun runCli(const TempDir& d, const std::string& args) {
    const auto out = d.path / "stdout", err = d.path / "stderr";
    const std::string cmd = std::string(binDir()) + "/sonorvale-cli --data-dir " +
                            shellQuote((d.path / "data").string()) + " " + args + " >" +
                            shellQuote(out.string()) + " 2>" + shellQuote(err.string()) + " </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

} // namespace sv::test
