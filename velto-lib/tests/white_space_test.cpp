/*
 * Runs trim_unicode_white_space over a table of texts that mixes one-, two- and three-byte white
 * space, inner spaces that must stay, and bytes that are not valid UTF-8.
 */
#include "velto-lib/utils/white_space.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using velto_lib::utils::trim_unicode_white_space;

TEST(TrimUnicodeWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
    struct Case {
        std::string_view text, expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\u0085a\u00a0", "a"},
        {"\u1680\u2000\u200a a b \u2028\u2029\u202f\u205f\u3000", "a b"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is no White_Space
        {"\u00e9 ", "\u00e9"},
        {"\xe3\x80", "\xe3\x80"},  // a cut three-byte character stays as it is
        {" \xff ", "\xff"},
    };
    for (const Case& c : cases) {
        // The quotes make leading and trailing blanks of a failing input visible in the message.
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        EXPECT_EQ(trim_unicode_white_space(c.text), c.expected);
    }
}

}  // namespace
