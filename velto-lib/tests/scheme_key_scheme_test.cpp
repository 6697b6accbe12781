/*
 * Feeds JSON text to the hotkey scheme reader and compares either the text written back or the
 * exact error message. In the main table each input is parsed, read into a scheme and written
 * again, so a passing row checks reader and writer together. Further tests cover lists of schemes,
 * the writer alone, the action names, and the three request payloads that carry a scheme or its
 * name. The comparisons are on whole strings, so member order and wording both count.
 */
#include "velto-lib/scheme/key_scheme_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_lib::scheme {
namespace {

// Every action name in table order, as the unknown-variant text lists them.
constexpr std::string_view ALL_ACTIONS =
    "one of `ShowPreferences`, `ShowCheatSheet`, `EditKeymap`, `ToggleCapsLock`, "
    "`SendInput`, `Hotstring`, `Open`, `MoveUpN`, `MoveDownN`, `MoveLeftN`, "
    "`MoveRightN`, `MoveLeftNWords`, `MoveRightNWords`, `MoveToLineBeginning`, "
    "`MoveToLineEnd`, `MoveToPageBeginning`, `MoveToPageEnd`, `SelectUpN`, "
    "`SelectDownN`, `SelectLeftN`, `SelectRightN`, `SelectLeftNWords`, "
    "`SelectRightNWords`, `SelectToLineBeginning`, `SelectToLineEnd`, "
    "`SelectToPageBeginning`, `SelectToPageEnd`, `SelectCurrentWord`, "
    "`SelectCurrentLine`, `Delete`, `ForwardDelete`, `DeleteWord`, `ForwardDeleteWord`, "
    "`DeleteToLineBeginning`, `DeleteToLineEnd`, `DeleteToPageBeginning`, "
    "`DeleteToPageEnd`, `DeleteLine`, `DeleteAll`, `InsertLineBelow`, "
    "`WrapSelectedTextWithChars`, `BindWindow`, `ActivateWindow`, `ExtraClipboardCut`, "
    "`ExtraClipboardCopy`, `ExtraClipboardPaste`, `ExtraClipboardPastePlainText`, "
    "`ShowAppInfo`, `HiddenShowKeyboardMap`";

// What the writer gives for an object with just name_id, desc and scheme_type. The other four
// members come from the reader's defaults: version V20240427, the Global scope, no bindings and
// extra modifier 57.
constexpr std::string_view MINIMAL_WRITTEN =
    R"({"name_id":"a","desc":"","version":"V20240427","effective_scopes":["Global"],)"
    R"("scheme_type":"Custom","key_settings":[],"extra_modifier_keys":[57]})";

// A scheme object around one member under test.
std::string with(std::string_view member) {
    // Doubled braces are how fmt writes literal ones. The member goes last, after the three that
    // have no default, so a failure comes from the member under test and not from a missing field.
    // Passing "effective_scopes":[] gives
    // {"name_id":"a","desc":"","scheme_type":"Custom","effective_scopes":[]}.
    return fmt::format(R"({{"name_id":"a","desc":"","scheme_type":"Custom",{}}})", member);
}
// Builds the expected text by swapping one value in the minimal form. The key must already be
// there: an existing member keeps its place when assigned, while a new one would be appended at
// the end and break the string comparison.
std::string written_with(std::string_view key, std::string_view value) {
    Json expected = Json::parse(MINIMAL_WRITTEN);
    expected[std::string(key)] = Json::parse(value);
    return expected.dump();
}

struct Case {
    std::string name;
    std::string input;
    std::string expected;  // the written compact text, or the error text
    // Rows that should read successfully leave this out and get false.
    bool fails = false;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << ": " << c.input;
}

class ReadHotkeyScheme : public ::testing::TestWithParam<Case> {};

TEST_P(ReadHotkeyScheme, ReadsAndWritesBackOrFailsWithTheReadersText) {
    // The duplicate_desc row relies on this parse succeeding and on the reader still noticing the
    // repeated member, so a parse that silently merges repeats would not do here.
    auto value = json::parse_for_reading(GetParam().input);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    auto scheme = read_hotkey_scheme(*value);
    if (GetParam().fails) {
        // The streamed text is evaluated just when the assertion fails, which is when a scheme
        // exists to be dereferenced. The same holds for the error text in the other branch.
        ASSERT_FALSE(scheme.has_value()) << compact_text(hotkey_scheme_to_value(*scheme));
        // Lengths in messages need care. For ["a",""] the elements at index 2 and 3, version and
        // scopes, take their defaults; scheme_type at index 4 has none, so the text says "invalid
        // length 4" although the array holds two elements. An array that is too long reports its
        // real length, 8 for eight elements.
        EXPECT_EQ(scheme.error().message, GetParam().expected);
    } else {
        ASSERT_TRUE(scheme.has_value()) << scheme.error().message;
        // The written text can differ from the input. Scopes b, Global, b, ab, a come back as
        // Global, a, ab, b: sorted, with the repeat gone. Extra modifiers 59, 57, 57 come back as
        // 57, 59.
        EXPECT_EQ(compact_text(hotkey_scheme_to_value(*scheme)), GetParam().expected);
    }
}

// The rows fix these rules. A scheme may be an object or an array of its seven members in order.
// Unknown members are skipped whatever they hold, but a known member given twice is an error.
// Members are checked in input order, so a bad scheme_type placed before a bad name_id is the one
// reported. A unit variant such as Global may be written as a string or as a map holding null,
// while App needs a map with a string. Bindings keep their order and their repeats, and parameters
// pass through unchanged, even for an action like Delete.
const Case SCHEME_CASES[] = {
    {"minimal_object_takes_defaults", R"({"name_id":"a","desc":"","scheme_type":"Custom"})",
     std::string(MINIMAL_WRITTEN)},
    {"unknown_members_skipped_whatever_they_hold",
     R"({"name_id":"a","x":{"deep":[1,{"y":null}]},"desc":"","scheme_type":"Custom","z":[]})",
     std::string(MINIMAL_WRITTEN)},
    {"array_form_all_seven", R"(["a","","V20190601",[],"BuiltIn",[[[0,[57]],"Delete",[]]],[56]])",
     R"({"name_id":"a","desc":"","version":"V20190601","effective_scopes":[],"scheme_type":"BuiltIn",)"
     R"("key_settings":[[[0,[57]],"Delete",[]]],"extra_modifier_keys":[56]})"},
    {"duplicate_desc", R"({"name_id":"a","desc":"","desc":"b","scheme_type":"Custom"})",
     "duplicate field `desc`", true},
    {"missing_name_id", R"({"desc":"","scheme_type":"Custom"})", "missing field `name_id`", true},
    {"missing_scheme_type", R"({"name_id":"a","desc":""})", "missing field `scheme_type`", true},
    {"first_bad_member_in_key_order", R"({"scheme_type":"Nope","name_id":5,"desc":""})",
     "unknown variant `Nope`, expected `BuiltIn` or `Custom`", true},
    {"array_of_two_strings", R"(["a",""])",
     "invalid length 4, expected struct HotkeyScheme with 7 elements", true},
    {"array_too_long", R"(["a","","V20240427",[],"Custom",[],[],0])",
     "invalid length 8, expected fewer elements in array", true},
    {"not_a_record", "5", "invalid type: integer `5`, expected struct HotkeyScheme", true},
    {"version_other_case", with(R"("version":"v20240427")"),
     "unknown variant `v20240427`, expected `V20190601` or `V20240427`", true},
    {"scopes_sorted_and_collapsed",
     with(R"("effective_scopes":[{"App":"b"},"Global",{"App":"b"},{"App":"ab"},{"App":"a"}])"),
     written_with("effective_scopes", R"(["Global",{"App":"a"},{"App":"ab"},{"App":"b"}])")},
    {"scopes_empty", with(R"("effective_scopes":[])"), written_with("effective_scopes", "[]")},
    {"scopes_global_in_map_form", with(R"("effective_scopes":[{"Global":null}])"),
     std::string(MINIMAL_WRITTEN)},
    {"scopes_not_a_sequence", with(R"("effective_scopes":"Global")"),
     R"(invalid type: string "Global", expected a sequence)", true},
    {"scope_app_without_content", with(R"("effective_scopes":["App"])"),
     "invalid type: unit variant, expected newtype variant", true},
    {"scope_app_not_a_string", with(R"("effective_scopes":[{"App":5}])"),
     "invalid type: integer `5`, expected a string", true},
    {"scope_global_with_content", with(R"("effective_scopes":[{"Global":1}])"),
     "invalid type: integer `1`, expected unit", true},
    {"scope_map_of_two_keys", with(R"("effective_scopes":[{"Global":null,"App":"x"}])"),
     "invalid value: map, expected map with a single key", true},
    {"scope_number", with(R"("effective_scopes":[3])"),
     "invalid type: integer `3`, expected string or map", true},
    {"scope_unknown", with(R"("effective_scopes":["Local"])"),
     "unknown variant `Local`, expected `Global` or `App`", true},
    {"action_in_map_form", with(R"("key_settings":[[[0,[57]],{"ShowPreferences":null},[]]])"),
     written_with("key_settings", R"([[[0,[57]],"ShowPreferences",[]]])")},
    {"action_map_with_content", with(R"("key_settings":[[[0,[57]],{"ShowPreferences":1},[]]])"),
     "invalid type: integer `1`, expected unit", true},
    {"action_other_case", with(R"("key_settings":[[[0,[57]],"showPreferences",[]]])"),
     fmt::format("unknown variant `showPreferences`, expected {}", ALL_ACTIONS), true},
    {"binding_of_four", with(R"("key_settings":[[[0,[57]],"Delete",[],1]])"),
     "invalid length 4, expected fewer elements in array", true},
    {"binding_of_two", with(R"("key_settings":[[[0,[57]],"Delete"]])"),
     "invalid length 2, expected a tuple representing a HotkeySetting", true},
    {"binding_not_an_array", with(R"("key_settings":[{"a":1}])"),
     "invalid type: map, expected a tuple representing a HotkeySetting", true},
    {"bindings_not_a_sequence", with(R"("key_settings":{})"),
     "invalid type: map, expected a sequence", true},
    {"params_not_a_sequence", with(R"("key_settings":[[[0,[57]],"Open","x"]])"),
     R"(invalid type: string "x", expected a sequence)", true},
    {"params_kept_as_they_are",
     with(R"("key_settings":[[[null,[57,4096]],"Open",[{"b":1,"a":[1,[2]]},"s",null,1.5,-3]]])"),
     written_with("key_settings",
                  R"([[[null,[57,4096]],"Open",[{"b":1,"a":[1,[2]]},"s",null,1.5,-3]]])")},
    {"non_empty_params_of_a_plain_action_kept", with(R"("key_settings":[[[0,[57]],"Delete",[7]]])"),
     written_with("key_settings", R"([[[0,[57]],"Delete",[7]]])")},
    {"duplicate_bindings_kept_in_order",
     with(R"("key_settings":[[[2,[57]],"Delete",[]],[[2,[57]],"Delete",[]]])"),
     written_with("key_settings", R"([[[2,[57]],"Delete",[]],[[2,[57]],"Delete",[]]])")},
    {"extra_modifiers_collapse_ascending", with(R"("extra_modifier_keys":[59,57,57])"),
     written_with("extra_modifier_keys", "[57,59]")},
};

// The row names become test names, so they must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(KeyScheme, ReadHotkeyScheme, ::testing::ValuesIn(SCHEME_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(ReadHotkeySchemeList, ReadsInOrderAndStopsAtTheFirstBadElement) {
    // The second element is in array form and stops after scheme_type, so its bindings and extra
    // modifiers come from the defaults. One list may mix both forms.
    auto two = read_hotkey_scheme_list(Json::parse(
        R"([{"name_id":"x","desc":"","scheme_type":"Custom"},["y","","V20190601",[],"BuiltIn"]])"));
    ASSERT_TRUE(two.has_value()) << two.error().message;
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].name_id, "x");
    EXPECT_EQ((*two)[1].name_id, "y");
    EXPECT_EQ((*two)[1].scheme_type, HotkeySchemeType::BuiltIn);

    // The second element lacks desc and the third is not a scheme at all. The message is about
    // desc, which shows that reading ended at the second element. The text carries no index, so a
    // caller cannot tell from it which element failed.
    auto bad = read_hotkey_scheme_list(
        Json::parse(R"([{"name_id":"x","desc":"","scheme_type":"Custom"},{"name_id":"y"},7])"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "missing field `desc`");
    EXPECT_EQ(read_hotkey_scheme_list(Json::object()).error().message,
              "invalid type: map, expected a sequence");
}

