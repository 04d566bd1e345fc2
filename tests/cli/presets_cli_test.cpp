// sonorvale-cli presets: every factory patch with its browser category and listings.
#include "core/util/json.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace presets_cli_test {

TEST(PresetsCli, ListsNamesWithCategories) {
    // No stderr redirection; only stdout is parsed as JSON.
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli presets";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (size_t n = fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    ASSERT_EQ(WEXITSTATUS(pclose(p)), 0);
    const sv::Json j = sv::parseJson(out);
    ASSERT_TRUE(j.is_object()) << out.substr(0, 200);
    const auto& list = j["presets"];
    // More than 80 entries in a fixed order: Init first, then Fat bass in category Bass. There are
    // 15 categories, with Bass first.
    ASSERT_GT(list.size(), 80u);
    EXPECT_EQ(list[0]["name"], "Init");
    EXPECT_EQ(list[1]["name"], "Fat bass");
    EXPECT_EQ(list[1]["category"], "Bass");
    EXPECT_EQ(j["categories"].size(), 15u);
    EXPECT_EQ(j["categories"][0]["name"], "Bass");
    // The listing carries names and categories only, never the patch bodies.
    for (const auto& e : list)
        EXPECT_FALSE(e.contains("patch"));
}

} // namespace presets_cli_test
