/*
 * Checks how the user settings record becomes JSON and is read back, section by section and as a
 * whole. The first two tests write: one compares default sections with fixed texts, the other
 * sends a changed record through a Json value and back. The parameterised test reads: each row of
 * the case table names a section, readers() supplies the function for it, and the result is
 * written out again so that one string comparison covers either the parsed settings or the error
 * message. The built-in key schemes are cut from those texts, because reading fills them from the
 * program's own list.
 */
#include "velto-engine/settings/user_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/json/json_reader.hpp"

namespace velto_engine::settings {
namespace {

using velto_lib::scheme::compact_text;

// Besides being the expected text of a default meta section, this is the base that replaced()
// edits to build meta inputs. Key names, order and the absence of spaces must therefore match the
// writer exactly; both version fields are written as null, not left out.
constexpr std::string_view META_DEFAULT =
    R"({"host_app_version_first_launch":null,"host_app_version_last_launch":null,)"
    R"("time_first_launch":"","time_last_launch":"","launched_times":0,"is_develop_mode":false,)"
    R"("latest_crash_report_get_on_app_launch":"","latest_crash_report_get_on_feedback_send":""})";
// Also pasted into the whole-record text further down, so a change of a default here changes the
// expected result of the "whole" cases too.
constexpr std::string_view GENERAL_DEFAULT =
    R"({"is_start_at_login":false,"is_allow_send_usage":true,"is_check_beta_update":false,)"
    R"("is_auto_check_updates":false,"is_auto_send_crash_report_in_silent":false})";

// Taken from the program's list at run time, not from a literal, so adding or changing a built-in
// scheme doesn't break the defaults test. What the test then checks is that the default record
// carries that same list in its proper place.
std::string built_in_text() {
    return compact_text(
        velto_lib::scheme::hotkey_scheme_list_to_value(velto_lib::scheme::built_in_key_schemes()));
}

// The expected values are literal texts because field order and spelling are part of what is
// checked. A renamed key such as "hidden_grounps" would still survive a write and read within one
// build, but would fail here.
TEST(UserSettingsJson, DefaultsAreWrittenWithEveryFieldInDeclaredOrder) {
    const UserSettings defaults;
    EXPECT_EQ(section_text(defaults.meta), META_DEFAULT);
    EXPECT_EQ(section_text(defaults.general), GENERAL_DEFAULT);
    EXPECT_EQ(section_text(defaults.feedback), R"({"username":"","email":""})");
    EXPECT_EQ(section_text(defaults.hotkey),
              R"({"active_key_scheme_names":["dravel_2_0_win"],"custom_key_schemes":[],)"
              R"("built_in_key_schemes":)" +
                  built_in_text() + "}");
    EXPECT_EQ(section_text(defaults.window_binding),
              R"({"is_launch_app_without_confirmation":false})");
    EXPECT_EQ(section_text(defaults.clipboard),
              R"({"max_history_size":10,"thumbnail_width":100,"thumbnail_height":32})");
    EXPECT_EQ(section_text(defaults.cheat_sheet),
              R"({"is_window_pined":true,"is_close_on_caps_up":true,"hidden_grounps":[]})");
    EXPECT_EQ(section_text(defaults.hud), R"({"sequence_trace_show_menu":true})");

    // Order is compared at the top level too. The keys are collected by walking the written
    // object, so this also needs a Json type that keeps insertion order: a sorted one would give
    // "cheat_sheet" first instead of "meta".
    std::vector<std::string> keys;
    const Json whole = user_settings_to_value(defaults);
    for (const auto& [key, value] : whole.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"meta", "general", "feedback", "hotkey", "window_binding",
                                        "clipboard", "cheat_sheet", "hud"}));
}

