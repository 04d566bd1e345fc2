// sonorvale-cli: the program's operations without its window, for scripts, students and tests.
#include "cli/command_registry.hpp"
#include "core/store/store.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <streambuf>

namespace sv::cli {
namespace {

// Counts what reaches standard error, so a failing command that printed no reason still says so.
class CountingBuf final : public std::streambuf {
  public:
    // Sits in front of the real standard-error buffer and forwards every byte to it.
    explicit CountingBuf(std::streambuf* to) : to_(to) {}
    // Characters passed through, counted before forwarding. main reads only whether it is still
    // zero.
    size_t count = 0;

  protected:
    int overflow(int c) override {
        // An end-of-file call writes nothing and is not counted.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        ++count;
        return to_->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Counts the requested size, even if the target accepts fewer bytes.
        count += size_t(n);
        return to_->sputn(s, n);
    }
    // Flushing std::cerr flushes the real buffer too.
    int sync() override { return to_->pubsync(); }

  private:
    std::streambuf* to_;
};

} // namespace

// A function-local static is built on its first call, so it already exists when the first command
// group is added to it.
std::vector<CommandGroup>& commandGroups() {
    static std::vector<CommandGroup> groups;
    return groups;
}

// Starts from the detected paths. A non-empty --data-dir or --exe-dir replaces the matching part.
host::HostPaths CommonOptions::paths() const {
    host::HostPaths p = host::detectPaths();
    if (!dataDir.empty()) p.dataDir = dataDir;
    if (!exeDir.empty()) {
        // A stand-in executable inside the given folder; only its folder is ever used.
        p.exePath = std::filesystem::path(exeDir) / "sonorvale";
        // Any error from detecting the executable is dropped once --exe-dir has given a folder.
        p.exePathError.clear();
    }
    return p;
}

// Prints the reason and returns null when there is no data folder or the store will not open.
std::unique_ptr<Store> openDataStore(const CommonOptions& common) {
    const auto dir = common.paths().dataDir;
    if (dir.empty()) {
        std::cerr << "error: no data folder; pass --data-dir\n";
        return nullptr;
    }
    auto s = Store::open(dir);
    if (!s) {
        std::cerr << "error: " << s.error() << "\n";
        return nullptr;
    }
    return std::move(s.value());
}

int failWith(const std::string& message) {
    std::cerr << "error: " << message << "\n";
    return 1;
}

// Truncates any existing file. Checking the stream after close() catches failures to open, write
// or close. An unopened stream skips the write and fails at close.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    f.close();
    if (f) return true;
    std::cerr << "error: could not write " << path << "\n";
    return false;
}

bool validQuality(int quality) {
    // 0 passes as well as the three values the message names.
    if (quality == 0 || quality == 1 || quality == 2 || quality == 4) return true;
    std::cerr << "error: --quality must be 1, 2 or 4\n";
    return false;
}

} // namespace sv::cli

int main(int argc, char** argv) {
    using namespace sv::cli;
    // Every write to std::cerr from here on passes through the counter. The original buffer is
    // kept so it can be restored.
    CountingBuf errors(std::cerr.rdbuf());
    std::streambuf* const stderrBuf = std::cerr.rdbuf(&errors);
    CLI::App app{"Sonorvale on the command line"};
    // Every failure reads "error: TEXT" on standard error, the parser's own included.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "error: " + std::string(e.what()) + "\nRun with --help for more information.\n";
    });
    app.set_version_flag("--version", "sonorvale-cli 2.0.0");
    app.require_subcommand(1);
    CommonOptions common;
    app.add_option("--data-dir", common.dataDir, "per-user data folder to use");
    app.add_option("--exe-dir", common.exeDir, "program folder to use (for loc/ and diagnostics/)");

    // The groups are copied and sorted so subcommands are added in name order, whatever order the
    // files registered in.
    auto groups = commandGroups();
    std::sort(groups.begin(), groups.end(), [](auto& a, auto& b) { return a.name < b.name; });
    int exitCode = 0;
    for (auto& g : groups)
        g.add(app, common, exitCode);
    try {
        // Parsing also runs the chosen subcommand's callback, which sets exitCode.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the parse error or the help or version text, and returns the matching code:
        // 0 for --help and --version.
        exitCode = app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        exitCode = 1;
    } catch (...) {
        std::cerr << "error: the command failed\n";
        exitCode = 1;
    }
    // A failure that wrote nothing to standard error still gets one line.
    if (exitCode != 0 && errors.count == 0) std::cerr << "error: the command failed\n";
    std::cerr.flush();
    // The original buffer must be back before errors is destroyed at the end of main, or std::cerr
    // would point at a dead buffer.
    std::cerr.rdbuf(stderrBuf);
    return exitCode;
}
