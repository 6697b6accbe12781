/*
 * Pins the exact error wording and the acceptance rules of the JSON reading helpers, from single
 * scalars up to records with named fields. Text inputs go through value_of, which parses them, and
 * the resulting Json is handed to a read function whose value or error message is then compared in
 * full. The tables of texts use an empty error to mean that the read must succeed, so one loop
 * covers both outcomes. The order in which faults are found matters as much as their wording:
 * several inputs hold two faults, and the expected text names the one that has to be reported
 * first.
 */
#include "velto-lib/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "velto-lib/json/json_parser.hpp"

namespace {

using namespace velto_lib::json;
using velto_lib::Error;

// Uses parse_for_reading because its result keeps repeated members, which the duplicate-field and
// merge tests rely on. A text that does not parse marks the test as failed without stopping it,
// and the caller goes on with a default Json, so a second mismatch may follow the first.
Json value_of(std::string_view text) {
    auto v = parse_for_reading(text);
    // The streamed operands are evaluated only when the check fails, so v.error() is not touched
    // after a successful parse.
    EXPECT_TRUE(v) << text << ": " << v.error().message;
    return v ? *v : Json();
}

// --- Found values ---------------------------------------------------------------------------

TEST(Describe, NamesTheValueFound) {
    const struct {
        Json value;
        std::string_view text;
    } cases[] = {
        {Json(nullptr), "null"},
        {Json(true), "boolean `true`"},
        {Json(std::uint64_t{1}), "integer `1`"},
        {Json(std::int64_t{-1}), "integer `-1`"},
        {Json(1.5), "floating point `1.5`"},
        {Json(1.0), "floating point `1.0`"},
        {Json(-0.0), "floating point `-0.0`"},
        {Json(1e15), "floating point `1000000000000000.0`"},
        {Json(1e16), "floating point `1e16`"},
        {Json(1.25e17), "floating point `1.25e17`"},
        {Json(0.0001), "floating point `0.0001`"},
        {Json(1.5e-7), "floating point `1.5e-7`"},
        {Json(123.456), "floating point `123.456`"},
        {Json("x"), "string \"x\""},
        {Json("a\"b\\c\n\t"), "string \"a\\\"b\\\\c\\n\\t\""},
        {Json("it's \x01\xC3\xA9"), "string \"it's \\u{1}\xC3\xA9\""},
        {Json::array(), "sequence"},
        {Json::object(), "map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(describe(c.value), c.text);
    }
}

// Calls the error builders directly, so a change of wording shows up here apart from any reading
// logic. The list of known names takes a different shape by its size: an empty one says there are
// none, one name stands alone, two are joined by "or", and three follow "one of" with commas.
TEST(ReadError, TextsComposeAsTheReaderWritesThem) {
    constexpr std::array<std::string_view, 2> two{"BuiltIn", "Custom"};
    constexpr std::array<std::string_view, 3> three{"base", "manual", "auto_app"};
    constexpr std::array<std::string_view, 1> one{"alias"};
    // The expected-text argument is inserted as given, so articles and phrases such as "with 7
    // elements" have to come from the caller.
    const struct {
        Error error;
        std::string_view text;
    } cases[] = {
        {invalid_type(Json(1), "a string"), "invalid type: integer `1`, expected a string"},
        {invalid_type_found(FOUND_UNIT_VARIANT, "newtype variant"),
         "invalid type: unit variant, expected newtype variant"},
        {invalid_value(Json(-1), "u64"), "invalid value: integer `-1`, expected u64"},
        {invalid_length(4, "struct HotkeyScheme with 7 elements"),
         "invalid length 4, expected struct HotkeyScheme with 7 elements"},
        {missing_field("data"), "missing field `data`"},
        {duplicate_field("desc"), "duplicate field `desc`"},
        {unknown_variant("custom", two),
         "unknown variant `custom`, expected `BuiltIn` or `Custom`"},
        {unknown_variant("x", three),
         "unknown variant `x`, expected one of `base`, `manual`, `auto_app`"},
        {unknown_variant("x", {}), "unknown variant `x`, there are no variants"},
        {unknown_field("hold", one), "unknown field `hold`, expected `alias`"},
        {unknown_field("hold", {}), "unknown field `hold`, there are no fields"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message, c.text);
}

// --- Scalars --------------------------------------------------------------------------------

TEST(ReadScalars, RefuseOtherKindsAndOutOfRangeIntegers) {
    // -1 is an integer but outside the range, hence "invalid value"; 1.5 and "7" are of another
    // kind, hence "invalid type". A string of digits is not converted.
    EXPECT_EQ(read_u64(value_of("-1")).error().message,
              "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(read_u64(value_of("1.5")).error().message,
              "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(read_u64(value_of("\"7\"")).error().message,
              "invalid type: string \"7\", expected u64");
    // 4294967296 is 2^32, one past the largest u32, and the next check accepts 4294967295.
    // Together they fix the bound from both sides, with no wrap to 0.
    EXPECT_EQ(read_u32(value_of("4294967296")).error().message,
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(*read_u32(value_of("4294967295")), 4294967295u);
    EXPECT_EQ(*read_i64(value_of("-5")), -5);
    EXPECT_EQ(read_string(value_of("null")).error().message,
              "invalid type: null, expected a string");
    // The number 0 does not count as false. What was expected is named by the caller's second
    // argument.
    EXPECT_EQ(read_bool(value_of("0"), "a flag").error().message,
              "invalid type: integer `0`, expected a flag");
    // The conversion goes one way: an integer is accepted where a floating point is wanted, while
    // 1.5 was refused as u64 above.
    EXPECT_EQ(*read_f64(value_of("3")), 3.0);
    EXPECT_EQ(read_unit(value_of("1")).error().message, "invalid type: integer `1`, expected unit");
}

TEST(ReadContainers, FirstBadElementEndsTheRead) {
    std::vector<std::string> names;
    EXPECT_TRUE(read_into(value_of(R"(["a", "b"])"), names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    // Elements are read in order and the first bad one ends the read, so the 2 is reported and the
    // null after it is not. The contents of names after a failed read are not checked, so nothing
    // here promises them.
    EXPECT_EQ(read_into(value_of(R"(["a", 2, null])"), names).error().message,
              "invalid type: integer `2`, expected a string");
    EXPECT_EQ(read_into(value_of(R"({"a": 1})"), names).error().message,
              "invalid type: map, expected a sequence");

    // Starts out filled so that reading null has to clear it; an untouched optional would still
    // hold "kept".
    std::optional<std::string> note = "kept";
    EXPECT_TRUE(read_into(value_of("null"), note));
    EXPECT_FALSE(note);

    std::string seen;
    EXPECT_TRUE(read_map(value_of(R"({"x": 1, "y": 2})"), [&](std::string_view name, const Json&) {
        seen += name;
        // A default Status means success and lets read_map go on to the next member.
        return Status{};
    }));
    EXPECT_EQ(seen, "xy");
    EXPECT_EQ(read_map(value_of("[]"), [](std::string_view, const Json&) { return Status{}; })
                  .error()
                  .message,
              "invalid type: sequence, expected a map");
}

TEST(ReadTuple, CountsAndOrderOfItsErrors) {
    const auto read_pair = [](const Json& value) {
        // The two descriptions serve different errors: the short one is for a value that is no
        // array, the one with the element count for an array that is too short.
        return read_tuple(value, 2, "tuple struct KeySet", "tuple struct KeySet with 2 elements",
                          [](std::size_t, const Json& element) -> Status {
                              std::uint32_t code = 0;
                              return read_into(element, code);
                          });
    };
    // Elements are read before an excess length is reported: ["x", 2, 3] is too long as well, yet
    // gives the type error of its first element. [1, 2, 3] reads its two elements first and then
    // reports length 3. An array that is too short reports the number of elements it has, 0 or 1.
    const struct {
        std::string_view text;
        std::string_view error;  // empty: reads
    } cases[] = {
        {"[1, 2]", ""},
        {"[]", "invalid length 0, expected tuple struct KeySet with 2 elements"},
        {"[1]", "invalid length 1, expected tuple struct KeySet with 2 elements"},
        {"[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
        {"[\"x\", 2, 3]", "invalid type: string \"x\", expected u32"},
        {"{}", "invalid type: map, expected tuple struct KeySet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = read_pair(value_of(c.text));
        // Success is mapped to an empty text, so both outcomes compare with the same column.
        EXPECT_EQ(r ? "" : r.error().message, c.error);
    }
}

// --- Enums ----------------------------------------------------------------------------------

enum class SchemeType : std::uint8_t { BuiltIn, Custom };
// Listed in the order of the enumerators, because a name is tied to its enumerator by position:
// "Custom" at index 1 reads as SchemeType::Custom. Both lists have to change together.
constexpr std::array<std::string_view, 2> SCHEME_TYPES{"BuiltIn", "Custom"};

TEST(ReadVariant, ExternallyTaggedForms) {
    // A unit variant can be a bare string or an object whose single key is the name and whose
    // content is null. Two members give the single-key error even though both names are known.
    // Names match by case, so "custom" is unknown.
    const struct {
        std::string_view text;
        std::string_view error;  // empty: reads as Custom
    } cases[] = {
        {R"("Custom")", ""},
        {R"({"Custom": null})", ""},
        {R"({"Custom": 1})", "invalid type: integer `1`, expected unit"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"BuiltIn": null, "Custom": null})",
         "invalid value: map, expected map with a single key"},
        {"5", "invalid type: integer `5`, expected string or map"},
        {R"("custom")", "unknown variant `custom`, expected `BuiltIn` or `Custom`"},
        {R"({"Other": null})", "unknown variant `Other`, expected `BuiltIn` or `Custom`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = read_unit_enum<SchemeType>(value_of(c.text), SCHEME_TYPES);
        if (c.error.empty()) {
            // ASSERT leaves the test function on failure, so the dereference below is not reached
            // without a value.
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, SchemeType::Custom);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(ReadVariant, NewtypeContent) {
    constexpr std::array<std::string_view, 2> scopes{"Global", "App"};
    // Held in a named variable that outlives app and content: a successful content read yields
    // something that is dereferenced once more to reach the Json, as in **content below.
    const Json given = value_of(R"({"App": "code.exe"})");
    auto app = read_variant(given, scopes);
    ASSERT_TRUE(app);
    // The index is the position in scopes, where "App" comes second.
    EXPECT_EQ(app->index, 1u);
    auto content = read_newtype_content(*app);
    ASSERT_TRUE(content);
    EXPECT_EQ(**content, Json("code.exe"));

    const Json plain = value_of(R"("App")");
    auto bare = read_variant(plain, scopes);
    ASSERT_TRUE(bare);
    // Naming a variant without content is no error for read_variant. The refusal comes only when
    // the content is asked for.
    EXPECT_EQ(read_newtype_content(*bare).error().message,
              "invalid type: unit variant, expected newtype variant");
}

TEST(ReadTag, InternallyTagged) {
    constexpr std::array<std::string_view, 3> kinds{"base", "manual", "auto_app"};
    constexpr std::string_view expected = "internally tagged enum LayerActivation";
    // The tag is a member beside the variant's own data, and bundle_ids is passed over here. The
    // checks run from the outside in: the value must be an object, it must have the tag, the tag
    // must be a string, and the string must be one of the kinds. A bare "manual" is therefore
    // refused, unlike in the externally tagged form. Success gives the index into kinds, 1 for
    // manual.
    const struct {
        std::string_view text;
        std::string_view error;  // empty: reads as manual
    } cases[] = {
        {R"({"type": "manual", "bundle_ids": []})", ""},
        {R"("manual")",
         "invalid type: string \"manual\", expected internally tagged enum LayerActivation"},
        {"{}", "missing field `type`"},
        {R"({"type": 5})", "invalid type: integer `5`, expected variant identifier"},
        {R"({"type": "x"})", "unknown variant `x`, expected one of `base`, `manual`, `auto_app`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = read_tag(value_of(c.text), "type", kinds, expected);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, 1u);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

// --- Records --------------------------------------------------------------------------------

struct Sample {
    std::string name;
    // Not zero, so that a kept default can be told from a zeroed field.
    std::uint32_t count = 7;
    std::optional<std::string> note;
    bool flag = false;
};

// The order of this table sets the positions in the array form and the order of names in an
// unknown-field error. The Absent value decides what a missing member does, and none_in_object
// covers objects only. For ["a"], name takes "a", count at index 1 keeps its 7, and note at index
// 2 has no fallback in an array, so the error is "invalid length 2" although the array holds one
// element.
constexpr Field<Sample> SAMPLE_FIELDS[] = {
    {"name", Absent::required, [](const Json& v, Sample& s) { return read_into(v, s.name); }},
    {"count", Absent::keep_default, [](const Json& v, Sample& s) { return read_into(v, s.count); }},
    {"note", Absent::none_in_object, [](const Json& v, Sample& s) { return read_into(v, s.note); }},
    {"flag", Absent::required, [](const Json& v, Sample& s) { return read_into(v, s.flag); }},
};

// The expect member counts only when error is empty; refused cases leave it at its default.
struct RecordCase {
    std::string_view name;
    std::string_view text;
    std::string_view error;  // empty: reads
    Sample expect{};
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RecordCase. It prints the name of the case instead of the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

// Faults inside members come before faults of the whole. A bad first name is reported before its
// repeat is met, and a count of -1 before the missing name and flag. Likewise, [1, 2, 3, 4, 5]
// fails on its first element, while an array with four good elements and a fifth gets as far as
// the length error.
const RecordCase RECORD_CASES[] = {
    {"defaults", R"({"name": "a", "flag": true})", "", {"a", 7, std::nullopt, true}},
    {"every_field",
     R"({"flag": false, "note": "n", "count": 3, "name": "b"})",
     "",
     {"b", 3, "n", false}},
    {"unknown_members_skipped",
     R"({"name": "a", "extra": {"x": [1, {}]}, "flag": true})",
     "",
     {"a", 7, std::nullopt, true}},
    {"null_optional",
     R"({"name": "a", "note": null, "flag": true})",
     "",
     {"a", 7, std::nullopt, true}},
    {"missing_first_required", R"({"flag": true})", "missing field `name`"},
    {"missing_later_required", R"({"name": "a"})", "missing field `flag`"},
    {"duplicate", R"({"name": "a", "name": "b", "flag": true})", "duplicate field `name`"},
    {"bad_member_before_duplicate", R"({"name": 1, "name": "b"})",
     "invalid type: integer `1`, expected a string"},
    {"bad_member_before_missing", R"({"count": -1})", "invalid value: integer `-1`, expected u32"},
    {"float_count", R"({"name": "a", "count": 1.5, "flag": true})",
     "invalid type: floating point `1.5`, expected u32"},
    {"array_form", R"(["a", 3, null, true])", "", {"a", 3, std::nullopt, true}},
    {"array_stops_at_optional", R"(["a"])",
     "invalid length 2, expected struct Sample with 4 elements"},
    {"array_too_long", R"(["a", 3, null, true, 5])",
     "invalid length 5, expected fewer elements in array"},
    {"array_bad_element_first", R"([1, 2, 3, 4, 5])",
     "invalid type: integer `1`, expected a string"},
    {"other_kind", R"("x")", "invalid type: string \"x\", expected struct Sample"},
    {"null", "null", "invalid type: null, expected struct Sample"},
};

class Records : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Records, ReadWithTheReaderRules) {
    const RecordCase& c = GetParam();
    // Sample owns its strings, so the result stays valid after the temporary parsed value is gone.
    const auto r = read_record<Sample>(value_of(c.text), {"struct Sample", SAMPLE_FIELDS});
    if (!c.error.empty()) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
        return;
    }
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->name, c.expect.name);
    EXPECT_EQ(r->count, c.expect.count);
    EXPECT_EQ(r->note, c.expect.note);
    EXPECT_EQ(r->flag, c.expect.flag);
}
// The prefix makes this suite JsonReader/Records, which keeps it apart from the plain Records
// tests below; GoogleTest does not allow two fixture classes under one suite name. Case names
// become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(JsonReader, Records, ::testing::ValuesIn(RECORD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Records, RefusedUnknownMembersAndObjectOnlyForm) {
    // Differs from the spec used above in its last two settings. The first text also lacks flag,
    // yet the unknown member is what gets reported, and the second is the same array that the
    // default form accepts.
    const RecordSpec<Sample> strict{"struct Sample", SAMPLE_FIELDS, UnknownMembers::refuse,
                                    RecordForms::object_only};
    EXPECT_EQ(read_record(value_of(R"({"name": "a", "hold": 1})"), strict).error().message,
              "unknown field `hold`, expected one of `name`, `count`, `note`, `flag`");
    EXPECT_EQ(read_record(value_of(R"(["a", 3, null, true])"), strict).error().message,
              "invalid type: sequence, expected struct Sample");
}

TEST(Records, SingleFieldLengthTextIsSingular) {
    // The spec gives just the struct's name, so the count in the message has to come from the
    // field table: "1 element" here against "4 elements" for Sample.
    struct One {
        std::string name_id;
    };
    constexpr Field<One> fields[] = {
        {"name_id", Absent::required,
         [](const Json& v, One& o) { return read_into(v, o.name_id); }},
    };
    EXPECT_EQ(read_record<One>(value_of("[]"), {"struct DataRemoveCustomKeyScheme", fields})
                  .error()
                  .message,
              "invalid length 0, expected struct DataRemoveCustomKeyScheme with 1 element");
}

// --- Text with repeated members -------------------------------------------------------------

TEST(ParseForReading, SyntaxErrorsKeepTheParserText) {
    auto v = parse_for_reading("{\"a\": 1,}");
    ASSERT_FALSE(v);
    // Columns count from 1, so column 9 is the closing brace; the comma itself stands in column 8.
    EXPECT_EQ(v.error().message, "trailing comma at line 1 column 9");
}

TEST(Merged, AnyValueFieldsSeeRepeatedMembersMerged) {
    const Json raw = value_of(R"({"a": 1, "b": [{"c": 1, "c": 2}], "a": 3})");
    // Both members named a are still there, which makes 3 rather than 2.
    EXPECT_EQ(raw.size(), 3u);
    // The last value of a repeated member wins, and the merge reaches down through arrays: the
    // object inside b shrinks to its second c.
    EXPECT_EQ(merged(raw).dump(), R"({"a":3,"b":[{"c":2}]})");
    Json data;
    // Reading into a Json target does the merge by itself, so the caller need not call merged
    // first.
    ASSERT_TRUE(read_into(raw, data));
    EXPECT_EQ(data.dump(), R"({"a":3,"b":[{"c":2}]})");
    const Json plain = value_of(R"({"x": [1, 2]})");
    EXPECT_EQ(merged(plain), plain);
}

}  // namespace
