// sonorvale-cli graph: graph files play the program's own processors by name, and name the
// node when a processor is unknown.
#include "test_paths.hpp"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace graph_cli_test {

// Keeps only the exit code and standard error, because standard output goes to /dev/null.
struct CliRun {
    int code;
    std::string err;
};

// Standard error goes to a temporary file named by process id, which is read and then removed. No
// data folder is passed.
CliRun cli(const std::string& args) {
    const fs::path err = fs::temp_directory_path() / ("sv-graph-err-" + std::to_string(::getpid()));
    const std::string cmd =
        std::string(sv::test::binDir()) + "/sonorvale-cli " + args + " >/dev/null 2>" + err.string();
    const int status = std::system(cmd.c_str());
    std::ifstream in(err);
    std::string e((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(err);
    return {WEXITSTATUS(status), e};
}

struct TempDir {
    // Named by process id alone and removed with its contents on destruction.
    fs::path path = fs::temp_directory_path() / ("sv-graph-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Left channel of a float WAV.
std::vector<float> readLeft(const fs::path& p, int& channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    channels = info.channels;
    std::vector<float> left(static_cast<size_t>(info.frames));
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = all[i * static_cast<size_t>(info.channels)];
    return left;
}

TEST(GraphCli, PlaysTheProgramsOwnProcessors) {
    TempDir dir;
    // A 220 Hz oscillator feeds a ladder filter at 2000 Hz cutoff, then cb-clean, then
    // destination. The graph runs for 0.5 s at 48 kHz in stereo.
    std::ofstream(dir.path / "va.json") << R"({ "sampleRate": 48000, "channels": 2, "duration": 0.5,
      "nodes": [
        { "id": "osc", "type": "Processor", "name": "cb-va",
          "options": { "numberOfInputs": 0, "outputChannelCount": [2], "parameterData": { "frequency": 220 } } },
        { "id": "filter", "type": "Processor", "name": "cb-ladder",
          "options": { "outputChannelCount": [2], "parameterData": { "cutoff": 2000 } } },
        { "id": "clean", "type": "Processor", "name": "cb-clean", "options": { "outputChannelCount": [2] } } ],
      "connections": [ { "from": "osc", "to": "filter" }, { "from": "filter", "to": "clean" },
                       { "from": "clean", "to": "destination" } ] })";
    const fs::path out = dir.path / "va.wav";
    const CliRun r = cli("graph " + (dir.path / "va.json").string() + " -o " + out.string());
    ASSERT_EQ(r.code, 0) << r.err;
    int channels = 0;
    const auto x = readLeft(out, channels);
    // 0.5 s × 48000 gives 24000 frames.
    ASSERT_EQ(x.size(), 24000u);
    EXPECT_EQ(channels, 2);
    // A filtered saw at 220 Hz: clearly audible and crossing zero about 220 times a second.
    double sum = 0;
    int crossings = 0;
    // The first 4800 frames (0.1 s) are skipped so the start-up does not count. Every later sample
    // must be finite.
    for (size_t i = 4800; i < x.size(); ++i) {
        ASSERT_TRUE(std::isfinite(x[i]));
        sum += double(x[i]) * x[i];
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    }
    const double seconds = (x.size() - 4800) / 48000.0;
    EXPECT_GT(std::sqrt(sum / (x.size() - 4800)), 0.05);
    // A periodic wave crosses zero twice per cycle. Over the remaining 0.4 s, 220 Hz gives about
    // 176 crossings, which is 440 per second, with 10 % slack.
    EXPECT_NEAR(crossings / seconds, 2 * 220, 2 * 220 * 0.1);
}

TEST(GraphCli, AnUnknownProcessorIsNamed) {
    TempDir dir;
    std::ofstream(dir.path / "bad.json")
        << R"({ "nodes": [ { "id": "p", "type": "Processor", "name": "cb-nothing" } ] })";
    const CliRun r =
        cli("graph " + (dir.path / "bad.json").string() + " -o " + (dir.path / "bad.wav").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("error: node \"p\": unknown processor \"cb-nothing\""), std::string::npos) << r.err;
    // A failed graph must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir.path / "bad.wav"));
}

} // namespace graph_cli_test
