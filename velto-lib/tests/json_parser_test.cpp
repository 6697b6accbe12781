/*
 * Checks one JSON parser under two syntaxes: strict, and a lenient one with comments, optional
 * commas, single quotes and hex numbers. Tables pair a text with either its compact dump or its
 * exact error message with position, and parameterized suites turn each row into a test. Separate
 * tests cover what a dump can't show or what needs built input: number kinds, repeated members,
 * the raw tree with source offsets, and very deep nesting. Both syntaxes word their errors
 * differently, so each has its own table of refusals.
 */
#include "velto-lib/json/json_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using velto_lib::json::DuplicateMembers;
using velto_lib::json::Json;
using velto_lib::json::parse;
using velto_lib::json::parse_json;
using velto_lib::json::parse_jsonc;
using velto_lib::json::parse_raw;
using velto_lib::json::RawValue;
using velto_lib::json::Syntax;

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its table.
struct Accepts {
    std::string_view name;
    std::string_view text;
    std::string_view dump;  // the value, written compactly
};
// GoogleTest picks this up by argument lookup and shows the case name instead of the raw bytes of
// the struct.
void PrintTo(const Accepts& c, std::ostream* os) {
    *os << c.name;
}

struct Rejects {
    std::string_view name;
    // An owning string, because the too_deep rows build their text at run time; a view would point
    // into a destroyed temporary.
    std::string text;
    std::string_view error;  // ParseError::text()
};
void PrintTo(const Rejects& c, std::ostream* os) {
    *os << c.name;
}

// The name generator of a parameterized suite has to return a std::string, while the tables hold
// views.
std::string test_name(std::string_view name) {
    return std::string(name);
}

// --- Strict ---------------------------------------------------------------------------------

const Accepts STRICT_ACCEPTS[] = {
    {"object_keeps_order", R"({"b":1,"a":[true,false,null],"c":{}})",
     R"({"b":1,"a":[true,false,null],"c":{}})"},
    {"white_space_around", " \t\r\n[ 1 , 2 ]\n", "[1,2]"},
    {"scalar_root", "\"x\"", "\"x\""},
    {"escapes", R"("\"\\\/\b\f\n\r\t\u00e9")", R"("\"\\/\b\f\n\r\té")"},
    {"surrogate_pair", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
    {"raw_utf8", "\"\xE2\x82\xAC\"", "\"\xE2\x82\xAC\""},
    {"numbers", "[0,-1,1.5,1E2,-0.25e-1]", "[0,-1,1.5,100.0,-0.025]"},
};

class StrictAccepts : public ::testing::TestWithParam<Accepts> {};

TEST_P(StrictAccepts, GivesTheValue) {
    auto v = parse_json(GetParam().text);
    // The streamed part runs only when the assertion fails, so error() is not called on a result
    // that holds a value.
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->dump(), GetParam().dump);
}
INSTANTIATE_TEST_SUITE_P(Json, StrictAccepts, ::testing::ValuesIn(STRICT_ACCEPTS),
                         [](const auto& info) { return test_name(info.param.name); });

