// sonorvale-cli drums: the kit list, whole-kit renders with slice starts, single hits, and
// clear errors for unknown kits, voices and velocities.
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

namespace {

struct CliRun {
    int code;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("sv-drums-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

CliRun cli(const TempDir& d, const std::string& args) {
    const fs::path out = d.path / "stdout", err = d.path / "stderr";
    const std::string cmd = std::string(SV_BIN_DIR) + "/sonorvale-cli --data-dir " +
                            (d.path / "data").string() + " drums " + args + " >" + out.string() + " 2>" +
                            err.string();
    const int status = std::system(cmd.c_str());
    return {WEXITSTATUS(status), slurp(out), slurp(err)};
}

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
    for (size_t i = 1; i < 14; ++i)
        EXPECT_GT(j["slices"][i]["start"], j["slices"][i - 1]["start"]);
    const SF_INFO w = info(wav);
    EXPECT_EQ(w.samplerate, 44100);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.frames, j["frames"].get<int64_t>());
}

TEST(DrumsCli, RendersOneHitAndRefusesBadInput) {
    TempDir d;
    const fs::path wav = d.path / "hit.wav";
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

} // namespace
