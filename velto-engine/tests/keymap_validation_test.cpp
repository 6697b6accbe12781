/*
 * Pins the exact output of the keymap configuration checks: the HTML text of warnings, the
 * warnings raised by validators and by the experimental-action gate, and the JSON reports for load
 * errors. Most tests walk a table of input and expected text. Warning lists are first flattened to
 * plain lines by a shared helper, so one string comparison covers kind, parameters, number and
 * order. Rendered warnings depend on the current locale, which each check sets through a scope
 * object. Load errors are covered in two halves: turning an error into a structured cause, and
 * writing a cause as JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "velto-engine/config/config_error_cause.hpp"
#include "velto-engine/config/keymap_warning.hpp"
#include "velto-engine/config/validate.hpp"
#include "velto-engine/i18n/detail/translation_table.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-engine/tests/locale_scope.hpp"
#include "velto-lib/fatal/fatal.hpp"

namespace {

using namespace velto_engine::config;
namespace ls = velto_lib::layer_schema;
namespace i18n = velto_engine::i18n;

// "kind key=value ..." for a list of warnings, one per line.
std::string describe(const std::vector<KeymapWarning>& warnings) {
    // An empty list gives an empty string, so an expected "" in the tables below means that no
    // warning was raised. Each warning ends with a newline, including the last. Parameters come
    // out in the container's own order, which the expected texts show as alphabetical: count, key,
    // line, path.
    std::string out;
    for (const auto& w : warnings) {
        out += w.kind;
        for (const auto& [name, value] : w.params) out += " " + name + "=" + value;
        out += "\n";
    }
    return out;
}

// --- render_warning -------------------------------------------------------------------------

struct RenderCase {
    // The parameters are given raw, as they would come from a keymap, while en and zh hold the
    // finished HTML. A parameter of <script> therefore appears in both texts as &lt;script&gt;,
    // with the fixed tags around it left as they are.
    KeymapWarning warning;
    std::string en, zh;
};

// One row per warning kind, plus an unknown kind at the end. That last row expects the same
// English sentence in both languages and its parameter x is ignored, so an unknown kind is
// rendered as text and does not throw.
std::vector<RenderCase> render_cases() {
    // Links are built from the same base the renderer's texts use, so the expectations follow it
    // if it changes. Holding it as a std::string lets the literals be joined with +. Chinese links
    // differ from the English ones by a /cn segment before /docs.
    const std::string site(i18n::detail::site_base());
    return {
        {{"version_minor_mismatch", {{"got", "1.2"}, {"current", "1.0"}}},
         "Config version mismatch: got <code>1.2</code>, expected <code>1.0</code>. Some features "
         "may not be available.",
         "配置版本不匹配：当前为 <code>1.2</code>，期望 <code>1.0</code>。部分功能可能不可用。"},
        {{"unknown_action_noop", {{"action", "<script>"}}},
         "Action <code>&lt;script&gt;</code> is not recognized and has been replaced with "
         "<code>noop</code>. Check the <a href=\"" +
             site + "/docs/configuration#actions\">action reference</a> for valid names.",
         "动作 <code>&lt;script&gt;</code> 未被识别，已替换为 <code>noop</code>（无操作）。请查阅 "
         "<a href=\"" +
             site + "/cn/docs/configuration#actions\">动作参考</a> 核对名称。"},
        {{"action_gated_by_stability",
          {{"action", "hotstring"}, {"location", "layer:a&b binding:x"}}},
         "Action <code>hotstring</code> at <code>layer:a&amp;b binding:x</code> has been replaced "
         "with <code>noop</code>. To opt into experimental actions, set "
         "<code>\"experimental_actions\": true</code> at the top of your config.",
         "动作 <code>hotstring</code>（位于 <code>layer:a&amp;b binding:x</code>）已替换为 "
         "<code>noop</code>（无操作）。如需启用实验性动作，请在配置顶层添加 "
         "<code>\"experimental_actions\": true</code>。"},
        {{"custom_modifier_shadows_os", {{"key", "cmd"}}},
         "<code>custom_modifiers</code> key <kbd>cmd</kbd> shadows a built-in OS modifier. OS "
         "modifiers are handled by hardware flags, so this declaration will have no effect. See "
         "<a href=\"" +
             site + "/docs/getting-started#custom-modifiers\">Custom Modifiers</a>.",
         "<code>custom_modifiers</code> 中的 <kbd>cmd</kbd> "
         "与内置系统修饰键同名。系统修饰键由硬件 flags 处理，因此这条声明不会生效。请参阅 <a "
         "href=\"" +
             site + "/cn/docs/getting-started#custom-modifiers\">自定义修饰键</a>。"},
        {{"base_layer_block", {{"layer", "base"}}},
         "Layer <code>base</code> has <code>type: \"base\"</code> and <code>on_miss: "
         "\"block\"</code>. All unmapped keys will be blocked, which may cause your keyboard to "
         "stop responding. If you can no longer type, quit Dravel, fix your keymap file, and "
         "restart. See <a href=\"" +
             site + "/docs/getting-started#layers\">Layers</a>.",
         "<code>base</code> 层被设定为 <code>type: \"base\"</code> 与 <code>on_miss: "
         "\"block\"</code>，所有未映射的按键都会被拦截，这可能导致键盘失灵。"
         "如果键盘已无法正常输入，请退出 Dravel，修改按键映射文件后重新启动。请参阅 <a href=\"" +
             site + "/cn/docs/getting-started#layers\">层</a>。"},
        {{"duplicate_key",
          {{"key", "dv-m>"}, {"path", "layers[0].bindings"}, {"line", "7"}, {"count", "3"}}},
         "Duplicate key <kbd>dv-m&gt;</kbd> in <code>layers[0].bindings</code> (line 7, 3 "
         "occurrences). JSON keeps only the LAST one, so the earlier definitions were discarded — "
         "if this is a <kbd>&gt;</kbd> sequence block, an entire submenu was dropped. Rename or "
         "merge them.",
         "<code>layers[0].bindings</code> 中的键 <kbd>dv-m&gt;</kbd> 重复了（第 7 行，共 3 处）。"
         "JSON 只保留最后一个，前面的定义已被丢弃 —— 如果它是 <kbd>&gt;</kbd> "
         "序列块，那么整个子菜单都没了。请改名或合并。"},
        {{"no_such_kind", {{"x", "y"}}},
         "Unknown warning: no_such_kind",
         "Unknown warning: no_such_kind"},
    };
}

// The same warning is rendered three times under different locales, so the language has to be
// looked up at each call and not fixed at the first one.
TEST(RenderWarning, EveryKindInBothLocalesWithKeymapValuesEscaped) {
    for (const RenderCase& c : render_cases()) {
        // Names the warning kind in a failure message, since all rows share the same three EXPECT
        // lines.
        SCOPED_TRACE(c.warning.kind);
        {
            // The inner braces end one locale scope before the next begins, so the scopes never
            // nest.
            LocaleScope en("en-US");
            EXPECT_EQ(render_warning(c.warning), c.en);
        }
        {
            LocaleScope zh("zh-CN");
            EXPECT_EQ(render_warning(c.warning), c.zh);
        }
        {
            // The bare code en has to select the same English text as en-US.
            LocaleScope unset("en");  // before the engine start sets a locale
            EXPECT_EQ(render_warning(c.warning), c.en);
        }
    }
}

// A known kind needs its full set of parameters. Here duplicate_key has its key but lacks path,
// line and count, and rendering throws instead of leaving gaps in the text.
TEST(RenderWarning, AWarningRaisedWithoutItsParametersIsAProgrammingError) {
    EXPECT_THROW((void)render_warning({"duplicate_key", {{"key", "a"}}}), velto_lib::FatalError);
}

// --- validate_custom_modifiers, validate_base_layers -----------------------------------------

TEST(ValidateCustomModifiers, WarnsForEveryOsModifierName) {
    // Seven names go in and three come back. The match is exact and case-sensitive: Ctrl passes
    // although ctrl_left is reported, and sided names such as opt_right count as well as the plain
    // cmd. caps, f13 and hyper are free to be declared.
    ls::Config config;
    for (const char* key : {"caps", "cmd", "f13", "ctrl_left", "opt_right", "Ctrl", "hyper"})
        config.custom_modifiers[key] = ls::CustomModifier{"dv", std::nullopt};
    EXPECT_EQ(describe(validate_custom_modifiers(config)),
              "custom_modifier_shadows_os key=cmd\n"
              "custom_modifier_shadows_os key=ctrl_left\n"
              "custom_modifier_shadows_os key=opt_right\n");
    // A config without custom modifiers yields an empty list.
    EXPECT_TRUE(validate_custom_modifiers(ls::Config{}).empty());
}

// A layer is reported only when three conditions hold together: type base, on_miss block, and
// enabled. Each layer that is not expected breaks exactly one of them: off is disabled, manual and
// apps have another type, pass and cont do not block.
TEST(ValidateBaseLayers, OnlyEnabledBaseLayersThatBlock) {
    auto layer = [](const char* id, ls::ActivationType type, ls::OnMiss on_miss, bool enabled) {
        ls::Layer l;
        l.id = id;
        l.activation.type = type;
        l.on_miss = on_miss;
        l.enabled = enabled;
        return l;
    };
    using ls::ActivationType;
    using ls::OnMiss;
    const std::vector<ls::Layer> layers = {
        layer("base", ActivationType::base, OnMiss::block, true),
        layer("off", ActivationType::base, OnMiss::block, false),
        layer("manual", ActivationType::manual, OnMiss::block, true),
        layer("apps", ActivationType::auto_app, OnMiss::block, true),
        layer("pass", ActivationType::base, OnMiss::pass_to_os, true),
        layer("cont", ActivationType::base, OnMiss::continue_, true),
        layer("second", ActivationType::base, OnMiss::block, true),
    };
    // Both matching layers are reported, in list order, so the check does not stop at the first
    // hit.
    EXPECT_EQ(describe(validate_base_layers(layers)),
              "base_layer_block layer=base\nbase_layer_block layer=second\n");
}

// --- find_duplicate_keys ---------------------------------------------------------------------

struct DuplicateCase {
    const char* name;
    std::string text;
    const char* expected;
};
// GoogleTest finds this overload through the namespace of DuplicateCase and uses it when it prints
// a parameter. Without it the struct would be shown as raw bytes.
void PrintTo(const DuplicateCase& c, std::ostream* os) {
    *os << c.name;
}

class FindDuplicateKeys : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(FindDuplicateKeys, ReportsEveryRepeatedNameAtItsLastOccurrence) {
    EXPECT_EQ(describe(find_duplicate_keys(GetParam().text)), GetParam().expected);
}

const DuplicateCase duplicate_cases[] = {
    {"three times in one bindings object",
     "{\n"
     "  \"version\": \"1.0\",\n"
     "  \"layers\": [{\n"
     "    \"id\": \"base\", \"on_miss\": \"continue\",\n"
     "    \"bindings\": {\n"
     "      \"dv-h\": \"left\",\n"
     "      \"dv-h\": \"right\",\n"
     "      // a comment\n"
     "      \"dv-h\": \"up\"\n"
     "    }\n"
     "  }]\n"
     "}\n",
     "duplicate_key count=3 key=dv-h line=9 path=layers[0].bindings\n"},
    {"root member, then a later layer: ordered by line",
     "{\"layers\": [{}, {\"bindings\": {\"a\": 1,\n\"a\": 2}}],\n\"version\": \"1\",\n"
     "\"version\": \"1.0\"}",
     "duplicate_key count=2 key=a line=2 path=layers[1].bindings\n"
     "duplicate_key count=2 key=version line=4 path=$\n"},
    {"vars and custom_modifiers count too",
     "{'vars': {'x': 1, 'x': 2}, 'custom_modifiers': {'caps': 'dv', 'caps': 'dw'}}",
     // Same line: the walk takes the last pushed first, so custom_modifiers comes before vars.
     "duplicate_key count=2 key=caps line=1 path=custom_modifiers\n"
     "duplicate_key count=2 key=x line=1 path=vars\n"},
    {"several names in one object keep their first-occurrence order",
     "{\"b\": 1, \"a\": 1, \"b\": 2, \"a\": 2}",
     "duplicate_key count=2 key=b line=1 path=$\nduplicate_key count=2 key=a line=1 path=$\n"},
    {"carriage returns alone count as line breaks", "{\r\"a\": 1,\r\r\"a\": 2}",
     "duplicate_key count=2 key=a line=4 path=$\n"},
    {"CR LF counts once", "{\r\n\"a\": 1,\r\n\r\n\"a\": 2}",
     "duplicate_key count=2 key=a line=4 path=$\n"},
    {"nested arrays", "[[{\"k\": 1, \"k\": 2}]]",
     "duplicate_key count=2 key=k line=1 path=[0][0]\n"},
    {"a shorthand key and its flattened form are different names",
     "{\"bindings\": {\"dv-m j\": 1, \"dv-m>\": {\"j\": 2}, \"dv-m  j\": 3}}", ""},
    {"no duplicates", "{\"a\": {\"a\": {\"a\": 1}}}", ""},
    {"text that does not parse", "{\"a\": 1, \"a\": ", ""},
    {"text without a value", "// nothing\n", ""},
};
INSTANTIATE_TEST_SUITE_P(Texts, FindDuplicateKeys, ::testing::ValuesIn(duplicate_cases));

// --- gate_experimental_actions ---------------------------------------------------------------

TEST(GateExperimentalActions, TurnsGatedActionsIntoNoopWithAWarning) {
    using A = ls::ActionTagged;
    // experimental is the opt-in flag passed to the gate. The show_app_info row sets it and still
    // expects noop, so opting in frees hotstring but not every gated action.
    struct Case {
        const char* name;
        A action;
        bool experimental;
        A expected;
        const char* warnings;
    };
    // In the sequence row only the middle action is swapped for noop. The list keeps its length
    // and order, and the warning carries the location of the whole binding, not a position in the
    // sequence.
    const Case cases[] = {
        {"hotstring without opt-in", A::Hotstring{"hi"}, false, A::Noop{},
         "action_gated_by_stability action=hotstring location=layer:base binding:dv-h\n"},
        {"hotstring with opt-in", A::Hotstring{"hi"}, true, A::Hotstring{"hi"}, ""},
        {"show_app_info always", A::ShowAppInfo{}, true, A::Noop{},
         "action_gated_by_stability action=show_app_info location=layer:base binding:dv-h\n"},
        {"hidden_show_keyboard_map always", A::HiddenShowKeyboardMap{}, false, A::Noop{},
         "action_gated_by_stability action=hidden_show_keyboard_map location=layer:base "
         "binding:dv-h\n"},
        {"sequence keeps its other actions",
         A::ActionSequence{{A::ShellAction{"x"}, A::Hotstring{"hi"}, A::ShowPreferences{}}}, false,
         A::ActionSequence{{A::ShellAction{"x"}, A::Noop{}, A::ShowPreferences{}}},
         "action_gated_by_stability action=hotstring location=layer:base binding:dv-h\n"},
        {"other kinds untouched", A::ToggleCapsLock{}, false, A::ToggleCapsLock{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate rewrites the action in place and appends to the list it is given, so each row
        // works on its own copy and starts with an empty list.
        A action = c.action;
        std::vector<KeymapWarning> warnings;
        gate_experimental_actions(action, "layer:base binding:dv-h", c.experimental, warnings);
        EXPECT_EQ(action, c.expected);
        EXPECT_EQ(describe(warnings), c.warnings);
    }
}

// --- config_error_report ---------------------------------------------------------------------

TEST(ConfigErrorReport, WritesEachCauseWithItsMembersInOrder) {
    // With no extra names declared, hyper is not a known modifier, which is why hyper-x ends in
    // InvalidModifier with the define_custom_modifier suggestion.
    const ExtraNames none;
    std::vector<LocatedKeyError> findings;
    // Each key fails in a different way or with a different suggestion, and each has to be
    // rejected, because error() is read without a check. Later rows use the findings by position,
    // so the order of this list matters.
    for (const char* key : {"ctrl-slash", "hyper-x", "ctrl-ctrl-a", "ctrl-", "a  b", " ", "A"}) {
        findings.push_back(
            {std::string("layer:base binding:") + key, check_key_syntax(key, none).error()});
    }
    // Shows that the location is free text carried through unchanged and separate from the key:
    // the report says "hyper-x action" there while input stays hyper-x.
    findings[1].location += " action";
    struct Case {
        ConfigErrorCause cause;
        const char* expected;
    };
    // Optional members are left out, not written as null: TrailingHyphen has no name or
    // suggestion, and define_custom_modifier has no params. For the key " " the location keeps the
    // space while input is empty, whereas "a  b" keeps both inner spaces. An empty list of
    // findings still writes "errors":[].
    const Case cases[] = {
        {cause::KeyValidation{{findings[0]}},
         R"({"type":"key_validation","errors":[{"location":"layer:base binding:ctrl-slash","error":{"input":"ctrl-slash","kind":{"type":"InvalidKey","name":"slash","suggestion":{"key":"use_literal","params":{"literal":"/"}}}}}]})"},
        {cause::KeyValidation{findings},
         R"({"type":"key_validation","errors":[)"
         R"({"location":"layer:base binding:ctrl-slash","error":{"input":"ctrl-slash","kind":{"type":"InvalidKey","name":"slash","suggestion":{"key":"use_literal","params":{"literal":"/"}}}}},)"
         R"({"location":"layer:base binding:hyper-x action","error":{"input":"hyper-x","kind":{"type":"InvalidModifier","name":"hyper","suggestion":{"key":"define_custom_modifier"}}}},)"
         R"({"location":"layer:base binding:ctrl-ctrl-a","error":{"input":"ctrl-ctrl-a","kind":{"type":"DuplicateModifier","name":"ctrl"}}},)"
         R"({"location":"layer:base binding:ctrl-","error":{"input":"ctrl-","kind":{"type":"TrailingHyphen"}}},)"
         R"({"location":"layer:base binding:a  b","error":{"input":"a  b","kind":{"type":"EmptyCombo"}}},)"
         R"({"location":"layer:base binding: ","error":{"input":"","kind":{"type":"Empty"}}},)"
         R"({"location":"layer:base binding:A","error":{"input":"A","kind":{"type":"InvalidKey","name":"A","suggestion":{"key":"use_lowercase","params":{"lower":"a"}}}}}]})"},
        {cause::VersionMismatch{"2.0", "1.0"},
         R"({"type":"version_mismatch","got":"2.0","current":"1.0"})"},
        {cause::SequencePrefixConflict{"base", "dv-m", "dv-m j"},
         R"({"type":"sequence_prefix_conflict","layer_id":"base","leaf_key":"dv-m","prefix_key":"dv-m j"})"},
        {cause::DirectiveSequenceLeaf{"base", "dv-x y"},
         R"({"type":"directive_sequence_leaf","layer_id":"base","key":"dv-x y"})"},
        {cause::NestedSugar{{{"dv-m>", SugarErrorKind::ref_supplied_structure},
                             {"\"q\"", SugarErrorKind::empty_child_key}}},
         R"({"type":"nested_sugar","errors":[{"kind":"ref_supplied_structure","key":"dv-m>"},{"kind":"empty_child_key","key":"\"q\""}]})"},
        {cause::KeyValidation{}, R"({"type":"key_validation","errors":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto text = config_error_report(c.cause);
        // Stops the test before the text is read when the report could not be written, and prints
        // the error's message.
        ASSERT_TRUE(text.has_value()) << text.error().message;
        EXPECT_EQ(*text, c.expected);
    }
}

// The byte 0xFF cannot occur in UTF-8, so the string has no valid JSON form. The failure comes
// back as a result without a value, not as partial text.
TEST(ConfigErrorReport, TextThatIsNoUtf8CannotBeWritten) {
    EXPECT_FALSE(config_error_report(cause::VersionMismatch{"\xff", "1.0"}).has_value());
}

// The mapping keeps the data of the error and drops the file path. Five kinds give a cause and the
// other four give nullopt, so a caller must handle a load error that has no structured form.
TEST(StructuredCause, OnlyTheFiveLoadErrorsThatHaveOne) {
    using E = KeymapLoadError;
    // The same path goes into every error and appears in none of the expected causes.
    const std::filesystem::path p = "keymap.jsonc";
    EXPECT_EQ(structured_cause(E{p, E::UnsupportedVersion{"2.0", "1.0"}}),
              ConfigErrorCause(cause::VersionMismatch{"2.0", "1.0"}));
    EXPECT_EQ(structured_cause(E{p, E::SequenceConflict{"l", "a", "a b"}}),
              ConfigErrorCause(cause::SequencePrefixConflict{"l", "a", "a b"}));
    EXPECT_EQ(structured_cause(E{p, E::DirectiveSequenceLeaf{"l", "a b"}}),
              ConfigErrorCause(cause::DirectiveSequenceLeaf{"l", "a b"}));
    const LocatedKeyError finding{"layer:l binding:x", {"x", key_error::Empty{}}};
    // Only the list of findings reaches the cause. The preformatted text beside it is dropped.
    EXPECT_EQ(structured_cause(E{p, E::KeyValidation{"  [layer:l binding:x] ...", {finding}}}),
              ConfigErrorCause(cause::KeyValidation{{finding}}));
    const SugarError sugar{"k>", SugarErrorKind::empty_continuation_map};
    EXPECT_EQ(structured_cause(E{p, E::NestedSugar{{sugar}}}),
              ConfigErrorCause(cause::NestedSugar{{sugar}}));
    // Read, parse, deserialize and unsupported-binding errors carry details too, yet they yield no
    // cause.
    EXPECT_EQ(structured_cause(E{p, E::Read{"gone"}}), std::nullopt);
    EXPECT_EQ(structured_cause(E{p, E::JsoncParse{"x"}}), std::nullopt);
    EXPECT_EQ(structured_cause(E{p, E::Deserialize{"x"}}), std::nullopt);
    EXPECT_EQ(structured_cause(E{p, E::UnsupportedBinding{"tap_hold", "layer:l key:x"}}),
              std::nullopt);
}

}  // namespace
