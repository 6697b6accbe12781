/*
 * Checks reading, writing and ordering of versions held as five numbers: four for the version and
 * a last one for the stage. The table shows the stages 10 for alpha, 30 for beta, 50 for rc and 70
 * when none is written, so a plain version sorts after its own pre-releases.
 */
#include "velto-lib/updater/dv_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using velto_lib::updater::DVVersion;
using velto_lib::updater::format_version;
using velto_lib::updater::parse_version;

DVVersion v(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, std::uint64_t s) {
    return DVVersion{{a, b, c, d, s}};
}

struct ParseCase {
    std::string_view text;
    std::optional<DVVersion> expected;
    std::string_view display;  // only when expected
};

// GoogleTest finds this by argument lookup; the quotes make blanks and empty texts visible in a
// failure.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseVersion : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersion, ReadsAndDisplays) {
    const ParseCase& c = GetParam();
    const auto got = parse_version(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    // A refused text has no value to compare, so the case ends once both sides agree on that.
    if (!got) return;
    EXPECT_EQ(got->vers, c.expected->vers);
    EXPECT_EQ(format_version(*got), c.display);
}

// Display is not always the input: "1.2b" becomes 1, 2, 0, 0, 30 and is written "1.2.0-beta",
// while a fourth number of 0 is left out.
const ParseCase parse_cases[] = {
    {"3.1.1", v(3, 1, 1, 0, 70), "3.1.1"},
    {"1.2.3.4-beta", v(1, 2, 3, 4, 30), "1.2.3.4-beta"},
    {"1.0.0-a", v(1, 0, 0, 0, 10), "1.0.0-alpha"},
    {"1.0.0-alpha", v(1, 0, 0, 0, 10), "1.0.0-alpha"},
    {"2.0-rc", v(2, 0, 0, 0, 50), "2.0.0-rc"},
    {"1.2b", v(1, 2, 0, 0, 30), "1.2.0-beta"},
    {"1.2.3.0", v(1, 2, 3, 0, 70), "1.2.3"},
    {" 1.2.3\t", v(1, 2, 3, 0, 70), "1.2.3"},
    {"\u3000"
     "1.2.3\u00a0",
     v(1, 2, 3, 0, 70), "1.2.3"},
    {"1.2", v(1, 2, 0, 0, 70), "1.2.0"},
    {"12", v(12, 0, 0, 0, 70), "12.0.0"},
    // The minor group takes no part, so the second number lands in the patch place.
    {"1..2", v(1, 0, 2, 0, 70), "1.0.2"},
    {"1.2.3.4rc", v(1, 2, 3, 4, 50), "1.2.3.4-rc"},
    {"1.", v(1, 0, 0, 0, 70), "1.0.0"},
    {"1.2.3-", v(1, 2, 3, 0, 70), "1.2.3"},
    // Refused by the pattern, read through the split at the dots.
    {"1.2.3.4.5", v(1, 2, 3, 4, 5), "1.2.3.4.5"},
    {"+1.2", v(1, 2, 0, 0, 70), "1.2.0"},
    {"1.+2.3.4.+10", v(1, 2, 3, 4, 10), "1.2.3.4-alpha"},
    {"1.2.3-RC", std::nullopt, ""},
    {" +1.2", std::nullopt, ""},
    {"", std::nullopt, ""},
    {"   ", std::nullopt, ""},
    {"1.2.3.4.5.6", std::nullopt, ""},
    {"1....2", std::nullopt, ""},
    {"++1.2", std::nullopt, ""},
    {"v1.2", std::nullopt, ""},
    {"1.2-gamma", std::nullopt, ""},
    {"18446744073709551615.0", v(18446744073709551615ull, 0, 0, 0, 70), "18446744073709551615.0.0"},
    {"18446744073709551616.0", std::nullopt, ""},
    {"1.2.3.4.18446744073709551616", std::nullopt, ""},
};
INSTANTIATE_TEST_SUITE_P(Texts, ParseVersion, ::testing::ValuesIn(parse_cases));

// Stage 42 has no name, so its number is written. A fourth number of 0 is still dropped before it,
// giving 1.2.3.42.
TEST(FormatVersion, WritesUnknownStageAfterAPoint) {
    EXPECT_EQ(format_version(v(1, 2, 3, 0, 42)), "1.2.3.42");
    EXPECT_EQ(format_version(v(1, 2, 3, 7, 0)), "1.2.3.7.0");
}

TEST(CompareVersion, NumberByNumberMajorFirst) {
    // The result is dereferenced unchecked, so pass only texts that parse.
    const auto parsed = [](std::string_view t) { return *parse_version(t); };
    EXPECT_LT(parsed("1.2.3-rc"), parsed("1.2.3"));
    // The fourth number decides before the stage does: 1 against 0 outweighs 10 against 70.
    EXPECT_GT(parsed("1.2.3.1-alpha"), parsed("1.2.3"));
    EXPECT_LT(parsed("1.9.9"), parsed("2.0.0-alpha"));
    EXPECT_LT(parsed("1.2.3-alpha"), parsed("1.2.3-beta"));
    EXPECT_EQ(parsed("1.2.3.0"), parsed("1.2.3"));
    EXPECT_NE(parsed("1.2.3"), parsed("1.2.3-rc"));
}

TEST(DebugString, NamesTheFiveNumbers) {
    EXPECT_EQ(fmt::format("{}", v(1, 2, 3, 0, 70)), "DVVersion { vers: [1, 2, 3, 0, 70] }");
}

}  // namespace
