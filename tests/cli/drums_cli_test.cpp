// sonorvale-cli drums: the kit list, whole-kit renders with slice starts, single hits, and
// clear errors for unknown kits, voices and velocities.
#include "cli_run.hpp"
#include "core/util/json.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace drums_cli_test {

using sv::test::CliRun;
using sv::test::runCli;
using sv::test::TempDir;

// Prefixes the command group, "drums" by default. The pattern test passes "store" to write
// settings into the same data folder before it renders.
CliRun cli(const TempDir& d, const std::string& args, const std::string& group = "drums") {
    return runCli(d, group + " " + args);
}

// Returns a zeroed SF_INFO when the file cannot be opened. Frames, rate and channels then compare
// as 0, so the expectations fail instead of crashing.
SF_INFO info(const fs::path& p) {
    SF_INFO i{};
    if (SNDFILE* f = sf_open(p.c_str(), SFM_READ, &i)) sf_close(f);
    return i;
}

TEST(DrumsCli, ListsTheBuiltInKits) {
    TempDir d;
    const CliRun r = cli(d, "kits");
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    ASSERT_TRUE(j.is_array());
    // Nineteen kits are listed, Classic first and 8-bit last at index 18.
    ASSERT_EQ(j.size(), 19u);
    EXPECT_EQ(j[0]["name"], "Classic");
    EXPECT_EQ(j[0]["kind"], "built-in");
    EXPECT_EQ(j[18]["name"], "8-bit");
    EXPECT_FALSE(j[1]["about"].get<std::string>().empty());
}

TEST(DrumsCli, RendersAWholeKitWithSliceStarts) {
    TempDir d;
    const fs::path wav = d.path / "kit.wav";
    const CliRun r = cli(d, "render 808-style -o " + wav.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    ASSERT_EQ(j["slices"].size(), 14u);
    EXPECT_EQ(j["slices"][0]["start"], 0);
    EXPECT_EQ(j["slices"][0]["voice"], "kick");
    EXPECT_EQ(j["slices"][13]["voice"], "shaker");
    // Starts must rise strictly, so each of the 14 voices has its own stretch of the file.
    for (size_t i = 1; i < 14; ++i)
        EXPECT_GT(j["slices"][i]["start"], j["slices"][i - 1]["start"]);
    const SF_INFO w = info(wav);
    EXPECT_EQ(w.samplerate, 44100);
    EXPECT_EQ(w.channels, 2);
    // The frame count printed as JSON must equal the WAV's own length.
    EXPECT_EQ(w.frames, j["frames"].get<int64_t>());
}

TEST(DrumsCli, RendersOneHitAndRefusesBadInput) {
    TempDir d;
    const fs::path wav = d.path / "hit.wav";
    // Exit codes differ by cause: 1 for an unknown kit, 2 for an unknown voice or a velocity out
    // of range.
    CliRun r = cli(d, "hit Trap kick --vel 0.8 -o " + wav.string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(info(wav).frames, sv::parseJson(r.out)["frames"].get<int64_t>());
    r = cli(d, "hit \"No such kit\" kick -o " + wav.string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("error: unknown kit"), std::string::npos);
    r = cli(d, "hit Trap boom -o " + wav.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("error: unknown voice \u201cboom\u201d"), std::string::npos);
    r = cli(d, "hit Trap kick --vel 9 -o " + wav.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--vel"), std::string::npos);
}

TEST(DrumsCli, RendersTheStoredPatternWithItsHitsOnTheGrid) {
    TempDir d;
    // Pattern B: a kick on every beat, a snare on the second pass only; 120 BPM, straight.
    ASSERT_EQ(cli(d, "set dsBpm 120", "store").code, 0);
    // The stored value is JSON, so the kit name goes as a quoted JSON string inside single shell
    // quotes.
    ASSERT_EQ(cli(d, "set dsWorkName '\"909-style\"'", "store").code, 0);
    // Pattern B is index 1 in pats, with 16 steps. Its kick row marks steps 0, 4, 8 and 12, and
    // its snare sits on step 4 with the "c" value "2:2".
    const std::string seq =
        R"({"pat":0,"swing":0,"pats":[{"len":16,"rows":{}},{"len":16,"rows":{"kick":[{"v":1},null,null,null,)"
        R"({"v":1},null,null,null,{"v":1},null,null,null,{"v":1}],"snare":[null,null,null,null,{"c":"2:2"}]}}]})";
    ASSERT_EQ(cli(d, "set dsSeq '" + seq + "'", "store").code, 0);
    const fs::path wav = d.path / "pattern.wav";
    CliRun r = cli(d, "pattern render B --cycles 2 --seed 3 -o " + wav.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    EXPECT_EQ(j["pattern"], "B");
    EXPECT_EQ(j["kit"], "909-style");
    EXPECT_EQ(j["bpm"], 120);
    // Two cycles of four kicks make 8 kicks.
    ASSERT_EQ(j["hits"].size(), 9u); // 8 kicks, 1 snare
    std::vector<int64_t> kicks;
    for (const auto& h : j["hits"])
        if (h["voice"] == "kick") kicks.push_back(h["frame"].get<int64_t>());
    ASSERT_EQ(kicks.size(), 8u);
    // The first step sounds 80 ms after start; a beat is 22050 frames.
    for (size_t i = 0; i < kicks.size(); ++i)
        EXPECT_EQ(kicks[i], 3528 + static_cast<int64_t>(i) * 22050);
    // The snare sounds on step 4 of the second pass (step 20 from the start).
    EXPECT_EQ(j["hits"][6]["voice"], "snare");
    // Step 20 is beat 5. Hits are listed in time order, with the snare at index 6, right after the
    // kick that shares its frame.
    EXPECT_EQ(j["hits"][6]["frame"], 3528 + 5 * 22050);
    const SF_INFO w = info(wav);
    EXPECT_EQ(w.samplerate, 44100);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.frames, j["frames"].get<int64_t>());

    // Only patterns A to D exist. E exits with code 2 and the message lists the valid names.
    r = cli(d, "pattern render E -o " + wav.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("A, B, C or D"), std::string::npos);
    // Zero cycles is refused with code 2 even when no pattern name is given.
    r = cli(d, "pattern render --cycles 0 -o " + wav.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--cycles"), std::string::npos);
}

} // namespace drums_cli_test
