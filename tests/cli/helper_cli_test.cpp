// sonorvale-cli helper: ranked suggestions with reasons, seeded melodies in their range, the
// rhythm recommender on a JSON grid, and clear errors.
#include "cli_run.hpp"
#include "core/util/json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace helper_cli_test {

using sv::test::CliRun;
using sv::test::runCli;
using sv::test::TempDir;

// Prefixes the "helper" group to every command.
CliRun cli(const TempDir& d, const std::string& args) {
    return runCli(d, "helper " + args);
}

TEST(HelperCli, SuggestRanksWithReasons) {
    TempDir d;
    const CliRun r = cli(d, "suggest --key C Dm");
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    EXPECT_EQ(j["after"], "Dm");
    ASSERT_EQ(j["suggestions"].size(), 7u);
    const sv::Json& top = j["suggestions"][0];
    // In C after Dm, seven ranked suggestions come back, led by G as V with score 1.38 and the
    // ii–V reason.
    EXPECT_EQ(top["name"], "G");
    EXPECT_EQ(top["numeral"], "V");
    EXPECT_NEAR(top["score"].get<double>(), 1.38, 1e-9);
    EXPECT_EQ(top["reason"], "Pre-dominant to dominant (ii\u2013V)");
    // The chord just played is never suggested again.
    for (const auto& s : j["suggestions"])
        EXPECT_NE(s["name"], "Dm");

    // With no chords given, the suggestions are for an opening chord, and in A minor the tonic Am
    // comes first.
    const CliRun open = cli(d, "suggest --key A --mode minor");
    ASSERT_EQ(open.code, 0) << open.err;
    const sv::Json o = sv::parseJson(open.out);
    EXPECT_EQ(o["after"], "opening chord");
    EXPECT_EQ(o["suggestions"][0]["name"], "Am");
    EXPECT_EQ(o["suggestions"][0]["reason"], "Start on the tonic to establish the key");

    // A dominant seventh in the palette keeps its secondary-dominant reading.
    const CliRun sec = cli(d, "suggest --key C C A7");
    const sv::Json s = sv::parseJson(sec.out);
    EXPECT_EQ(s["suggestions"][0]["name"], "Dm");
    EXPECT_EQ(s["suggestions"][0]["reason"], "Secondary dominant resolves to its target");
}

TEST(HelperCli, MelodyIsSeededAndInRange) {
    TempDir d;
    const CliRun a = cli(d, "melody --key A --mode minor --range high --seed 4 Am F C G");
    const CliRun b = cli(d, "melody --key A --mode minor --range high --seed 4 Am F C G");
    ASSERT_EQ(a.code, 0) << a.err;
    // The same seed and arguments must give byte-identical output.
    EXPECT_EQ(a.out, b.out);
    const sv::Json j = sv::parseJson(a.out);
    EXPECT_EQ(j["steps"], 64);
    ASSERT_FALSE(j["notes"].empty());
    for (const auto& n : j["notes"]) {
        // The "high" range keeps every note between MIDI 67 and 86.
        EXPECT_GE(n["m"].get<int>(), 67);
        EXPECT_LE(n["m"].get<int>(), 86);
    }
    const sv::Json& last = j["notes"].back();
    // The last note has pitch class 9 (A, the key's tonic) and ends exactly on step 64.
    EXPECT_EQ(last["m"].get<int>() % 12, 9);
    EXPECT_EQ(last["st"].get<int>() + last["len"].get<int>(), 64);
}

TEST(HelperCli, DrumsAppliesTheRecommender) {
    TempDir d;
    const CliRun r = cli(d, "drums complete '{\"kick\":\"x...x...........\"}'");
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    // Kicks on steps 0 and 4 are completed to one on every beat. The closest style is reported
    // with its match percentage.
    EXPECT_EQ(j["grid"]["kick"], "x...x...x...x...");
    EXPECT_EQ(j["style"], "Dembow / reggaeton");
    EXPECT_EQ(j["status"].get<std::string>().rfind("Closest style: Dembow / reggaeton (36% match).", 0), 0u);

    const CliRun f = cli(d, "drums fill '{\"kick\":\"x...x...x...x.xx\"}'");
    const sv::Json fj = sv::parseJson(f.out);
    // The fill removes the kick hits on steps 14 and 15 and adds snares on steps 12 to 15. "added"
    // lists those four snares.
    EXPECT_EQ(fj["grid"]["kick"], "x...x...x...x...");
    EXPECT_EQ(fj["grid"]["snare"], "............xxxx");
    EXPECT_EQ(fj["added"].size(), 4u);
}

TEST(HelperCli, ErrorsSayWhy) {
    TempDir d;
    // Every bad input must exit with code 1, print nothing on standard output, and name its cause
    // after "error: " on standard error.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"suggest --key H", "not a key: H"},
        {"suggest --key C --mode zigzag", "unknown mode: zigzag"},
        {"suggest --key C Qm", "not a chord symbol: Qm"},
        {"suggest --key C C C C C C C C C C", "at most 8 chords"},
        {"melody --key C --range huge", "unknown range: huge"},
        {"melody --key C --density 3", "--density must lie between 0.1 and 1"},
        {"drums complete '[1]'", "the grid must be a JSON object"},
        {"drums complete '{\"cowbell\":\"x...............\"}'", "unknown lane: cowbell"},
        {"drums fill '{\"kick\":\"x..\"}'", "lane kick: 16 characters"},
        {"drums shuffle '{}'", "unknown action: shuffle"},
        {"drums complete --style Polka '{}'", "unknown style: Polka"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli(d, c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(std::string("error: ") + c.says), std::string::npos) << r.err;
    }
}

} // namespace helper_cli_test
