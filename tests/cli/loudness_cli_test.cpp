// sonorvale-cli loudness: the meter's figures for a file, and clear errors for bad files.
#include "core/util/json.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace loudness_cli_test {

// Exit status with stdout and stderr kept apart, so tests can check that error text goes only to
// stderr.
struct CliRun {
    int code;
    std::string out, err;
};

CliRun cli(const std::string& args) {
    // stderr is redirected to a temp file named by the process id and read back after pclose,
    // while stdout arrives through the pipe.
    const fs::path err = fs::temp_directory_path() / ("sv-loud-err-" + std::to_string(::getpid()));
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli " + args + " 2>" + err.string();
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    const int status = pclose(p);
    std::ifstream in(err);
    std::string e((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(err);
    return {WEXITSTATUS(status), out, e};
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("sv-loud-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Writes interleaved stereo floats as a 16-bit PCM WAV.
void writeWav(const fs::path& p, const std::vector<float>& interleaved, int rate) {
    // SF_INFO is zero-initialised, and only the rate, channel count and format are set before
    // opening for writing.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    // An ASSERT inside a void helper returns only from the helper; the calling test carries on and
    // then fails on the unreadable file.
    ASSERT_NE(f, nullptr);
    // The frame count is half the sample count, because the buffer interleaves two channels.
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / 2));
    sf_close(f);
}

TEST(LoudnessCli, ReportsTheFiguresOfAReferenceTone) {
    TempDir dir;
    const int rate = 48000;
    // Ten seconds of stereo at 48 kHz: 2 × 10 × 48000 = 960000 samples.
    std::vector<float> x(2 * 10 * rate);
    // Peak amplitude for −23 dBFS: 10^(−23/20) ≈ 0.0708. The same 997 Hz sine goes into both
    // channels, and every reported figure is expected within 0.1 of −23.
    const double amp = std::pow(10.0, -23 / 20.0);
    for (size_t i = 0; i < x.size() / 2; ++i)
        x[2 * i] = x[2 * i + 1] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * 997 * i / rate));
    writeWav(dir.path / "tone.wav", x, rate);
    const CliRun r = cli("loudness " + (dir.path / "tone.wav").string());
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["sampleRate"], 48000);
    EXPECT_EQ(j["channels"], 2);
    // Each of the four figures must be present as a number, not null.
    for (const char* k : {"momentaryMax", "shortTermMax", "integrated", "truePeak"}) {
        ASSERT_TRUE(j[k].is_number()) << k;
        EXPECT_NEAR(j[k].get<double>(), -23.0, 0.1) << k;
    }
}

TEST(LoudnessCli, SilenceHasNoLoudnessAndAFloorPeak) {
    TempDir dir;
    // One second of zero samples in stereo.
    writeWav(dir.path / "silence.wav", std::vector<float>(2 * 48000), 48000);
    const CliRun r = cli("loudness " + (dir.path / "silence.wav").string());
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    // Silence yields null for the loudness figures rather than a number, while truePeak is
    // reported as the fixed value −180.
    EXPECT_TRUE(j["integrated"].is_null());
    EXPECT_TRUE(j["momentaryMax"].is_null());
    EXPECT_EQ(j["truePeak"], -180);
}

TEST(LoudnessCli, BadFilesGiveAClearError) {
    TempDir dir;
    std::ofstream(dir.path / "not-audio.wav") << "this is not a sound file";
    // Both a text file with a .wav name and a path that does not exist must give exit 1, empty
    // stdout and the same stderr message.
    for (const fs::path& p : {dir.path / "not-audio.wav", dir.path / "missing.wav"}) {
        SCOPED_TRACE(p);
        const CliRun r = cli("loudness " + p.string());
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("error: cannot read"), std::string::npos) << r.err;
    }
}

} // namespace loudness_cli_test
