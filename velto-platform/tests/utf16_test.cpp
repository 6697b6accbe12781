/*
 * Checks the conversions between UTF-16 and UTF-8 in both directions. Each UTF-16 case runs
 * through the lossy and the strict converter, and valid text is also converted back.
 */
#include "velto-platform/os/utf16.hpp"

#include <gtest/gtest.h>

namespace {

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    // Expected text with U+FFFD for each unpaired surrogate; for valid input it is the exact
    // conversion.
    std::string lossy;
    bool valid;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw members.
void PrintTo(const Utf16Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf16ToUtf8 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
    const Utf16Case& c = GetParam();
    EXPECT_EQ(velto_os::utf16_to_utf8_lossy(c.utf16), c.lossy);
    const auto strict = velto_os::utf16_to_utf8(c.utf16);
    EXPECT_EQ(strict.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(*strict, c.lossy);
        // Holds for valid text alone, because a replacement character no longer tells which
        // surrogate it stood for.
        EXPECT_EQ(velto_os::utf8_to_utf16(c.lossy), c.utf16) << "round trip";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8,
    ::testing::Values(
        Utf16Case{"ascii_path", u"C:\\Windows\\notepad.exe", "C:\\Windows\\notepad.exe", true},
        Utf16Case{"two_and_three_bytes", u"\u00e9\u8bb0\u4e8b\u672c", "\u00e9\u8bb0\u4e8b\u672c",
                  true},
        Utf16Case{"surrogate_pair", u"a\U0001F680b", "a\U0001F680b", true},
        Utf16Case{"lone_high", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\uFFFDb", false},
        Utf16Case{"lone_low_at_end", std::u16string{u'a', char16_t(0xDE80)}, "a\uFFFD", false},
        Utf16Case{"swapped_pair", std::u16string{char16_t(0xDE80), char16_t(0xD83D)},
                  "\uFFFD\uFFFD", false},
        Utf16Case{"nul_kept", std::u16string{u'x', u'\0'}, std::string("x\0", 2), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8ToUtf16, RefusesIllFormedUtf8) {
    // Four kinds of ill-formed input: an overlong form, an encoded surrogate, a value beyond the
    // Unicode range and a sequence cut short.
    for (const std::string& bad : {std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                   std::string("\xF4\x90\x80\x80"), std::string("a\xE2\x82")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(velto_os::utf8_to_utf16(bad).has_value());
    }
}

}  // namespace