TEST(WriteHotkeyScheme, AppScopeIsAnObjectAndGlobalComesFirst) {
    HotkeyScheme scheme;
    scheme.name_id = "n";
    // App is given first on purpose: the set's own ordering, not the order of insertion, puts
    // Global first in the written text.
    scheme.effective_scopes = {EffectiveScope::for_app("z.exe"), EffectiveScope::global()};
    scheme.key_settings = {{KeySet{VirtualKey::ANSI_A, {VirtualKey::CapsLock}},
                            HotkeyAction::Hotstring,
                            {Json("hi \"you\"")}}};
    // Version, scheme type and extra modifiers are never assigned above, so this also pins the
    // default member values of HotkeyScheme. The quotes inside the parameter must come out
    // escaped.
    EXPECT_EQ(
        compact_text(hotkey_scheme_to_value(scheme)),
        R"({"name_id":"n","desc":"","version":"V20240427",)"
        R"("effective_scopes":["Global",{"App":"z.exe"}],"scheme_type":"Custom",)"
        R"("key_settings":[[[0,[57]],"Hotstring",["hi \"you\""]]],"extra_modifier_keys":[57]})");
    EXPECT_EQ(compact_text(hotkey_scheme_list_to_value({})), "[]");
}

TEST(HotkeyActionName, FollowsTheActionNumbers) {
    EXPECT_EQ(hotkey_action_name(HotkeyAction::ShowPreferences), "ShowPreferences");
    EXPECT_EQ(hotkey_action_name(HotkeyAction::WrapSelectedTextWithChars),
              "WrapSelectedTextWithChars");
    // The names are looked up by number. With 49 actions counted from 0, 48 is the last, so
    // adding, removing or moving an action shows up in this test.
    EXPECT_EQ(hotkey_action_name(static_cast<HotkeyAction>(48)), "HiddenShowKeyboardMap");
    EXPECT_EQ(hotkey_action_names().size(), 49u);
}

