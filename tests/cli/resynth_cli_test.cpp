// sonorvale-cli resynth: a WAV note's pitch and frames as JSON, refusals with exit code 1.
#include "core/util/json.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace resynth_cli_test {

// Exit status and stdout; stderr is dropped, so refusals are read from the JSON on stdout.
struct CliRun {
    int code;
    std::string out;
};

CliRun cli(const std::string& args) {
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    const int status = pclose(p);
    return {WEXITSTATUS(status), out};
}

fs::path writeWav(const std::string& name, const std::vector<float>& x, int rate) {
    // The path carries the process id, and callers remove the file once the CLI has read it.
    const fs::path path = fs::temp_directory_path() / (name + std::to_string(::getpid()) + ".wav");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    // Mono 32-bit float WAV, so the samples are stored without 16-bit rounding.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    return path;
}

TEST(ResynthCli, PrintsPitchAndFramesOfASawtooth) {
    const int rate = 44100;
    std::vector<float> x(rate);
    // Sawtooth built from harmonics 1 to 200 of 110 Hz, each at amplitude 1/k and scaled by 0.3.
    // The top harmonic is 22000 Hz, just under the 22050 Hz Nyquist limit.
    for (size_t i = 0; i < x.size(); ++i) {
        double s = 0;
        for (int k = 1; k <= 200; ++k)
            s += std::sin(2 * std::numbers::pi * k * 110 * double(i) / rate) / k;
        x[i] = static_cast<float>(0.3 * s);
    }
    const fs::path wav = writeWav("sv-resynth-saw-", x, rate);
    const CliRun r = cli("resynth " + wav.string() + " --frames 4");
    fs::remove(wav);
    ASSERT_EQ(r.code, 0) << r.out;
    const sv::Json j = sv::parseJson(r.out);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["ok"], true);
    EXPECT_NEAR(j["f0"].get<double>(), 110, 0.2);
    // 110 Hz is A2, MIDI note 45.
    EXPECT_EQ(j["midi"], 45);
    ASSERT_EQ(j["frames"].size(), 4u);
    // Entry 9 of the first frame is expected near 0.1; the sawtooth's tenth partial has 1/10 of
    // the first partial's amplitude.
    EXPECT_NEAR(j["frames"][0][9].get<double>(), 0.1, 0.01);
}

TEST(ResynthCli, RefusalsAndBadInputExitWithOne) {
    // 441 samples at 44100 Hz last 10 ms, under the 50 ms minimum named in the refusal.
    const fs::path wav = writeWav("sv-resynth-short-", std::vector<float>(441, 0.3f), 44100);
    const CliRun shortOne = cli("resynth " + wav.string());
    fs::remove(wav);
    EXPECT_EQ(shortOne.code, 1);
    EXPECT_EQ(
        sv::parseJson(shortOne.out),
        (sv::Json{{"ok", false}, {"why", "The sample is too short to analyse (needs at least 50 ms)."}}));
    // A missing file exits 1; the relative x.wav with --frames 3 need only give some nonzero code.
    EXPECT_EQ(cli("resynth /nonexistent/file.wav").code, 1);
    EXPECT_NE(cli("resynth x.wav --frames 3").code, 0);
}

} // namespace resynth_cli_test
