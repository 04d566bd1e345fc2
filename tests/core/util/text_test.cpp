// Trimming like JavaScript's String#trim, including sequences cut short at the end of the text.
#include "core/util/text.hpp"

#include <gtest/gtest.h>

using namespace sv;

TEST(Text, TrimJsTakesUnicodeSpacesAndNeverReadsPastTheEnd) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"  a b \t\n", "a b"},
        {"\xC2\xA0x\xE2\x80\x83", "x"},          // no-break space, em space
        {"\xEF\xBB\xBF" "ab\xE3\x80\x80", "ab"}, // byte-order mark, ideographic space
        {"\xE2\x80\x8A", ""},                    // hair space alone
        // Cut-short sequences are kept as they are, not taken for spaces.
        {"\xE2\x80", "\xE2\x80"},
        {"\xC2", "\xC2"},
        {"a \xE2\x80", "a \xE2\x80"},
        {"\xE2", "\xE2"},
        {"a\xF0", "a\xF0"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimJs(c.in), c.out) << c.in;
}