struct PayloadCase {
    std::string name;
    std::string input;
    std::string error;  // empty: it reads
};
void PrintTo(const PayloadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadPayload : public ::testing::TestWithParam<PayloadCase> {};

// One body serves three readers, and the start of the case name picks which one runs. A new row
// named neither "append..." nor "set..." goes to the remove reader.
TEST_P(ReadPayload, ReadsOrFailsWithItsText) {
    auto value = json::parse_for_reading(GetParam().input);
    ASSERT_TRUE(value.has_value());
    // Stays empty when reading succeeds, so the single comparison at the end covers both outcomes:
    // an unexpected error and a missing one both fail.
    std::string error;
    const std::string& name = GetParam().name;
    if (name.starts_with("append")) {
        auto r = read_append_custom_key_scheme(*value);
        if (!r)
            error = r.error().message;
        else
            EXPECT_EQ(r->scheme.name_id, "a");
    } else if (name.starts_with("set")) {
        // Joining the two names with a slash checks both fields at once. Swapped fields would give
        // "a/old" instead of "old/a".
        auto r = read_set_custom_key_scheme(*value);
        if (!r)
            error = r.error().message;
        else
            EXPECT_EQ(r->origin_name_id + "/" + r->scheme.name_id, "old/a");
    } else {
        auto r = read_remove_custom_key_scheme(*value);
        if (!r)
            error = r.error().message;
        else
            EXPECT_EQ(r->name_id, "a");
    }
    EXPECT_EQ(error, GetParam().error);
}

// An object without a needed member names that member, while a short array reports its length and
// the struct it was meant for. An error inside the nested scheme comes out unchanged:
// {"scheme":{"desc":""}} says "missing field `name_id`" with no mention of scheme. Unknown members
// are ignored here too.
INSTANTIATE_TEST_SUITE_P(
    CustomSchemeRequests, ReadPayload,
    ::testing::Values(
        PayloadCase{"append_object",
                    R"({"scheme":{"name_id":"a","desc":"","scheme_type":"Custom"},"x":1})", ""},
        PayloadCase{"append_array", R"([{"name_id":"a","desc":"","scheme_type":"Custom"}])", ""},
        PayloadCase{"append_missing", "{}", "missing field `scheme`"},
        PayloadCase{"append_empty_array", "[]",
                    "invalid length 0, expected struct DataAppendCustomKeyScheme with 1 element"},
        PayloadCase{"append_string", R"("x")",
                    R"(invalid type: string "x", expected struct DataAppendCustomKeyScheme)"},
        PayloadCase{"append_inner_error", R"({"scheme":{"desc":""}})", "missing field `name_id`"},
        PayloadCase{
            "set_object",
            R"({"origin_name_id":"old","scheme":{"name_id":"a","desc":"","scheme_type":"Custom"}})",
            ""},
        PayloadCase{"set_missing_scheme", R"({"origin_name_id":"old"})", "missing field `scheme`"},
        PayloadCase{"set_short_array", R"(["old"])",
                    "invalid length 1, expected struct DataSetCustomKeyScheme with 2 elements"},
        PayloadCase{"set_null", "null",
                    "invalid type: null, expected struct DataSetCustomKeyScheme"},
        PayloadCase{"remove_object", R"({"name_id":"a","extra":[1]})", ""},
        PayloadCase{"remove_duplicate", R"({"name_id":"a","name_id":"b"})",
                    "duplicate field `name_id`"},
        PayloadCase{"remove_long_array", R"(["a","b"])",
                    "invalid length 2, expected fewer elements in array"},
        PayloadCase{"remove_number", R"({"name_id":1})",
                    "invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto_lib::scheme
