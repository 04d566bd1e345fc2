// sonorvale-cli tracker demo|import-helper|export: the stored tracker song replaced and exported as
// the Tracker tab does it.
#include "cli_run.hpp"
#include "core/compose/tracker/tk_ops.hpp"
#include "core/util/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tracker_cli_test {

using sv::test::CliRun;
using sv::test::runCli;
using sv::test::slurp;
using sv::test::TempDir;

TEST(TrackerCli, DemoThenExportMidiMatchesTheTab) {
    TempDir d;
    // The demo replaces the song stored in this temp data folder, and its reply must match the
    // in-process tkDemo(16): 124 bpm, 16 bars and the same message.
    const CliRun demo = runCli(d, "tracker demo");
    ASSERT_EQ(demo.code, 0) << demo.err;
    const sv::Json j = sv::parseJson(demo.out);
    EXPECT_EQ(j["bpm"], 124);
    EXPECT_EQ(j["bars"], 16);
    EXPECT_EQ(j["message"], sv::tkDemo(16).message);

    const fs::path mid = d.path / "t.mid";
    // An 8-bar export must give exactly the bytes of tkExportMidi for the 16-bar demo cut to 8
    // bars.
    const CliRun ex = runCli(d, "tracker export midi --bars 8 -o " + mid.string());
    ASSERT_EQ(ex.code, 0) << ex.err;
    const std::string bytes = slurp(mid);
    const auto want = sv::tkExportMidi(sv::tkDemo(16).song, 8);
    EXPECT_EQ(bytes, std::string(want.data.begin(), want.data.end()));
    EXPECT_EQ(want.tracks, 7); // the lead on track 7 comes in at bar 9
    // The printed message must match the one built from 7 tracks and 8 bars.
    EXPECT_EQ(sv::parseJson(ex.out)["message"], sv::tkMidiSavedMessage(7, 8));

    // Asking for 7 bars is refused with exit code 2.
    EXPECT_EQ(runCli(d, "tracker export midi --bars 7 -o " + mid.string()).code, 2);
}

TEST(TrackerCli, ImportHelperUsesTheStoredLoop) {
    TempDir d;
    // Runs on a fresh data folder with no setup; the JSON must report ok, a message with the fixed
    // prefix and at least 3 tracks.
    const CliRun r = runCli(d, "tracker import-helper");
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    EXPECT_TRUE(j["ok"].get<bool>());
    EXPECT_NE(j["message"].get<std::string>().find("Imported the Producer Helper loop: "), std::string::npos);
    EXPECT_GE(j["tracks"].get<int>(), 3); // at least the chord voices
}

} // namespace tracker_cli_test
