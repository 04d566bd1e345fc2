// The opener and window components, the command table and the program's options.
#include "host/app_options.hpp"
#include "host/commands.hpp"

#include <gtest/gtest.h>

using namespace sv::host;

// The cases show which addresses openUrl lets through: http, https, mailto and tel are accepted in
// any letter case. file, javascript, ftp, a bare host, a scheme with nothing after it, text before
// the scheme and an empty string are all refused.
TEST(OpenUrl, OnlyWebMailAndTelephoneAddresses) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.org/a?b=c", true}, {"http://example.org", true}, {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:someone@example.org", true}, {"tel:+4912345", true},      {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},       {"ftp://example.org", false}, {"example.org", false},
        {"https:", false},                    {"-n https://x", false},      {"", false},
    };
    // Each case captures what reaches the opener callback. A refused address must leave opened
    // empty, so the test checks both the reply and that the opener was never called.
    for (const auto& c : cases) {
        std::string opened;
        auto a = openUrl(Json{{"url", c.url}}, [&](const std::string& u) {
            opened = u;
            return true;
        });
        EXPECT_EQ(a.ok, c.allowed) << c.url;
        EXPECT_EQ(!opened.empty(), c.allowed) << c.url;
    }
    // A "url" value that is not a string is refused as well.
    EXPECT_FALSE(openUrl(Json{{"url", 5}}, [](const std::string&) { return true; }).ok);
}

namespace components_test {
// Keeps the fullscreen state in a plain field, so the test can read back what set_fullscreen did
// through the command table.
struct FakeWindow : WindowControl {
    bool full = false;
    bool isFullscreen() const override { return full; }
    void setFullscreen(bool on) override { full = on; }
};

// Only the label "main" reaches the window. Another label, a non-boolean "value", or services with
// no window each give ok false.
TEST(WindowComponent, ActsOnTheMainWindowOnly) {
    FakeWindow w;
    HostServices s;
    s.window = &w;
    EXPECT_EQ(callCommand("is_fullscreen", Json{{"label", "main"}}, s).value, false);
    ASSERT_TRUE(callCommand("set_fullscreen", Json{{"label", "main"}, {"value", true}}, s).ok);
    EXPECT_TRUE(w.full);
    EXPECT_EQ(callCommand("is_fullscreen", Json{{"label", "main"}}, s).value, true);
    EXPECT_FALSE(callCommand("is_fullscreen", Json{{"label", "other"}}, s).ok);
    EXPECT_FALSE(callCommand("set_fullscreen", Json{{"label", "main"}, {"value", "yes"}}, s).ok);
    // A default HostServices has no window set, so is_fullscreen fails instead of answering.
    HostServices noWindow;
    EXPECT_FALSE(callCommand("is_fullscreen", Json{{"label", "main"}}, noWindow).ok);
}

TEST(Commands, UnknownCommandFails) {
    HostServices s;
    // A name missing from the command table fails, and its error text is "unknown command: "
    // followed by the name.
    auto a = callCommand("format_disk", Json::object(), s);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "unknown command: format_disk");
}

TEST(AppOptions, ParsesTheProgramsOptions) {
    // An option's value may follow as the next item (--tab studio) or be joined with "="
    // (--data-dir=/tmp/d). The second argument is the text that decides automation, and here it is
    // null.
    auto p = parseAppOptions({"--tab", "studio", "--safe", "--exit-after-start", "--data-dir=/tmp/d"}, nullptr);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.tab, "studio");
    EXPECT_TRUE(p.options.safe);
    EXPECT_TRUE(p.options.exitAfterStart);
    EXPECT_FALSE(p.options.automation);
    EXPECT_EQ(p.options.dataDir, "/tmp/d");
    // appArguments writes every value as a separate item and leaves --exit-after-start out of the
    // rebuilt list.
    EXPECT_EQ(appArguments(p.options), (std::vector<std::string>{"--tab", "studio", "--safe", "--data-dir", "/tmp/d"}));

    // The second argument turns automation on with "1" and leaves it off with "0".
    EXPECT_TRUE(parseAppOptions({}, "1").options.automation);
    EXPECT_FALSE(parseAppOptions({}, "0").options.automation);
    // An option missing its value and an unknown option each come back as error text rather than
    // options.
    EXPECT_EQ(parseAppOptions({"--tab"}, nullptr).error, "--tab needs a value");
    EXPECT_EQ(parseAppOptions({"--bogus"}, nullptr).error, "unknown option: --bogus");
}

} // namespace components_test
