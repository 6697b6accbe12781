/*
 * Checks UTF-8 decoding, encoding, validation and counting with byte strings chosen around the
 * limits of the encoding. Well-formed cases are decoded and encoded again, and must give back the
 * same bytes. Ill-formed ones must be refused by the decoder and the validator alike.
 */
#include "velto-lib/utils/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace velto_lib::utils;

TEST(Utf8Decode, WellFormedSequences) {
    // The values sit on the edges: 0x80 is the first to need two bytes, 0xD7FF and 0xE000 enclose
    // the surrogates, and 0x10FFFF is the last code point.
    const struct {
        std::string_view bytes;
        char32_t code_point;
        std::size_t length;
    } cases[] = {
        {"a", U'a', 1},
        {"\xC2\x80", 0x80, 2},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.code_point));
        const auto d = utf8_decode(c.bytes);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->code_point, c.code_point);
        EXPECT_EQ(d->length, c.length);
        std::string encoded;
        utf8_append(encoded, c.code_point);
        EXPECT_EQ(encoded, c.bytes);
    }
}

TEST(Utf8Decode, IllFormedSequences) {
    const std::string_view cases[] = {
        "\xC0\x80",          // overlong
        "\xC1\xBF",          // overlong
        "\xE0\x80\x80",      // overlong
        "\xF0\x80\x80\x80",  // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF5\x80\x80\x80",  // beyond U+10FFFF
        "\xC3",              // truncated
        "\xE2\x82",          // truncated
        "\xE2\x28\xAC",      // not a continuation
        "\x80",              // lone continuation
        "\xFF",
    };
    for (std::string_view bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        EXPECT_FALSE(utf8_decode(bytes));
        EXPECT_FALSE(utf8_valid(bytes));
    }
    // A start position equal to the length leaves nothing to decode, which gives no result.
    EXPECT_FALSE(utf8_decode("abc", 3));
}

TEST(Utf8Validate, FindsTheFirstBadByte) {
    EXPECT_EQ(utf8_first_invalid(""), std::nullopt);
    EXPECT_EQ(utf8_first_invalid("plain \xC3\xA9 text \xF0\x9F\x98\x80"), std::nullopt);
    // The literal is split because a hex escape takes every hex digit that follows, so "def" would
    // join \xFF.
    EXPECT_EQ(utf8_first_invalid("abc\xFF"
                                 "def"),
              3u);
    // Past the eight-byte ASCII stride, and at the very end.
    EXPECT_EQ(utf8_first_invalid("0123456789abcdefghij\xED\xA0\x80"), 20u);
    // Sixteen ASCII bytes are exactly two strides, so the cut-off sequence begins right where the
    // next would start.
    EXPECT_EQ(utf8_first_invalid("0123456789abcdef\xC3"), 16u);
}

TEST(Utf8Count, CountsCodePoints) {
    EXPECT_EQ(utf8_count(""), 0u);
    EXPECT_EQ(utf8_count("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    // Ill-formed text still gets a count: these three bytes give 2.
    EXPECT_EQ(utf8_count("\xFF\x80"
                         "a"),
              2u);
}

}  // namespace
