// sonorvale-cli wt: listing, importing and exporting wavetables on a real data folder.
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

namespace wt_cli_test {

// Exit status and the combined standard output and error of one CLI call, so tests can compare
// whole messages and codes.
struct CliRun {
    int code;
    std::string out; // standard output and standard error
};

class WtCli : public ::testing::Test {
  protected:
    // A folder named after this process id, so separate test processes never share a data folder.
    // Every call in a test passes the same folder as --data-dir, so a table imported by one call
    // is seen by the next. TearDown deletes it.
    fs::path dir = fs::temp_directory_path() / ("sv-wt-cli-" + std::to_string(::getpid()));

    void SetUp() override {
        // The skip is checked before the folder is made, so a missing binary leaves nothing
        // behind.
        if (!fs::exists(fs::path(sv::test::binDir()) / "sonorvale-cli")) GTEST_SKIP() << "sonorvale-cli is not built";
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    CliRun cli(const std::string& args) {
        // The arguments are pasted into a shell line as they are, so callers put single quotes
        // around paths themselves. The trailing 2>&1 sends error messages into the captured text
        // as well.
        const std::string cmd =
            std::string(sv::test::binDir()) + "/sonorvale-cli --data-dir '" + dir.string() + "' " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        std::array<char, 4096> buf{};
        // fread returns 0 at end of output, which ends the loop; each chunk appends only the n
        // bytes that were read.
        while (size_t n = fread(buf.data(), 1, buf.size(), p))
            out.append(buf.data(), n);
        const int status = pclose(p);
        // WEXITSTATUS takes the process's exit code out of the status word that pclose returns.
        return {WEXITSTATUS(status), out};
    }

    fs::path writeWav(const std::string& name, const std::vector<float>& x) {
        const fs::path path = dir / (name + ".wav");
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        // Mono 16-bit PCM at 44100 Hz, so the float samples are quantised when stored.
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        // An empty vector writes a file with no sample frames, which the too-short test relies on.
        sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
        sf_close(f);
        return path;
    }
};

TEST_F(WtCli, ImportListExportAndImportAgainGiveTheSameTable) {
    // Two 2048-sample frames: a sine, then a brighter saw-like cycle.
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); ++i) {
        // The phase restarts every 2048 samples. For example, i = 512 gives p = pi/2, so the first
        // frame reads 0.8 there, and i = 2048 starts the second frame at p = 0.
        const double p = 2 * std::numbers::pi * double(i % 2048) / 2048;
        // The second frame can never exceed 0.5 * (1 + 1/2 + 1/3) ≈ 0.917 in size, so it stays
        // inside the 16-bit range.
        x[i] = static_cast<float>(i < 2048 ? 0.8 * std::sin(p)
                                           : 0.5 * (std::sin(p) + std::sin(2 * p) / 2 + std::sin(3 * p) / 3));
    }
    const fs::path wav = writeWav("shapes", x);
    CliRun r = cli("wt import '" + wav.string() + "' --name 'Cli table'");
    ASSERT_EQ(r.code, 0) << r.out;
    // The 4096 samples are reported as 2 frames of 2048.
    EXPECT_EQ(r.out, "Imported \u201cCli table\u201d: 2 frames of 2048 samples, 64 harmonics each.\n");

    r = cli("wt list");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Basic shapes\n"), std::string::npos);
    // On a fresh data folder the listing already has "Basic shapes". The imported table appears
    // with a ★ in front of its name.
    EXPECT_NE(r.out.find("\u2605 Cli table\n"), std::string::npos);

    const fs::path out = dir / "exported.wav";
    r = cli("wt export 'Cli table' -o '" + out.string() + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_TRUE(f);
    sf_close(f);
    // 2 frames × 2048 samples = 4096 sample frames in the exported WAV.
    EXPECT_EQ(info.frames, 2 * 2048);

    r = cli("wt import '" + out.string() + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    // With no --name, the table is named after the file's stem, "exported".
    EXPECT_EQ(r.out, "Imported \u201cexported\u201d: 2 frames of 2048 samples, 64 harmonics each.\n");
    const CliRun a = cli("lib get wt 'Cli table'"), b = cli("lib get wt exported");
    ASSERT_EQ(a.code, 0);
    // The original and the re-imported export give equal JSON, so exporting and importing again
    // keeps the stored table the same.
    EXPECT_EQ(sv::parseJson(a.out), sv::parseJson(b.out));
    EXPECT_EQ(sv::parseJson(a.out)["frames"].size(), 2u);
}

TEST_F(WtCli, ImportTwiceNumbersTheName) {
    std::vector<float> x(600);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * double(i) / 600));
    const fs::path wav = writeWav("cycle", x);
    EXPECT_EQ(cli("wt import '" + wav.string() + "'").out,
              "Imported \u201ccycle\u201d: 1 frame of 600 samples, 64 harmonics each.\n");
    // Importing a file whose name is already taken adds " 2" to the name and keeps the first
    // table.
    EXPECT_EQ(cli("wt import '" + wav.string() + "'").out,
              "Imported \u201ccycle 2\u201d: 1 frame of 600 samples, 64 harmonics each.\n");
}

TEST_F(WtCli, RefusesTooShortFilesAndUnknownTables) {
    const fs::path empty = writeWav("empty", {});
    CliRun r = cli("wt import '" + empty.string() + "'");
    // Failures end with exit code 1, and the message arrives through the merged error stream.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.out,
        "error: Could not import: File is too short. Use a WAV with one cycle, or 2048-sample frames.\n");
    r = cli("wt export Nothing -o '" + (dir / "x.wav").string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("no wavetable named"), std::string::npos);
    // A failed export does not create the output file.
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

} // namespace wt_cli_test
