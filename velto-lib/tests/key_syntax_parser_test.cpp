/*
 * Checks the parser that turns key syntax such as "ctrl-shift-a" or "down*3 enter" into steps, and
 * the writer that turns steps back into text. A step holds combos and a repeat count; a combo
 * holds a key name and the modifiers in front of it. Two tables pair a text with either its steps
 * or its one error, and further tests take the helpers for counts, combos and words on their own.
 * The closing tests go both ways, since written text has to parse to the same steps again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_lib::layer_schema {
namespace {

// Expected values are put together by hand with these helpers, so they do not depend on the parser
// under test.
KeyCombo combo(std::string key, std::vector<std::string> modifiers = {}) {
    return KeyCombo{std::move(key), std::move(modifiers)};
}
KeyStep step(KeyCombo c, std::uint32_t repeat = 1) {
    return KeyStep{{std::move(c)}, repeat};
}
KeyStep group(std::vector<KeyCombo> combos, std::uint32_t repeat) {
    return KeyStep{std::move(combos), repeat};
}

// Renders steps for failure messages. Names are quoted so that an empty modifier or white space
// inside a key can be seen: two times shift-tab gives [{'shift' key 'tab'} x2].
std::string describe(const std::vector<KeyStep>& steps) {
    std::string out;
    for (const KeyStep& s : steps) {
        out += "[";
        for (const KeyCombo& c : s.combos) {
            out += "{";
            for (const std::string& m : c.modifiers) out += "'" + m + "' ";
            out += "key '" + c.key + "'}";
        }
        out += " x" + std::to_string(s.repeat) + "]";
    }
    return out;
}

struct ParseCase {
    std::string_view name;
    std::string text;
    std::vector<KeyStep> steps;
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// A star starts a repeat count only if nothing but digits follows the last one: a*2*3 is the key
// a*2 three times, while a*b, a* and a*+5 are whole key names. Outside parentheses only the space
// separates steps, so a tab or no-break space between letters belongs to the key; inside a group
// both separate combos. A group sent once dissolves into single steps. The piece after the last
// hyphen is the key, and empty pieces before it are kept as empty modifiers.
const ParseCase PARSE_CASES[] = {
    {"chord", "ctrl-shift-a", {step(combo("a", {"ctrl", "shift"}))}},
    {"repeat_then_plain", "down*3 enter", {step(combo("down"), 3), step(combo("enter"))}},
    {"group", "(shift-tab enter)*2", {group({combo("tab", {"shift"}), combo("enter")}, 2)}},
    {"group_then_plain_unspaced", "(a)*2b", {group({combo("a")}, 2), step(combo("b"))}},
    {"group_sent_once_is_its_steps",
     "(shift-tab enter)*1 a",
     {step(combo("tab", {"shift"})), step(combo("enter")), step(combo("a"))}},
    {"plain_then_group_unspaced", "a(b)*2", {step(combo("a")), group({combo("b")}, 2)}},
    {"groups_side_by_side",
     "(a b)*2(c)*3",
     {group({combo("a"), combo("b")}, 2), group({combo("c")}, 3)}},
    {"star_without_digits_is_key", "a*b", {step(combo("a*b"))}},
    {"trailing_star_is_key", "a*", {step(combo("a*"))}},
    {"last_star_counts", "a*2*3", {step(combo("a*2"), 3)}},
    {"star_key", "ctrl-*", {step(combo("*", {"ctrl"}))}},
    {"leading_zeros", "a*007", {step(combo("a"), 7)}},
    {"sign_is_no_digit", "a*+5", {step(combo("a*+5"))}},
    {"empty_leading_modifier", "-a", {step(combo("a", {""}))}},
    {"empty_middle_modifier", "ctrl--a", {step(combo("a", {"ctrl", ""}))}},
    {"tab_inside_plain_step", "a\tb", {step(combo("a\tb"))}},
    {"tab_inside_group_separates", "(a\tb)*2", {group({combo("a"), combo("b")}, 2)}},
    {"no_break_space_inside_plain_step", "a\u00A0b", {step(combo("a\u00A0b"))}},
    {"no_break_space_inside_group", "( a\u00A0\u00A0b )*2", {group({combo("a"), combo("b")}, 2)}},
    {"trimmed", "  a\t", {step(combo("a"))}},
    {"trimmed_unicode_space", "\u3000\u2003a\u2029", {step(combo("a"))}},
    {"two_spaces", "a  b", {step(combo("a")), step(combo("b"))}},
    {"lone_closing_parenthesis", ")", {step(combo(")"))}},
    {"non_ascii_key", "ctrl-é", {step(combo("é", {"ctrl"}))}},
};

class Parses : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parses, GivesTheStepsWritten) {
    const auto steps = parse_key_syntax(GetParam().text);
    ASSERT_TRUE(steps.has_value()) << steps.error().message;
    // The rendered forms are compared first because they read well in a failure; the next check
    // compares the steps themselves.
    EXPECT_EQ(describe(*steps), describe(GetParam().steps));
    EXPECT_EQ(*steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(KeySyntax, Parses, ::testing::ValuesIn(PARSE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    std::string_view name;
    std::string text;
    std::string error;
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Has to stay above ERROR_CASES, whose initializer uses it: objects like these are initialized in
// the order of their definitions within a file.
const std::string TRAILING = ": trailing hyphen (key name missing)";

// The rows also fix the order of the checks. A count is judged before the contents it applies to,
// so ()*0 and -*0 complain about the zero. Digits that do not fit a u32 are quoted as written,
// leading zeros included, whereas 4294967295 fits and fails the limit of 100 instead. Work goes
// from left to right and stops at the first error: "ctrl- (a b" reports the hyphen, not the open
// parenthesis.
const ErrorCase ERROR_CASES[] = {
    {"empty", "", "empty key syntax string"},
    {"white_space_only", " \t\r\n\u3000", "empty key syntax string"},
    {"unclosed_group", "(a b", "unmatched opening parenthesis"},
    {"opening_parenthesis_last", "a (", "unmatched opening parenthesis"},
    {"nested", "(a (b))*2", "nested parentheses are not supported"},
    {"group_without_count", "(a b)", "grouped parentheses must be followed by *N"},
    {"group_followed_by_step", "(a b) c", "grouped parentheses must be followed by *N"},
    {"group_star_last", "(a b)*", "expected number after *"},
    {"group_star_no_digits", "(a b)*x", "expected number after *"},
    {"count_overflow", "a*4294967296", "invalid repeat count: 4294967296"},
    {"group_count_overflow", "(a)*00099999999999", "invalid repeat count: 00099999999999"},
    {"zero", "a*0", "repeat count must be at least 1"},
    {"zero_before_empty_group", "()*0", "repeat count must be at least 1"},
    {"zero_before_empty_combo", "-*0", "repeat count must be at least 1"},
    {"above_maximum", "a*101", "repeat count 101 exceeds maximum of 100"},
    {"largest_u32", "(a)*4294967295", "repeat count 4294967295 exceeds maximum of 100"},
    {"empty_group", "()*2", "empty parenthesized group"},
    {"blank_group", "( \t)*3", "empty parenthesized group"},
    {"empty_combo", "*3", "empty combo in key syntax"},
    {"trailing_hyphen", "ctrl-", "invalid combo \"ctrl-\"" + TRAILING},
    {"lone_hyphen", "-", "invalid combo \"-\"" + TRAILING},
    {"trailing_hyphen_in_group", "(a shift-)*2", "invalid combo \"shift-\"" + TRAILING},
    {"first_error_wins", "a b*0 c-", "repeat count must be at least 1"},
    {"first_error_wins_before_group", "ctrl- (a b", "invalid combo \"ctrl-\"" + TRAILING},
};

class Refuses : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Refuses, WithItsErrorText) {
    const auto steps = parse_key_syntax(GetParam().text);
    ASSERT_FALSE(steps.has_value()) << describe(*steps);
    EXPECT_EQ(steps.error().message, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(KeySyntax, Refuses, ::testing::ValuesIn(ERROR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeySyntax, RepeatCountsFromOneToOneHundred) {
    const struct {
        std::uint32_t count;
        std::string_view error;
    } cases[] = {
        {0, "repeat count must be at least 1"},
        {1, ""},
        {2, ""},
        {99, ""},
        {100, ""},
        {101, "repeat count 101 exceeds maximum of 100"},
        {1000, "repeat count 1000 exceeds maximum of 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const auto checked = check_repeat_count(c.count);
        EXPECT_EQ(checked.has_value() ? "" : checked.error().message, c.error);
        // The same count is tried on a plain step and on a group, and both must give the verdict
        // of check_repeat_count. The braced list keeps both strings alive for the whole loop.
        for (const std::string& text :
             {"a*" + std::to_string(c.count), "(a b)*" + std::to_string(c.count)}) {
            const auto steps = parse_key_syntax(text);
            SCOPED_TRACE(text);
            if (c.error.empty()) {
                ASSERT_TRUE(steps.has_value()) << steps.error().message;
                // Holds for (a b)*1 too: that group becomes two steps, and the first one has a
                // count of 1.
                EXPECT_EQ(steps->at(0).repeat, c.count);
            } else {
                ASSERT_FALSE(steps.has_value());
                EXPECT_EQ(steps.error().message, c.error);
            }
        }
    }
}

TEST(KeySyntax, CombosSplitAtEveryHyphen) {
    const auto c = parse_key_combo("ctrl-alt-shift-delete");
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ(*c, combo("delete", {"ctrl", "alt", "shift"}));
    EXPECT_EQ(parse_key_combo("").error().message, "empty combo in key syntax");
    // The text ends in a hyphen, so no key is left. An empty piece before a key, as in ctrl--a, is
    // accepted.
    EXPECT_EQ(parse_key_combo("a--").error().message,
              "invalid combo \"a--\": trailing hyphen (key name missing)");
}

TEST(KeySyntax, WordsAreRunsOfNonWhiteSpace) {
    // The expected words are string views, and the texts they are compared with live in this table
    // for the whole test. Tab, U+00A0, U+3000 and U+0085 separate words, a run of them counts
    // once, and leading or trailing ones give no empty word.
    const struct {
        std::string text;
        std::vector<std::string_view> words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b", {"a", "b"}},
        {"\ta\u00A0b\u3000\u3000c\u0085", {"a", "b", "c"}},
        {"a\u200Bb", {"a\u200Bb"}},  // zero width space is no White_Space
        {"\xFF x", {"\xFF", "x"}},   // malformed bytes stay part of a word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_whitespace_words(c.text), c.words);
    }
}

TEST(KeySyntax, ActionKeysThatDoNotParseGiveNoSteps) {
    // Errors are swallowed here: text that does not parse gives the same empty list as blank text,
    // so a caller that needs the reason has to use parse_key_syntax.
    EXPECT_TRUE(resolve_action_keys("ctrl-").empty());
    EXPECT_TRUE(resolve_action_keys("  ").empty());
    EXPECT_EQ(resolve_action_keys("ctrl-c down*2"),
              (std::vector<KeyStep>{step(combo("c", {"ctrl"})), step(combo("down"), 2)}));
}

TEST(KeySyntax, WrittenBackAsKeySyntax) {
    // The writer adds *N only for counts above 1, and parentheses only for a group that carries
    // such a count. A group of a and b sent once is therefore written as "a b".
    const struct {
        std::vector<KeyStep> steps;
        std::string_view text;
    } cases[] = {
        {{step(combo("a", {"ctrl", "shift"}))}, "ctrl-shift-a"},
        {{step(combo("down"), 3), step(combo("enter"))}, "down*3 enter"},
        {{group({combo("tab", {"shift"}), combo("enter")}, 2)}, "(shift-tab enter)*2"},
        {{group({combo("a"), combo("b")}, 1)}, "a b"},
        {{step(combo("a", {""}))}, "-a"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_key_syntax(c.steps), c.text);
        // The overload for a single step must write the same text as the list that holds just that
        // step.
        if (c.steps.size() == 1) {
            EXPECT_EQ(to_key_syntax(c.steps[0]), c.text);
        }
        // Reading back is limited to one step with one combo, because the hand-built group sent
        // once is written as "a b" and would come back as two steps.
        if (!c.steps.empty() && c.steps[0].combos.size() == 1 && c.steps.size() == 1) {
            const auto again = parse_key_syntax(c.text);
            ASSERT_TRUE(again.has_value()) << again.error().message;
            EXPECT_EQ(*again, c.steps);
        }
    }
    EXPECT_EQ(to_key_syntax(combo("a", {"ctrl", "alt"})), "ctrl-alt-a");
}

TEST(KeySyntax, WhatIsWrittenReadsBackAsTheSameSteps) {
    // These steps come from the parser, which has already dissolved groups sent once, so they
    // survive the trip where the hand-built group above would not. "(b c)*1" parses to the steps b
    // and c, is written as "b c" and reads back equal; "x (y z)*1x" becomes the four steps x, y, z
    // and x.
    for (const std::string_view text :
         {"(b c)*1", "(b)*1 (c d)*1", "(b c)*2", "(b)*3 c*1", "(a\tb)*1", "x (y z)*1x"}) {
        SCOPED_TRACE(text);
        const auto steps = parse_key_syntax(text);
        ASSERT_TRUE(steps.has_value()) << steps.error().message;
        const auto again = parse_key_syntax(to_key_syntax(*steps));
        ASSERT_TRUE(again.has_value()) << again.error().message;
        EXPECT_EQ(*again, *steps) << to_key_syntax(*steps);
    }
}

}  // namespace
}  // namespace velto_lib::layer_schema
