// sonorvale-cli patch: codes out and in, refusals, sanitise, mutate and morph of patch files.
#include "core/util/json.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace patch_cli_test {

// Exit status and stdout only; stderr goes to /dev/null.
struct CliRun {
    int status;
    std::string out;
};

CliRun run(const std::string& args) {
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    return {WEXITSTATUS(pclose(p)), out};
}

std::string errOf(const std::string& args) {
    // Redirection order matters here: 2>&1 first points stderr at the pipe, then >/dev/null drops
    // stdout, so only stderr is read.
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli " + args + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

std::string writeTemp(const std::string& name, const std::string& text) {
    // Files go straight into the temp directory under a fixed prefix and are left there after the
    // test.
    const auto path = std::filesystem::temp_directory_path() / ("sv_patch_cli_" + name);
    std::ofstream(path) << text;
    return path.string();
}

std::string trimmed(std::string s) {
    // Drops trailing CR and LF characters so printed codes and messages compare without their line
    // ending.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

TEST(PatchCli, CodeDecodesBackToTheSanitisedPatch) {
    // The values are out of range on purpose: cutoff 12346 and oct 9 are expected back as 12350
    // and 3, so the code carries the sanitised patch.
    const std::string file =
        writeTemp("a.json", R"({"filter":{"cutoff":12346,"type":"ms20"},"osc":[{"oct":9}]})");
    const CliRun code = run("patch code " + file + " --name Shared");
    ASSERT_EQ(code.status, 0);
    const std::string c = trimmed(code.out);
    // With --name the code starts with CB1z:, while --plain, checked at the end, gives CB1:.
    EXPECT_TRUE(c.starts_with("CB1z:")) << c;
    const CliRun decoded = run("patch decode '" + c + "'");
    ASSERT_EQ(decoded.status, 0);
    const sv::Json p = sv::parseJson(decoded.out);
    ASSERT_TRUE(p.is_object()) << decoded.out.substr(0, 200);
    EXPECT_EQ(p["filter"]["cutoff"], 12350);
    EXPECT_EQ(p["filter"]["type"], "ms20");
    EXPECT_EQ(p["osc"][0]["oct"], 3);
    // The name travels inside the code, so decoding reports "Loaded Shared." on stderr.
    EXPECT_EQ(trimmed(errOf("patch decode '" + c + "'")), "Loaded Shared.");
    const CliRun plain = run("patch code " + file + " --plain");
    EXPECT_TRUE(plain.out.starts_with("CB1:"));
}

TEST(PatchCli, CodesReadWithAStandardRawInflater) {
    // Skipped when python3 or its zlib module is missing.
    if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string file = writeTemp("b.json", R"({"fx":{"rmix":0.3}})");
    const std::string c = trimmed(run("patch code " + file + " --name Py").out);
    // The script drops the five-character CB1z: prefix and restores base64 padding (−len % 4 gives
    // 0 to 3 '=' signs). It then base64url-decodes and inflates with wbits −15, meaning a raw
    // deflate stream with no zlib header.
    const std::string script =
        writeTemp("inflate.py", "import sys,base64,zlib\n"
                                "c=sys.argv[1][5:]\n"
                                "c+='='*(-len(c)%4)\n"
                                "print(zlib.decompress(base64.urlsafe_b64decode(c),-15).decode())\n");
    FILE* p = popen(("python3 " + script + " '" + c + "'").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    ASSERT_EQ(WEXITSTATUS(pclose(p)), 0);
    // The inflated JSON holds the name under "n" and the patch under "p".
    EXPECT_EQ(sv::parseJson(out)["n"], "Py");
    EXPECT_EQ(sv::parseJson(out)["p"]["fx"]["rmix"], 0.3);
}

TEST(PatchCli, RefusalsPrintTheTextAndExitOne) {
    // Each refusal exits 1 and prints its exact message on stderr. The three cases are no known
    // prefix, text that isn't base64url, and base64url whose inflation fails.
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {{"hello", "error: Not an Sonorvale patch code"},
                 {"CB1:%%%", "error: The code is not valid base64url text."},
                 {"CB1z:AAAA", "error: The code's compressed data is damaged."}};
    for (const Case& c : cases) {
        EXPECT_EQ(run(std::string("patch decode '") + c.code + "'").status, 1) << c.code;
        EXPECT_EQ(trimmed(errOf(std::string("patch decode '") + c.code + "'")), c.message);
    }
    // A missing file for sanitize also exits 1.
    EXPECT_EQ(run("patch sanitize /no/such/file.json").status, 1);
}

TEST(PatchCli, SanitizeMutateAndMorph) {
    // Each value is out of range: cutoff 99999 is clamped to 18000, the unknown type falls back to
    // lowpass and voice count 99 becomes 16.
    const std::string a =
        writeTemp("c.json", R"({"filter":{"cutoff":99999,"type":"nope"},"voice":{"count":99}})");
    const sv::Json s = sv::parseJson(run("patch sanitize " + a).out);
    EXPECT_EQ(s["filter"]["cutoff"], 18000);
    EXPECT_EQ(s["filter"]["type"], "lowpass");
    EXPECT_EQ(s["voice"]["count"], 16);

    const std::string init = writeTemp("d.json", "{}");
    // The same amount and seed must give byte-identical output, and seed 10 must give something
    // different.
    const CliRun m1 = run("patch mutate " + init + " --amount 0.3 --seed 9");
    const CliRun m2 = run("patch mutate " + init + " --amount 0.3 --seed 9");
    ASSERT_EQ(m1.status, 0);
    EXPECT_EQ(m1.out, m2.out); // a seed replays a mutation
    EXPECT_NE(m1.out, run("patch mutate " + init + " --amount 0.3 --seed 10").out);
    // Seed 9 at amount 0.3 on an empty patch pins the exact result, cutoff 2400.
    EXPECT_EQ(sv::parseJson(m1.out)["filter"]["cutoff"], 2400);
    // Amount 2 is refused with exit 1.
    EXPECT_EQ(run("patch mutate " + init + " --amount 2").status, 1);

    const std::string b = writeTemp("e.json", R"({"filter":{"cutoff":9600,"type":"svf"}})");
    // At 0.5 the cutoff lands at 4800, half of b's 9600, while the filter type takes b's svf.
    const sv::Json half = sv::parseJson(run("patch morph " + init + " " + b + " --at 0.5").out);
    EXPECT_NEAR(half["filter"]["cutoff"].get<double>(), 4800, 1e-6);
    EXPECT_EQ(half["filter"]["type"], "svf");
}

} // namespace patch_cli_test