// The record goes through a Json value and not through text, so this covers the field mapping in
// both directions but not dumping or parsing. Values differ from the defaults on purpose: a field
// the reader skipped would come back as its default and break the final equality.
TEST(UserSettingsJson, WholeRecordReadsBackWhatWasWritten) {
    UserSettings settings;
    settings.meta.host_app_version_first_launch = "3.0.0 (7)";
    // The largest unsigned 64-bit number, 2^64 - 1. A detour through a signed integer or a double
    // could not hold it exactly.
    settings.meta.launched_times = 18446744073709551615u;
    settings.general.is_start_at_login = true;
    settings.feedback.email = "me@example.org";
    settings.hotkey.active_key_scheme_names = {"mine", "dravel_2_0_mac"};
    settings.hotkey.custom_key_schemes = {
        velto_lib::scheme::build_key_scheme("mine", velto_lib::scheme::VirtualKey::Control)};
    // Set by hand so the stored scheme carries the Custom type into the comparison; the equality
    // at the end covers this nested member as well.
    settings.hotkey.custom_key_schemes[0].scheme_type = velto_lib::scheme::HotkeySchemeType::Custom;
    // 2^32 - 1, the top of the range the reader accepts for this field; one more is refused in the
    // case table.
    settings.clipboard.max_history_size = 4294967295u;
    settings.cheat_sheet.hidden_grounps = {"nav", "édition"};
    settings.hud.sequence_trace_show_menu = false;
    // built_in_key_schemes is left untouched above. The reader puts the program's list there
    // whatever the value holds, so the final equality can only succeed while the record keeps that
    // list.
    auto read = read_user_settings(user_settings_to_value(settings));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, settings);
}

// One reader per section, by the name the cases use.
using ReadText = std::function<std::expected<std::string, velto_lib::Error>(const Json&)>;
// Wraps the typed reader of one section in the common signature. The parsed struct is turned back
// into text, which lets sections of different types share one table and one comparison; an error
// passes through unchanged.
template <class S>
ReadText reader() {
    return [](const Json& v) -> std::expected<std::string, velto_lib::Error> {
        auto s = read_section<S>(v);
        if (!s) return std::unexpected(s.error());
        return section_text(*s);
    };
}
// The map is a local static, built on the first call and shared by the cases after that. Keys are
// the section names used in the case table; a name without an entry makes at() throw
// std::out_of_range.
const std::map<std::string, ReadText>& readers() {
    static const std::map<std::string, ReadText> all = {
        {"meta", reader<MetaSettings>()},
        {"general", reader<GeneralSettings>()},
        {"hotkey",
         [](const Json& v) -> std::expected<std::string, velto_lib::Error> {
             // built_in_key_schemes is always the program's list, so only the rest is shown.
             auto s = read_hotkey_settings(v);
             if (!s) return std::unexpected(s.error());
             // Returned as a successful text, not as an error. It then differs from the expected
             // JSON, so a case that should succeed fails and prints this sentence, while a case
             // that should fail stops because a value came back.
             if (s->built_in_key_schemes != velto_lib::scheme::built_in_key_schemes())
                 return "built_in_key_schemes is not the program's list";
             Json value = section_to_value(*s);
             // Removed only after the comparison above has confirmed the list, so the expected
             // texts can stay short.
             value.erase("built_in_key_schemes");
             return value.dump();
         }},
        {"clipboard", reader<ClipboardSettings>()},
        {"cheat_sheet", reader<CheatSheetSettings>()},
        {"hud", reader<HudSettings>()},
        {"whole",
         [](const Json& v) -> std::expected<std::string, velto_lib::Error> {
             auto s = read_user_settings(v);
             if (!s) return std::unexpected(s.error());
             Json value = user_settings_to_value(*s);
             // Erased from the nested hotkey object to match DEFAULTS_WITHOUT_BUILT_IN. The list
             // itself is not compared on this path; the "hotkey" reader does that.
             value["hotkey"].erase("built_in_key_schemes");
             return value.dump();
         }},
    };
    return all;
}

// One row of the table. Rows that should succeed omit the last member and get fails = false; rows
// that should fail give true and put the error message in expected.
struct ReadCase {
    std::string name;
    std::string section;
    std::string input;
    std::string expected;  // the written text, or the error text
    bool fails = false;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name << ": " << c.input;
}

class ReadSection : public ::testing::TestWithParam<ReadCase> {};

// The input must first parse as JSON: a failure there ends the case and is never taken for the
// expected error. So what the failing rows test is the section readers, including for repeated
// keys, which have to get past the parser for "duplicate field" to be reported.
TEST_P(ReadSection, ReadsOrFailsWithTheReadersText) {
    auto value = velto_lib::json::parse_for_reading(GetParam().input);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    auto read = readers().at(GetParam().section)(*value);
    if (GetParam().fails) {
        // The streamed *read is evaluated only when the assertion fails, which is when a value
        // exists, so the dereference is valid. The success branch relies on the same rule for
        // error().
        ASSERT_FALSE(read.has_value()) << *read;
        EXPECT_EQ(read.error().message, GetParam().expected);
    } else {
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(*read, GetParam().expected);
    }
}