// Lines and columns count from 1. An unfinished text is reported one past its end: the four
// characters of "abc with its opening quote give column 5. "0x10" fails at column 2, because the 0
// is already a whole number and the x trails it. In too_deep, 128 brackets are accepted and the
// 129th is refused.
const Rejects STRICT_REJECTS[] = {
    {"empty", "", "EOF while parsing a value at line 1 column 1"},
    {"trailing_comma_array", "[1,]", "trailing comma at line 1 column 4"},
    {"trailing_comma_object", R"({"a":1,})", "trailing comma at line 1 column 8"},
    {"leading_zero", "01", "invalid number at line 1 column 2"},
    {"fraction_without_digits", "1.", "invalid number at line 1 column 3"},
    {"lone_high_surrogate", R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
    {"lone_low_surrogate", R"("\udc00")",
     "lone leading surrogate in hex escape at line 1 column 2"},
    {"high_then_not_low", R"("\ud800\u0041")",
     "lone leading surrogate in hex escape at line 1 column 2"},
    {"control_in_string", "\"a\tb\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"bad_escape", R"("\x")", "invalid escape at line 1 column 3"},
    {"trailing_garbage", "[1] x", "trailing characters at line 1 column 5"},
    {"two_values", "1 2", "trailing characters at line 1 column 3"},
    {"comment", "// c\n1", "expected value at line 1 column 1"},
    {"single_quotes", "{'a':1}", "key must be a string at line 1 column 2"},
    {"unquoted_name", "{a:1}", "key must be a string at line 1 column 2"},
    {"missing_comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"missing_colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
    {"hex", "0x10", "trailing characters at line 1 column 2"},
    {"plus", "+1", "expected value at line 1 column 1"},
    {"out_of_range", "1e999", "number out of range at line 1 column 1"},
    {"unterminated_string", "\"abc", "EOF while parsing a string at line 1 column 5"},
    {"unterminated_object", "{\"a\":1", "EOF while parsing an object at line 1 column 7"},
    {"second_line", "[1,\n x]", "expected value at line 2 column 2"},
    {"not_utf8", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
    {"too_deep", std::string(200, '['), "recursion limit exceeded at line 1 column 129"},
};

class StrictRejects : public ::testing::TestWithParam<Rejects> {};

TEST_P(StrictRejects, WithMessageAndPosition) {
    auto v = parse_json(GetParam().text);
    // Here the dump is the failure message: if the text was accepted by mistake, it shows what was
    // read.
    ASSERT_FALSE(v) << v->dump();
    EXPECT_EQ(v.error().text(), GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(Json, StrictRejects, ::testing::ValuesIn(STRICT_REJECTS),
                         [](const auto& info) { return test_name(info.param.name); });

// --- JSON with comments ---------------------------------------------------------------------

const Accepts JSONC_ACCEPTS[] = {
    {"comments", "// line\n{ /* block */ \"a\": 1 // end\n}", R"({"a":1})"},
    {"line_comments_end_at_cr_and_crlf", "// cr\r{ \"a\": 1, // crlf\r\n\"b\": 2 // cr\r}",
     R"({"a":1,"b":2})"},
    {"trailing_commas", R"({"a": [1, 2,], "b": {},})", R"({"a":[1,2],"b":{}})"},
    {"missing_commas", "{ \"a\": 1\n \"b\": [1 2 \"x\"] }", R"({"a":1,"b":[1,2,"x"]})"},
    {"single_quotes", R"({'a': 'it\'s "q"'})", R"({"a":"it's \"q\""})"},
    {"hex_and_plus", "[0x1F, 0X1f, -0x10, +1, +0x10, +1.5]", "[31,31,-16,1,16,1.5]"},
    {"surrogate_pair", R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
    {"unicode_white_space", "\xC2\xA0[1,\xE3\x80\x80 2]", "[1,2]"},
    {"raw_newline_in_string", "\"a\nb\"", R"("a\nb")"},
    {"empty_text", "", "null"},
    {"comments_only", "  // nothing\n/* here */ ", "null"},
    {"literals", "[true, false, null]", "[true,false,null]"},
};

class JsoncAccepts : public ::testing::TestWithParam<Accepts> {};

// A text with no value at all, be it empty or only comments, gives null here, where the strict
// syntax reports an end of file. Commas may be missing as well as trailing, so [1 2 "x"] is read
// as three elements.
TEST_P(JsoncAccepts, GivesTheValue) {
    auto v = parse_jsonc(GetParam().text);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->dump(), GetParam().dump);
}
INSTANTIATE_TEST_SUITE_P(Jsonc, JsoncAccepts, ::testing::ValuesIn(JSONC_ACCEPTS),
                         [](const auto& info) { return test_name(info.param.name); });

// Unlike in the strict table, something left open is reported where it starts: in "['a', 'b" that
// is column 7, the quote before b. Columns count characters, not bytes, so the two-byte é moves
// the x after it to column 6 and not 7. A word is called a word only when it stands apart; in
// "[abc]", where it touches the bracket, it is an unexpected token.
const Rejects JSONC_REJECTS[] = {
    {"unexpected_token_in_object", R"({ "a": 1, , })",
     "Unexpected token in object on line 1 column 11"},
    {"literal_as_name", "{ true: 1 }", "Unexpected token in object on line 1 column 3"},
    {"unterminated_object", R"({ "a": 1 )", "Unterminated object on line 1 column 1"},
    {"unterminated_array", "[1, 2", "Unterminated array on line 1 column 1"},
    {"unquoted_name", "{ a: 1 }", "Expected string for object property on line 1 column 3"},
    {"number_as_name", "{ 1: 2 }", "Expected string for object property on line 1 column 3"},
    {"unquoted_name_after_missing_comma", "{ \"a\": 1 b: 2 }",
     "Expected string for object property on line 1 column 10"},
    {"missing_colon", R"({ "a" 1 })",
     "Expected colon after the string or word in object property on line 1 column 7"},
    {"missing_value", R"({"a":)",
     "Expected value after colon in object property on line 1 column 6"},
    {"close_brace_as_value", R"({ "a": })", "Unexpected close brace on line 1 column 8"},
    {"close_bracket_as_value", R"({"a": ]})", "Unexpected close bracket on line 1 column 7"},
    {"colon_as_value", "[:]", "Unexpected colon on line 1 column 2"},
    {"double_comma", "[1,,2]", "Unexpected comma on line 1 column 4"},
    {"word_as_value", R"({ "a": Infinity })", "Unexpected word on line 1 column 8"},
    {"leading_point", R"({ "a": .5 })", "Unexpected token on line 1 column 8"},
    {"word_touching_bracket", "[abc]", "Unexpected token on line 1 column 2"},
    {"lone_slash", "/x", "Unexpected token on line 1 column 1"},
    {"two_values", "[][]", "Text cannot contain more than one JSON value on line 1 column 3"},
    {"point_without_digit", R"({ "a": 5. })", "Expected digit on line 1 column 10"},
    {"hex_without_digit", "0x", "Expected digit on line 1 column 3"},
    {"exponent_sign_without_digit", "1e+", "Expected digit on line 1 column 4"},
    {"sign_without_digit", "-a", "Expected digit following negative sign on line 1 column 2"},
    {"plus_alone", "[+]", "Expected digit following negative sign on line 1 column 3"},
    {"exponent_without_digit", "1e",
     "Expected plus, minus, or digit in number literal on line 1 column 3"},
    {"unterminated_comment", "[1, /* x", "Unterminated comment block on line 1 column 5"},
    {"unterminated_string", "\"abc", "Unterminated string literal on line 1 column 1"},
    {"unterminated_single_quoted", "['a', 'b", "Unterminated string literal on line 1 column 7"},
    {"backslash_at_end", "\"ab\\", "Unterminated string literal on line 1 column 1"},
    {"line_continuation", "{ \"a\": \"line\\\ncontinued\" }", "Invalid escape on line 1 column 13"},
    {"single_quote_escape_in_double", R"("t\'est")",
     "Invalid escape in double quote string on line 1 column 3"},
    {"double_quote_escape_in_single", R"('t\"est')",
     "Invalid escape in single quote string on line 1 column 3"},
    {"short_unicode_escape", R"("\u12")", "Expected four hex digits on line 1 column 2"},
    {"lone_high_surrogate", R"("\ud800x")",
     "Invalid unicode escape sequence. 'd800' is not a valid UTF8 character on line 1 column 2"},
    {"lone_low_surrogate", R"("\uDC00")",
     "Invalid unicode escape sequence. 'DC00' is not a valid UTF8 character on line 1 column 2"},
    {"high_then_not_low", R"("\uD800\u0041")",
     "Invalid unicode escape sequence. 'D800' is not a valid UTF8 character on line 1 column 2"},
    {"later_line", "{\n  \"a\": 1,\n  b: 2\n}",
     "Expected string for object property on line 3 column 3"},
    {"column_counts_characters", "[\"\xC3\xA9\" x ]", "Unexpected word on line 1 column 6"},
    {"crlf_lines", "[1,\r\n x ]", "Unexpected word on line 2 column 2"},
    {"too_deep", std::string(200, '['), "Maximum nesting depth exceeded on line 1 column 129"},
};

class JsoncRejects : public ::testing::TestWithParam<Rejects> {};

TEST_P(JsoncRejects, WithMessageAndPosition) {
    auto v = parse_jsonc(GetParam().text);
    ASSERT_FALSE(v) << v->dump();
    EXPECT_EQ(v.error().text(), GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(Jsonc, JsoncRejects, ::testing::ValuesIn(JSONC_REJECTS),
                         [](const auto& info) { return test_name(info.param.name); });

TEST(JsoncParser, ErrorCarriesMessageAndPositionApart) {
    auto v = parse_jsonc("{\n  a: 1 }");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "Expected string for object property");
    EXPECT_EQ(v.error().offset, 4u);
    EXPECT_EQ(v.error().line, 2u);
    EXPECT_EQ(v.error().column, 3u);
}

// --- Numbers --------------------------------------------------------------------------------

struct NumberCase {
    std::string_view text;
    Syntax syntax;
    // Checked besides the dump, because a signed and an unsigned 7 would be written alike.
    Json::value_t type;
    std::string_view dump;
};
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.text;
}

// The rows sit on both sides of each limit. Strict decimals go up to 18446744073709551615 as
// unsigned, and one more turns them into a float; below zero the last integer is
// -9223372036854775808. Hex stops at 0x7FFFFFFFFFFFFFFF in either sign, and beyond that the text
// is kept as a string. "-0" becomes a float, since an integer could not hold its sign, while
// "-0x0" becomes a plain unsigned 0.
const NumberCase NUMBERS[] = {
    {"0", Syntax::strict, Json::value_t::number_unsigned, "0"},
    {"18446744073709551615", Syntax::strict, Json::value_t::number_unsigned,
     "18446744073709551615"},
    {"18446744073709551616", Syntax::strict, Json::value_t::number_float, "1.8446744073709552e+19"},
    {"-1", Syntax::strict, Json::value_t::number_integer, "-1"},
    {"-9223372036854775808", Syntax::strict, Json::value_t::number_integer, "-9223372036854775808"},
    {"-9223372036854775809", Syntax::strict, Json::value_t::number_float, "-9.223372036854776e+18"},
    {"-0", Syntax::strict, Json::value_t::number_float, "-0.0"},
    {"1.0", Syntax::strict, Json::value_t::number_float, "1.0"},
    {"1e-400", Syntax::strict, Json::value_t::number_float, "0.0"},
    {"0x7FFFFFFFFFFFFFFF", Syntax::jsonc, Json::value_t::number_unsigned, "9223372036854775807"},
    {"-0x7FFFFFFFFFFFFFFF", Syntax::jsonc, Json::value_t::number_integer, "-9223372036854775807"},
    {"-0x0", Syntax::jsonc, Json::value_t::number_unsigned, "0"},
    {"+7", Syntax::jsonc, Json::value_t::number_unsigned, "7"},
    {"+0.5", Syntax::jsonc, Json::value_t::number_float, "0.5"},
    // Numbers that fit neither way are kept as written.
    {"0x8000000000000000", Syntax::jsonc, Json::value_t::string, "\"0x8000000000000000\""},
    {"-0x8000000000000000", Syntax::jsonc, Json::value_t::string, "\"-0x8000000000000000\""},
    {"0xFFFFFFFFFFFFFFFFFF", Syntax::jsonc, Json::value_t::string, "\"0xFFFFFFFFFFFFFFFFFF\""},
    {"1e999", Syntax::jsonc, Json::value_t::string, "\"1e999\""},
    {"+1e999", Syntax::jsonc, Json::value_t::string, "\"+1e999\""},
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, KeepTheirKind) {
    // Only the syntax is set here; the handling of duplicates keeps its default.
    auto v = parse(GetParam().text, {.syntax = GetParam().syntax});
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->type(), GetParam().type);
    EXPECT_EQ(v->dump(), GetParam().dump);
}
// No name generator is given: these texts hold signs and points, which a test name may not
// contain, so the cases are numbered.
INSTANTIATE_TEST_SUITE_P(Parser, Numbers, ::testing::ValuesIn(NUMBERS));

TEST(JsoncParser, NegativeZeroKeepsItsSign) {
    auto v = parse_jsonc("-0");
    ASSERT_TRUE(v);
    // Comparing with 0.0 would prove nothing, because -0.0 == 0.0 holds; signbit sees the
    // difference.
    EXPECT_TRUE(std::signbit(v->get<double>()));
}

// --- Repeated members -----------------------------------------------------------------------

TEST(Parser, RepeatedMemberTakesFirstPositionAndLastValue) {
    for (Syntax syntax : {Syntax::strict, Syntax::jsonc}) {
        SCOPED_TRACE(syntax == Syntax::strict ? "strict" : "jsonc");
        // The second "a" puts 3 into the place of the first, so "a" still comes before "b". The
        // same happens one level down, where [2] replaces 1 under "x", even though the two values
        // differ in type.
        auto v = parse(R"({"a": 1, "b": 2, "a": 3, "c": {"x": 1, "x": [2]}})", {.syntax = syntax});
        ASSERT_TRUE(v) << v.error().text();
        EXPECT_EQ(v->dump(), R"({"a":3,"b":2,"c":{"x":[2]}})");
    }
}

TEST(Parser, RepeatedMembersInALargeObjectMergeTheSameWay) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    // Each member added by the loop ends in a comma, so the repeats can follow directly. The text
    // then holds 42 members, of which 40 names are distinct.
    text += "\"k3\": \"last\", \"k0\": true}";
    auto v = parse_jsonc(text);
    ASSERT_TRUE(v) << v.error().text();
    ASSERT_EQ(v->size(), 40u);
    EXPECT_EQ(v->begin().key(), "k0");
    EXPECT_EQ((*v)["k0"], Json(true));
    EXPECT_EQ((*v)["k3"], Json("last"));
    EXPECT_EQ(std::next(v->begin(), 3).key(), "k3");
    // Had the repeats been added at the end, the last name would be k0 and not k39.
    EXPECT_EQ(std::prev(v->end()).key(), "k39");
}

TEST(Parser, KeepModeKeepsEveryMemberInOrder) {
    auto v = parse(R"({"a": 1, "b": 2, "a": 3})", {.duplicates = DuplicateMembers::keep});
    ASSERT_TRUE(v) << v.error().text();
    std::string names;
    // Walking the members in stored order shows both entries named "a"; a lookup by name would
    // give just one value.
    for (const auto& [name, value] : v->items()) names += name + "=" + value.dump() + " ";
    EXPECT_EQ(names, "a=1 b=2 a=3 ");
}

// --- Raw mode -------------------------------------------------------------------------------

TEST(RawParser, KeepsEveryMemberWithItsOffset) {
    // The text mixes a comment, a repeated name and a single-quoted name, so the offsets must
    // count bytes of the source and not of some cleaned copy.
    const std::string_view text = "{\n  // c\n  \"a\": 1,\n  \"a\": [true, {'b': 2}]\n}";
    auto raw = parse_raw(text);
    ASSERT_TRUE(raw) << raw.error().text();
    ASSERT_EQ(raw->kind, RawValue::Kind::object);
    ASSERT_EQ(raw->members.size(), 2u);
    EXPECT_EQ(raw->members[0].name, "a");
    // A member's offset is that of its name's opening quote, not of its value. The brace, the line
    // break, the seven bytes of the comment line and two spaces come first, which makes 11.
    EXPECT_EQ(raw->members[0].offset, text.find("\"a\": 1"));
    EXPECT_EQ(raw->members[0].value.scalar, Json(1));
    EXPECT_EQ(raw->members[1].offset, text.find("\"a\": ["));
    const RawValue& array = raw->members[1].value;
    ASSERT_EQ(array.kind, RawValue::Kind::array);
    // A value has an offset of its own: the second member starts at 21, its array at 26.
    EXPECT_EQ(array.offset, text.find('['));
    ASSERT_EQ(array.elements.size(), 2u);
    EXPECT_EQ(array.elements[0].offset, text.find("true"));
    ASSERT_EQ(array.elements[1].members.size(), 1u);
    EXPECT_EQ(array.elements[1].members[0].name, "b");
    EXPECT_EQ(array.elements[1].members[0].offset, text.find("'b'"));
}

TEST(RawParser, SharesTheMessagesOfItsSyntax) {
    auto jsonc = parse_raw("{ a: 1 }", Syntax::jsonc);
    ASSERT_FALSE(jsonc);
    EXPECT_EQ(jsonc.error().text(), "Expected string for object property on line 1 column 3");
    auto strict = parse_raw("[1,]", Syntax::strict);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().text(), "trailing comma at line 1 column 4");
    auto empty = parse_raw("// nothing", Syntax::jsonc);
    ASSERT_TRUE(empty);
    // The raw tree follows the same rule as parse_jsonc: only a comment means a null scalar, not
    // an error.
    EXPECT_TRUE(empty->scalar.is_null());
}

// --- Hostile input --------------------------------------------------------------------------

TEST(Parser, DeepNestingIsAnErrorNotACrash) {
    // Nothing here is ever closed, so without a depth limit a parser that calls itself per level
    // could use up the stack long before the text ends.
    const std::string arrays(100000, '[');
    std::string objects;
    for (int i = 0; i < 50000; ++i) objects += "{\"a\":";
    for (Syntax syntax : {Syntax::strict, Syntax::jsonc}) {
        SCOPED_TRACE(syntax == Syntax::strict ? "strict" : "jsonc");
        EXPECT_FALSE(parse(arrays, {.syntax = syntax}));
        EXPECT_FALSE(parse(objects, {.syntax = syntax}));
        EXPECT_FALSE(parse_raw(arrays, syntax));
    }
    // Exactly 128 levels still pass, so the limit can't be lowered without this line failing.
    EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')));
}

TEST(Parser, RefusesTextThatIsNoUtf8) {
    // The byte C3 opens a two-byte character, but a quote follows instead of the second byte. The
    // error names column 4, where the broken character begins.
    auto v = parse_jsonc("[\"a\xC3\"]");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text(), "Text is not valid UTF-8 on line 1 column 4");
}

}  // namespace
