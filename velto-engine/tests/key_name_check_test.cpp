/*
 * Checks how key texts are judged, which error and suggestion a refused text gets, and how these
 * read in English and Chinese. A table of texts runs through check_key_syntax, and the describe
 * helpers flatten each result to one line, so a single string comparison covers the error kind,
 * the name at fault, the input and the suggestion. Further tests send whole actions through
 * check_action_keys and compare the plain and the translated messages. The message functions take
 * no locale argument, so those tests set the locale for a scope around the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "velto-engine/config/key_name_check.hpp"
#include "velto-engine/i18n/detail/translation_table.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-engine/tests/locale_scope.hpp"

namespace {

using namespace velto_engine::config;
namespace ls = velto_lib::layer_schema;
namespace i18n = velto_engine::i18n;

// Gives the suggestion's code, then its parameters as name=value in their stored order:
// use_literal with literal "/" becomes "use_literal literal=/".
std::string describe(const KeySuggestion& s) {
    std::string out = s.key;
    for (const auto& [name, value] : s.params) out += " " + name + "=" + value;
    return out;
}

// A result in one line: "ok ctrl-shift-a b" or "InvalidKey 'bar' in 'foo-bar': unknown_key".
std::string describe(const std::expected<std::vector<ls::KeyCombo>, KeyError>& r) {
    if (r) {
        std::string out = "ok";
        for (const auto& c : *r) out += " " + ls::to_key_syntax(c);
        return out;
    }
    const KeyError& e = r.error();
    std::string out(kind_name(e.kind));
    // Each error kind is a type of its own. The requires checks ask at compile time whether it has
    // a name or a suggestion, so TrailingHyphen, which has no name, prints just its kind and the
    // input.
    std::visit(
        [&](const auto& k) {
            if constexpr (requires { k.name; }) out += " '" + k.name + "'";
            // The input is the text as the check kept it, with outer whitespace removed: " a  b "
            // is reported as 'a  b'.
            out += " in '" + e.input + "'";
            if constexpr (requires { k.suggestion; })
                if (k.suggestion) out += ": " + describe(*k.suggestion);
        },
        e.kind);
    return out;
}

// One text with the extra names allowed for it. An extra name counts as a modifier and as a key:
// "dv-h" passes with {"dv"} and fails without it, and "shift_left" alone passes once it is listed.
struct Case {
    const char* text;
    ExtraNames extra;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the struct's raw bytes instead of the text.
void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class CheckKeySyntax : public ::testing::TestWithParam<Case> {};

TEST_P(CheckKeySyntax, JudgesEveryName) {
    EXPECT_EQ(describe(check_key_syntax(GetParam().text, GetParam().extra)), GetParam().expected);
}

// Neighbouring rows pin down the order of the checks. Modifiers are judged left to right and the
// first fault is reported: "ctrl-ctrl-hyper-a" is a duplicate, "hyper-ctrl-ctrl-a" an invalid
// modifier. Duplicates are found after aliases are resolved, so "cmd-super-a" repeats super, while
// shift beside shift_left is no repeat. Hints for key names ignore case, even for the Kelvin sign
// U+212A standing in for a K, but hints for modifiers do not: "control" gets one and "Control" is
// merely unknown.
const Case cases[] = {
    // Valid texts; modifiers sorted by rank, then by their bytes.
    {"ctrl-shift-a", {}, "ok ctrl-shift-a"},
    {"shift-ctrl-a", {}, "ok ctrl-shift-a"},
    {"alt-cmd-f13", {}, "ok alt-cmd-f13"},
    {"super-win_left-alt_right-shift_left-ctrl-x",
     {},
     "ok ctrl-alt_right-shift_left-super-win_left-x"},
    {"shift-shift_left-a", {}, "ok shift-shift_left-a"},
    {"win-ctrl_right-ctrl_left-q", {}, "ok ctrl_left-ctrl_right-win-q"},
    {"dv-shift-h", {"dv"}, "ok shift-dv-h"},
    {"  ctrl-x   ", {}, "ok ctrl-x"},
    {"ctrl-x dv-y z", {"dv"}, "ok ctrl-x dv-y z"},
    {"kp_enter", {}, "ok kp_enter"},
    {"f20", {}, "ok f20"},
    {"backtick", {}, "ok backtick"},
    {"/", {}, "ok /"},
    {"caps", {}, "ok caps"},
    {"f13", {"f13"}, "ok f13"},
    {"shift_left", {"shift_left"}, "ok shift_left"},
    // Extra names.
    {"dv-h", {"dv"}, "ok dv-h"},
    {"dv-h", {}, "InvalidModifier 'dv' in 'dv-h': unknown_modifier"},
    {"caps-a", {"caps"}, "ok caps-a"},
    {"caps-a", {}, "InvalidModifier 'caps' in 'caps-a': key_not_modifier name=caps"},
    {"x-y", {}, "InvalidModifier 'x' in 'x-y': key_not_modifier name=x"},
    // Modifier names.
    {"command-c", {}, "InvalidModifier 'command' in 'command-c': use_super_or_cmd"},
    {"control-c", {}, "InvalidModifier 'control' in 'control-c': use_ctrl"},
    {"option-c", {}, "InvalidModifier 'option' in 'option-c': use_alt_or_opt"},
    {"windows-c", {}, "InvalidModifier 'windows' in 'windows-c': use_super_or_win"},
    {"hyper-x", {}, "InvalidModifier 'hyper' in 'hyper-x': define_custom_modifier"},
    {"Ctrl-c", {}, "InvalidModifier 'Ctrl' in 'Ctrl-c': unknown_modifier"},
    {"Control-c", {}, "InvalidModifier 'Control' in 'Control-c': unknown_modifier"},
    {"ctrl--a", {}, "InvalidModifier '' in 'ctrl--a': unknown_modifier"},
    {"-a", {}, "InvalidModifier '' in '-a': unknown_modifier"},
    {"ctrl-ctrl-a", {}, "DuplicateModifier 'ctrl' in 'ctrl-ctrl-a'"},
    {"cmd-super-a", {}, "DuplicateModifier 'super' in 'cmd-super-a'"},
    {"opt_left-alt_left-a", {}, "DuplicateModifier 'alt_left' in 'opt_left-alt_left-a'"},
    {"ctrl-ctrl-hyper-a", {}, "DuplicateModifier 'ctrl' in 'ctrl-ctrl-hyper-a'"},
    {"hyper-ctrl-ctrl-a",
     {},
     "InvalidModifier 'hyper' in 'hyper-ctrl-ctrl-a': define_custom_modifier"},
    {"dv-dv-a", {"dv"}, "DuplicateModifier 'dv' in 'dv-dv-a'"},
    // Key names.
    {"ctrl-slash", {}, "InvalidKey 'slash' in 'ctrl-slash': use_literal literal=/"},
    {"ctrl-Slash", {}, "InvalidKey 'Slash' in 'ctrl-Slash': use_literal literal=/"},
    {"ctrl-$", {}, "InvalidKey '$' in 'ctrl-$': use_shift_combo correct=shift-4"},
    {"\"", {}, "InvalidKey '\"' in '\"': use_shift_combo correct=shift-'"},
    {"ctrl-Return", {}, "InvalidKey 'Return' in 'ctrl-Return': use_instead correct=enter"},
    {"RETURN", {}, "InvalidKey 'RETURN' in 'RETURN': use_instead correct=enter"},
    {"BRAC\u212aETLEFT",
     {},
     "InvalidKey 'BRAC\u212aETLEFT' in 'BRAC\u212aETLEFT': use_literal literal=["},
    {"ctrl-del", {}, "InvalidKey 'del' in 'ctrl-del': use_delete_or_backspace"},
    {"\\", {}, "InvalidKey '\\' in '\\': use_backslash"},
    {"`", {}, "InvalidKey '`' in '`': use_backtick_literal"},
    {"grave", {}, "InvalidKey 'grave' in 'grave': use_instead correct=backtick"},
    {"ctrl-A", {}, "InvalidKey 'A' in 'ctrl-A': use_lowercase lower=a"},
    {"ctrl-F5", {}, "InvalidKey 'F5' in 'ctrl-F5': unknown_key"},
    {"ctrl-Space", {}, "InvalidKey 'Space' in 'ctrl-Space': unknown_key"},
    {"f21", {}, "InvalidKey 'f21' in 'f21': unknown_key"},
    {"Esc", {}, "InvalidKey 'Esc' in 'Esc': unknown_key"},
    {"shift_left", {}, "InvalidKey 'shift_left' in 'shift_left': unknown_key"},
    {"\u212a", {}, "InvalidKey '\u212a' in '\u212a': unknown_key"},
    {"foo-bar", {}, "InvalidKey 'bar' in 'foo-bar': unknown_key"},  // key before modifiers
    {"ctrl-x foo", {}, "InvalidKey 'foo' in 'ctrl-x foo': unknown_key"},
    {"foo bar", {}, "InvalidKey 'foo' in 'foo bar': unknown_key"},  // the first step decides
    {"a\tb", {}, "InvalidKey 'a\tb' in 'a\tb': unknown_key"},       // only U+0020 separates steps
    // Shape.
    {"ctrl-", {}, "TrailingHyphen in 'ctrl-'"},
    {"-", {}, "TrailingHyphen in '-'"},
    {"a  b", {}, "EmptyCombo in 'a  b'"},
    {" \u3000a  b ", {}, "EmptyCombo in 'a  b'"},
    {"", {}, "Empty in ''"},
    {" \t\u00a0", {}, "Empty in ''"},
};
// No name generator is given, so the tests are numbered by row; a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Texts, CheckKeySyntax, ::testing::ValuesIn(cases));

TEST(CheckActionKeys, ChecksEveryComboOfSendKeysAlsoInsideSequences) {
    // The parse result is dereferenced unchecked, so the text must parse. Parsing accepts unknown
    // names such as "comma" and "Ctrl", which leaves them for the check under test.
    auto keys = [](const char* text) {
        return ActionTagged(ActionTagged::KeySequence{*ls::parse_key_syntax(text)});
    };
    // Two of the five entries hold a fault: "comma" inside a repeated group, which must be
    // reported once despite the "*2", and "Ctrl" one sequence deeper. The hotstring would fail as
    // key text but is not one, and the empty key sequence has nothing to report.
    const ActionTagged action = ActionTagged::ActionSequence{{
        keys("ctrl-q"),
        keys("(shift-x ctrl-comma)*2"),
        ActionTagged::Hotstring{"not-keys"},
        ActionTagged::ActionSequence{{keys("Ctrl-v dv-b")}},
        ActionTagged::KeySequence{},
    }};
    std::vector<LocatedKeyError> findings;
    // With "dv" as an extra name, "dv-b" in the inner sequence is accepted and adds no finding.
    check_action_keys(action, "layer:base binding:dv-h", {"dv"}, findings);
    ASSERT_EQ(findings.size(), 2u);
    // The location is the caller's text plus " action", the same for the nested finding below; the
    // depth inside the sequence does not show.
    EXPECT_EQ(findings[0].location, "layer:base binding:dv-h action");
    EXPECT_EQ(to_string(findings[0].error), "invalid key 'comma' in 'ctrl-comma'");
    EXPECT_EQ(findings[1].location, "layer:base binding:dv-h action");
    EXPECT_EQ(to_string(findings[1].error), "invalid modifier 'Ctrl' in 'Ctrl-v'");

    findings.clear();
    // "foo-bar" would be refused as key text, so an empty list shows that a shell command is not
    // read as keys.
    check_action_keys(ActionTagged::ShellAction{"foo-bar"}, "x", {}, findings);
    EXPECT_TRUE(findings.empty());
}

// The plain message leaves out the suggestion, as "hyper-x" shows, and a text of two spaces counts
// as empty because it is trimmed first.
TEST(KeyErrorDisplay, EnglishTextsOfEveryKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"foo-bar", "invalid key 'bar' in 'foo-bar'"},
        {"hyper-x", "invalid modifier 'hyper' in 'hyper-x'"},
        {"ctrl-ctrl-a", "duplicate modifier 'ctrl' in 'ctrl-ctrl-a'"},
        {"ctrl-", "trailing hyphen in 'ctrl-' (key name missing)"},
        {"a  b", "empty combo segment in 'a  b'"},
        {"  ", "empty binding key"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto r = check_key_syntax(text, {});
        // An accepted text has no error to read below, so the test stops here, and the remaining
        // cases with it.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(to_string(r.error()), expected);
        EXPECT_EQ(fmt::format("{}", r.error()), expected);
    }
}

TEST(KeyErrorText, TranslatedInBothLocalesWithKeymapValuesEscaped) {
    // The expected links are built from the same base address as the messages, so they follow a
    // change of it; that is why the expected texts are std::string.
    const std::string site(i18n::detail::site_base());
    struct Case {
        const char* text;
        std::string en, zh;
    };
    // Names, inputs and suggestion values come from the keymap and end up in HTML, so the rows
    // cover each escaped character: "<" and ">" in a name, the double quote, the apostrophe in the
    // suggested "shift-'", and "&" in a whole input.
    const Case cases[] = {
        {"ctrl-slash",
         "Invalid key <kbd>slash</kbd>. Use the literal <kbd>/</kbd> instead. Only "
         "<kbd>minus</kbd>, <kbd>backslash</kbd>, and <kbd>backtick</kbd> require word names.",
         "无效的按键 <kbd>slash</kbd>。请使用字面量 <kbd>/</kbd>。只有 <kbd>minus</kbd>、"
         "<kbd>backslash</kbd> 和 <kbd>backtick</kbd> 需要使用单词名称。"},
        {"ctrl-<b>",
         "Invalid key <kbd>&lt;b&gt;</kbd>. Unknown key name. Check <a href=\"" + site +
             "/docs/getting-started#key-vocabulary\">Key Vocabulary</a>.",
         "无效的按键 <kbd>&lt;b&gt;</kbd>。未知的按键名称，请查阅<a href=\"" + site +
             "/cn/docs/getting-started#key-vocabulary\">按键词汇表</a>。"},
        {"\"",
         "Invalid key <kbd>&quot;</kbd>. Use <kbd>shift-&#39;</kbd> instead. Keys must "
         "reference physical US QWERTY positions, not Shift-produced characters.",
         "无效的按键 <kbd>&quot;</kbd>。请使用 <kbd>shift-&#39;</kbd>。按键必须对应物理 US QWERTY "
         "键位，而非 Shift 产生的字符。"},
        {"x-a",
         "Invalid modifier <kbd>x</kbd>. <kbd>x</kbd> is a key, not a modifier. To use it "
         "as a modifier, define it in <code>custom_modifiers</code> first.",
         "无效的修饰键 <kbd>x</kbd>。<kbd>x</kbd> "
         "是一个按键，不是修饰键。若要将其用作修饰键，请先在 "
         "<code>custom_modifiers</code> 中定义。"},
        {"ctrl-ctrl-a", "Duplicate modifier <kbd>ctrl</kbd> in combo <kbd>ctrl-ctrl-a</kbd>.",
         "组合 <kbd>ctrl-ctrl-a</kbd> 中修饰键 <kbd>ctrl</kbd> 重复。"},
        {"a&b-", "Trailing hyphen in <kbd>a&amp;b-</kbd> (key name missing).",
         "<kbd>a&amp;b-</kbd> 末尾有多余的连字符（缺少按键名称）。"},
        {"a  b", "Empty combo segment in <kbd>a  b</kbd>.", "<kbd>a  b</kbd> 中存在空的组合段。"},
        {"", "Empty binding key.", "绑定按键为空。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = check_key_syntax(c.text, {});
        ASSERT_FALSE(r.has_value());
        {
            // Each locale has its own block, so the English scope has ended before the Chinese one
            // begins.
            LocaleScope en("en-US");
            EXPECT_EQ(key_error_text(r.error()), c.en);
        }
        {
            LocaleScope zh("zh-CN");
            EXPECT_EQ(key_error_text(r.error()), c.zh);
        }
    }
}

TEST(KeySuggestionText, AbsentGivesNothingAndEveryCodeHasATemplate) {
    EXPECT_EQ(key_suggestion_text(std::nullopt), "");
    LocaleScope en("en-US");
    EXPECT_EQ(key_suggestion_text(KeySuggestion{"use_instead", {{"correct", "esc"}}}),
              "Use <kbd>esc</kbd> instead.");
    // The codes are listed by hand: a new suggestion code is covered here after it is added. The
    // lookups name their locale themselves and do not depend on the English scope above.
    for (const char* code :
         {"define_custom_modifier", "key_not_modifier", "unknown_key", "unknown_modifier",
          "use_alt_or_opt", "use_backslash", "use_backtick_literal", "use_ctrl",
          "use_delete_or_backspace", "use_instead", "use_literal", "use_lowercase",
          "use_shift_combo", "use_super_or_cmd", "use_super_or_win"}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(
            i18n::translate("zh-CN", std::string("config.key_suggestion.") + code).has_value());
        EXPECT_TRUE(
            i18n::translate("en-US", std::string("config.key_suggestion.") + code).has_value());
    }
}

}  // namespace