// Must stay above READ_CASES. Both are initialised at run time in the order they are written, and
// the table copies this string.
const std::string DEFAULTS_WITHOUT_BUILT_IN =
    std::string(R"({"meta":)") + std::string(META_DEFAULT) + R"(,"general":)" +
    std::string(GENERAL_DEFAULT) +
    R"(,"feedback":{"username":"","email":""},)"
    R"("hotkey":{"active_key_scheme_names":["dravel_2_0_win"],"custom_key_schemes":[]},)"
    R"("window_binding":{"is_launch_app_without_confirmation":false},)"
    R"("clipboard":{"max_history_size":10,"thumbnail_width":100,"thumbnail_height":32},)"
    R"("cheat_sheet":{"is_window_pined":true,"is_close_on_caps_up":true,"hidden_grounps":[]},)"
    R"("hud":{"sequence_trace_show_menu":true}})";

// Changes the first occurrence only, and `from` must be present: otherwise find() gives npos and
// replace() throws while the table is being initialised, before main runs. Example:
// `"launched_times":0` to `"launched_times":-1` in META_DEFAULT gives a full meta section with one
// bad value.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The eight default sections in array form, and one element more.
std::string nine_sections() {
    // Starts from the written defaults so that the first eight elements are valid sections in the
    // right order. The ninth is then the one thing wrong, and the length error can't be hidden by
    // a section error.
    const Json whole = user_settings_to_value(UserSettings{});
    Json sections = Json::array();
    for (const auto& [key, section] : whole.items()) sections.push_back(section);
    sections.push_back(Json::object());
    return sections.dump();
}

// Array elements fill fields in declared order: the second value of [true,false,true,false,true]
// makes is_allow_send_usage false. A section array that is too short is an error (4 of 5), but a
// whole-record array holding just meta succeeds and the other sections take defaults. Errors come
// in the order of the input: {"hud":1,"meta":null} reports hud although meta is declared first,
// and a repeated is_start_at_login is reported before the four missing fields. For u32, 4294967295
// passes and 4294967296 is an invalid value, while 10.5 is an invalid type.
const ReadCase READ_CASES[] = {
    // general: five required booleans
    {"general_missing_field", "general", R"({"is_start_at_login":true})",
     "missing field `is_allow_send_usage`", true},
    {"general_string_for_bool", "general",
     R"({"is_start_at_login":"yes","is_allow_send_usage":true,"is_check_beta_update":false,)"
     R"("is_auto_check_updates":false,"is_auto_send_crash_report_in_silent":false})",
     R"(invalid type: string "yes", expected a boolean)", true},
    {"general_array_form", "general", "[true,false,true,false,true]",
     R"({"is_start_at_login":true,"is_allow_send_usage":false,"is_check_beta_update":true,)"
     R"("is_auto_check_updates":false,"is_auto_send_crash_report_in_silent":true})"},
    {"general_short_array", "general", "[true,false,true,false]",
     "invalid length 4, expected struct GeneralSettings with 5 elements", true},
    {"general_duplicate", "general", R"({"is_start_at_login":true,"is_start_at_login":false})",
     "duplicate field `is_start_at_login`", true},
    // meta: the version texts may be absent from an object, not from an array
    {"meta_without_versions", "meta",
     R"({"time_first_launch":"t","time_last_launch":"u","launched_times":3,"is_develop_mode":false,)"
     R"("latest_crash_report_get_on_app_launch":"","latest_crash_report_get_on_feedback_send":""})",
     replaced(replaced(replaced(std::string(META_DEFAULT), R"("time_first_launch":"")",
                                R"("time_first_launch":"t")"),
                       R"("time_last_launch":"")", R"("time_last_launch":"u")"),
              R"("launched_times":0)", R"("launched_times":3)")},
    {"meta_array_needs_versions", "meta", "[null]",
     "invalid length 1, expected struct MetaSettings with 8 elements", true},
    {"meta_launched_times_max", "meta",
     replaced(std::string(META_DEFAULT), R"("launched_times":0)",
              R"("launched_times":18446744073709551615)"),
     replaced(std::string(META_DEFAULT), R"("launched_times":0)",
              R"("launched_times":18446744073709551615)")},
    {"meta_launched_times_negative", "meta",
     replaced(std::string(META_DEFAULT), R"("launched_times":0)", R"("launched_times":-1)"),
     "invalid value: integer `-1`, expected u64", true},
    {"meta_launched_times_fraction", "meta",
     replaced(std::string(META_DEFAULT), R"("launched_times":0)", R"("launched_times":1.5)"),
     "invalid type: floating point `1.5`, expected u64", true},
    {"meta_launched_times_null", "meta",
     replaced(std::string(META_DEFAULT), R"("launched_times":0)", R"("launched_times":null)"),
     "invalid type: null, expected u64", true},
    // clipboard: u32 limits
    {"clipboard_u32_max", "clipboard",
     R"({"max_history_size":4294967295,"thumbnail_width":0,"thumbnail_height":1})",
     R"({"max_history_size":4294967295,"thumbnail_width":0,"thumbnail_height":1})"},
    {"clipboard_above_u32", "clipboard",
     R"({"max_history_size":4294967296,"thumbnail_width":0,"thumbnail_height":1})",
     "invalid value: integer `4294967296`, expected u32", true},
    {"clipboard_negative", "clipboard",
     R"({"max_history_size":-1,"thumbnail_width":0,"thumbnail_height":1})",
     "invalid value: integer `-1`, expected u32", true},
    {"clipboard_fraction", "clipboard",
     R"({"max_history_size":10.5,"thumbnail_width":0,"thumbnail_height":1})",
     "invalid type: floating point `10.5`, expected u32", true},
    // hotkey: two fields read, the built-in list never taken from the text
    {"hotkey_only_active_names", "hotkey", R"({"active_key_scheme_names":["x"]})",
     "missing field `custom_key_schemes`", true},
    {"hotkey_without_active_names", "hotkey",
     R"({"custom_key_schemes":[],"built_in_key_schemes":"anything"})",
     R"({"active_key_scheme_names":["dravel_2_0_win"],"custom_key_schemes":[]})"},
    {"hotkey_stored_built_ins_ignored", "hotkey",
     R"({"active_key_scheme_names":[],"custom_key_schemes":[],"built_in_key_schemes":[],)"
     R"("built_in_key_schemes":[1]})",
     R"({"active_key_scheme_names":[],"custom_key_schemes":[]})"},
    {"hotkey_array_form", "hotkey", R"([["a","b"],[]])",
     R"({"active_key_scheme_names":["a","b"],"custom_key_schemes":[]})"},
    {"hotkey_short_array", "hotkey", R"([["a"]])",
     "invalid length 1, expected struct HotkeySettings with 2 elements", true},
    {"hotkey_bad_scheme", "hotkey", R"({"custom_key_schemes":[{"name_id":"a"}]})",
     "missing field `desc`", true},
    {"cheat_sheet_group_not_text", "cheat_sheet",
     R"({"is_window_pined":true,"is_close_on_caps_up":true,"hidden_grounps":[1]})",
     "invalid type: integer `1`, expected a string", true},
    {"hud_string", "hud", R"({"sequence_trace_show_menu":"no"})",
     R"(invalid type: string "no", expected a boolean)", true},
    {"hud_number", "hud", "3", "invalid type: integer `3`, expected struct HudSettings", true},
    // the whole record: absent sections take their defaults
    {"whole_empty_object", "whole", "{}", DEFAULTS_WITHOUT_BUILT_IN},
    {"whole_only_general", "whole",
     R"({"general":[true,true,false,false,false],"unknown":{"x":1}})",
     replaced(DEFAULTS_WITHOUT_BUILT_IN, R"("is_start_at_login":false)",
              R"("is_start_at_login":true)")},
    {"whole_short_array", "whole", std::string("[") + std::string(META_DEFAULT) + "]",
     DEFAULTS_WITHOUT_BUILT_IN},
    {"whole_meta_null", "whole", R"({"meta":null})",
     "invalid type: null, expected struct MetaSettings", true},
    {"whole_first_bad_section_in_key_order", "whole", R"({"hud":1,"meta":null})",
     "invalid type: integer `1`, expected struct HudSettings", true},
    {"whole_duplicate_section", "whole", R"({"hud":[true],"hud":[false]})", "duplicate field `hud`",
     true},
    {"whole_nine_elements", "whole", nine_sections(),
     "invalid length 9, expected fewer elements in array", true},
    {"whole_not_a_record", "whole", R"("x")",
     R"(invalid type: string "x", expected struct UserSettings)", true},
};

// The row's name becomes part of the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(UserSettings, ReadSection, ::testing::ValuesIn(READ_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto_engine::settings
