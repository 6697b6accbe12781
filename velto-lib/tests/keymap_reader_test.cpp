// The keymap reader: what each document form reads as, and the exact text of each failure.
#include "velto-lib/layer_schema/config_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/tests/keymap_print.hpp"

namespace velto_lib::layer_schema {
namespace {

using json::Json;
using A = ActionTagged;

// Records a failure but lets the test go on with a default Json value, since the fatal gtest
// macros can't be used in a function that returns a value. A typing error in a test document thus
// shows up as "bad test JSON" and not just as an odd reader error.
Json parse(std::string_view text) {
    auto value = json::parse_json(text);
    if (!value) ADD_FAILURE() << "bad test JSON: " << value.error().text() << " in " << text;
    return value ? *value : Json{};
}

// A document with one layer whose only binding "k" has `binding` as its value.
std::string with_binding(std::string_view binding) {
    // The text is pasted in unquoted, so it has to be complete JSON: a string binding needs its
    // own quotes, as in R"("ctrl-")". The other members of the document are valid, which leaves
    // the binding as the one possible source of an error. The closing text ends the bindings, the
    // layer, the layer list and the document, in that order.
    return std::string(R"({"version": "1", "layers": [{"id": "l", "on_miss": "block", )"
                       R"("bindings": {"k": )") +
           std::string(binding) + "}}]}";
}

// Takes the members without the surrounding braces, so that a case can leave out a required member
// or give it a wrong type.
std::string with_layer(std::string_view members) {
    return std::string(R"({"version": "1", "layers": [{)") + std::string(members) + "}]}";
}

// Uses the long form with "type": "action", so the action text reaches the action reader even when
// it is null, a boolean or an array. Given null it builds {"type": "action", "action": null} as
// the binding.
std::string with_action(std::string_view action) {
    return with_binding(std::string(R"({"type": "action", "action": )") + std::string(action) +
                        "}");
}

// One document that must be refused, with the complete message expected for it.
struct FailureCase {
    // Becomes part of the gtest test name, so it must be unique within the table and consist of
    // letters, digits and underscores.
    std::string_view name;
    // Owns its text because many documents are built by the helpers above; a view of their
    // temporary result would dangle once the table is initialised.
    std::string document;
    std::string_view error;
};
// gtest finds this overload through the namespace of the type. Without it, failure output would
// show the raw bytes of the struct instead of the case name.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds no state of its own; it ties the parameter type to the test below.
class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, FailsWithExactText) {
    // Parsing happens in the test body rather than while the table is built, so broken test JSON
    // is reported under the case that contains it.
    const auto result = read_config(parse(GetParam().document));
    // Fatal, because error() may not be called on a result that holds a value. The printed config
    // is built just when the assertion fails and shows what the reader accepted by mistake.
    ASSERT_FALSE(result.has_value()) << ::testing::PrintToString(*result);
    // Compares the whole text, not a part of it: changing a word, a backtick or the order of the
    // listed variants in a message breaks its case here.
    EXPECT_EQ(result.error().message, GetParam().error);
}

// Several rows fix which of two problems is reported: a missing `version` comes before `layers`,
// `id` before `on_miss`, `trigger` before `action` and `tap` before `hold`. Reordering the checks
// in the reader changes these messages. Versions split at the first point, so "1.2.3" has the
// major part 1 and the bad minor part "2.3"; 4294967296 is 2 to the power of 32, one more than an
// unsigned 32-bit number holds. A bad "when" is refused even on a directive, which would otherwise
// drop it.
const FailureCase FAILURES[] = {
    // Root
    {"root_not_object", "[]", "invalid type: sequence, expected struct Config"},
    {"no_version_no_layers", "{}", "missing field `version`"},
    {"no_layers", R"({"version": "1"})", "missing field `layers`"},
    {"layers_not_array", R"({"version": "1", "layers": {}})",
     "invalid type: map, expected a sequence"},
    {"timeout_negative", R"({"version": "1", "layers": [], "key_sequence_timeout_ms": -5})",
     "invalid value: integer `-5`, expected u64"},
    {"timeout_fraction", R"({"version": "1", "layers": [], "key_sequence_timeout_ms": 2.5})",
     "invalid type: floating point `2.5`, expected u64"},
    {"timeout_text", R"({"version": "1", "layers": [], "key_sequence_timeout_ms": "9"})",
     "invalid type: string \"9\", expected u64"},
    {"experimental_not_bool", R"({"version": "1", "layers": [], "experimental_actions": 1})",
     "invalid type: integer `1`, expected a boolean"},
    // Version
    {"version_number", R"({"version": 1, "layers": []})",
     "invalid type: integer `1`, expected a string"},
    {"version_three_parts", R"({"version": "1.2.3", "layers": []})",
     "invalid version minor: '2.3'"},
    {"version_major_zero", R"({"version": "0.9", "layers": []})", "version major must be >= 1"},
    {"version_leading_blank", R"({"version": " 1.0", "layers": []})",
     "invalid version major: ' 1'"},
    {"version_trailing_point", R"({"version": "1.", "layers": []})", "invalid version minor: ''"},
    {"version_minus", R"({"version": "-1", "layers": []})", "invalid version major: '-1'"},
    {"version_two_plus", R"({"version": "++1", "layers": []})", "invalid version major: '++1'"},
    {"version_overflow", R"({"version": "4294967296", "layers": []})",
     "invalid version major: '4294967296'"},
    // Layer
    {"layer_not_object", R"({"version": "1", "layers": ["x"]})",
     "invalid type: string \"x\", expected struct Layer"},
    {"layer_no_on_miss", with_layer(R"("id": "l", "bindings": {})"), "missing field `on_miss`"},
    {"layer_no_id_first", with_layer(R"("bindings": {})"), "missing field `id`"},
    {"layer_no_bindings", with_layer(R"("id": "l", "on_miss": "block")"),
     "missing field `bindings`"},
    {"layer_enabled_null",
     with_layer(R"("id": "l", "on_miss": "block", "bindings": {}, "enabled": null)"),
     "invalid type: null, expected a boolean"},
    {"layer_name_number", with_layer(R"("id": "l", "name": 3, "on_miss": "block", "bindings": {})"),
     "invalid type: integer `3`, expected a string"},
    {"on_miss_unknown", with_layer(R"("id": "l", "on_miss": "stop", "bindings": {})"),
     "unknown variant `stop`, expected one of `continue`, `block`, `pass_to_os`"},
    {"on_miss_number", with_layer(R"("id": "l", "on_miss": 1, "bindings": {})"),
     "invalid type: integer `1`, expected string or map"},
    {"activation_text",
     with_layer(R"("id": "l", "activation": "manual", "on_miss": "block", "bindings": {})"),
     "invalid type: string \"manual\", expected internally tagged enum LayerActivation"},
    {"activation_no_type",
     with_layer(R"("id": "l", "activation": {}, "on_miss": "block", "bindings": {})"),
     "missing field `type`"},
    {"activation_type_number",
     with_layer(R"("id": "l", "activation": {"type": 2}, "on_miss": "block", "bindings": {})"),
     "invalid type: integer `2`, expected variant identifier"},
    {"activation_unknown",
     with_layer(R"("id": "l", "activation": {"type": "app"}, "on_miss": "block", "bindings": {})"),
     "unknown variant `app`, expected one of `base`, `manual`, `auto_app`"},
    {"auto_app_without_ids",
     with_layer(
         R"("id": "l", "activation": {"type": "auto_app"}, "on_miss": "block", "bindings": {})"),
     "missing field `bundle_ids`"},
    {"bindings_array", with_layer(R"("id": "l", "on_miss": "block", "bindings": [])"),
     "invalid type: sequence, expected a map"},
    // Binding values
    {"binding_blank_text", with_binding(R"("  ")"), "empty key syntax string"},
    {"binding_bad_syntax", with_binding(R"("ctrl-")"),
     "invalid combo \"ctrl-\": trailing hyphen (key name missing)"},
    {"binding_number", with_binding("7"),
     "invalid type: integer `7`, expected a string shorthand (directive keyword or key syntax) "
     "or a binding object"},
    {"binding_null", with_binding("null"),
     "invalid type: null, expected a string shorthand (directive keyword or key syntax) or a "
     "binding object"},
    {"binding_label_only", with_binding(R"({"label": "x"})"),
     "binding object must have either a \"type\" field (for temporal bindings) or an \"action\" "
     "field (for action type)"},
    {"binding_type_unknown_no_action", with_binding(R"({"type": "foo"})"),
     "binding object must have either a \"type\" field (for temporal bindings) or an \"action\" "
     "field (for action type)"},
    {"when_null_fails_even_for_directive", with_binding(R"({"type": "block", "when": null})"),
     "when must be an object (single clause) or array (multiple clauses)"},
    {"when_text", with_binding(R"({"action": "noop", "when": "x"})"),
     "when must be an object (single clause) or array (multiple clauses)"},
    {"label_null", with_binding(R"({"action": "noop", "label": null})"),
     "invalid type: null, expected a string"},
    {"complex_missing_both", with_binding(R"({"type": "complex"})"), "missing field `trigger`"},
    {"complex_bad_trigger", with_binding(R"({"type": "complex", "trigger": "tap", "action": "a"})"),
     "unknown variant `tap`, expected one of `down`, `up`, `hold`, `double_tap`"},
    {"long_press_missing_long", with_binding(R"({"type": "long_press", "short": "a"})"),
     "missing field `long`"},
    {"tap_hold_missing_both", with_binding(R"({"type": "tap_hold"})"), "missing field `tap`"},
    {"mod_tap_timeout_negative",
     with_binding(R"({"type": "mod_tap", "tap": "a", "timeout_ms": -1})"),
     "invalid value: integer `-1`, expected u64"},
    {"mod_tap_timeout_fraction",
     with_binding(R"({"type": "mod_tap", "tap": "a", "timeout_ms": 1.5})"),
     "invalid type: floating point `1.5`, expected u64"},
    {"mod_tap_timeout_null", with_binding(R"({"type": "mod_tap", "tap": "a", "timeout_ms": null})"),
     "invalid type: null, expected u64"},
    {"typed_action_missing_action", with_binding(R"({"type": "action"})"),
     "missing field `action`"},
    // Actions
    {"action_null", with_action("null"),
     "invalid type: null, expected a string shorthand (key syntax) or an action object"},
    {"action_bool", with_action("true"),
     "invalid type: boolean `true`, expected a string shorthand (key syntax) or an action object"},
    {"action_array", with_action("[]"),
     "invalid type: sequence, expected a string shorthand (key syntax) or an action object"},
    {"action_blank", with_action(R"("")"), "empty key syntax string"},
    {"action_without_kind", with_action(R"({"keys": "a"})"), "missing field `action`"},
    {"action_kind_number", with_action(R"({"action": 5})"),
     "invalid type: integer `5`, expected variant identifier"},
    {"send_keys_without_keys", with_action(R"({"action": "send_keys"})"), "missing field `keys`"},
    {"send_keys_keys_array", with_action(R"({"action": "send_keys", "keys": []})"),
     "invalid type: sequence, expected a string"},
    {"slot_number", with_action(R"({"action": "clipboard_copy", "slot": 1})"),
     "invalid type: integer `1`, expected a string"},
    {"layer_push_without_target", with_action(R"({"action": "layer_push"})"),
     "missing field `target`"},
    {"layer_push_null_target", with_action(R"({"action": "layer_push", "target": null})"),
     "invalid type: null, expected a string"},
    {"actions_text", with_action(R"({"action": "action_sequence", "actions": "a"})"),
     "invalid type: string \"a\", expected a sequence"},
    {"sequence_element_fails", with_action(R"({"action": "action_sequence", "actions": ["a", 1]})"),
     "invalid type: integer `1`, expected a string shorthand (key syntax) or an action object"},
    {"shell_without_command", with_action(R"({"action": "shell_action"})"),
     "missing field `command`"},
    // When clauses
    {"clause_not_object", with_binding(R"({"action": "noop", "when": [1]})"),
     "invalid type: integer `1`, expected struct WhenClauseRaw"},
    {"clause_without_apps", with_binding(R"({"action": "noop", "when": {"action": "a"}})"),
     "missing field `apps`"},
    {"clause_without_action", with_binding(R"({"action": "noop", "when": {"apps": []}})"),
     "missing field `action`"},
    {"clause_apps_text",
     with_binding(R"({"action": "noop", "when": {"apps": "x", "action": "a"}})"),
     "invalid type: string \"x\", expected a sequence"},
    {"clause_app_number",
     with_binding(R"({"action": "noop", "when": {"apps": [1], "action": "a"}})"),
     "invalid type: integer `1`, expected a string"},
    // Custom modifiers and variables
    {"modifiers_array", R"({"version": "1", "layers": [], "custom_modifiers": []})",
     "invalid type: sequence, expected a map"},
    {"modifier_null", R"({"version": "1", "layers": [], "custom_modifiers": {"caps": null}})",
     "invalid type: null, expected a string alias or an object with \"alias\" field"},
    {"modifier_without_alias",
     R"({"version": "1", "layers": [], "custom_modifiers": {"caps": {}}})",
     "missing field `alias`"},
    {"modifier_unknown_field",
     R"({"version": "1", "layers": [], "custom_modifiers": {"caps": {"alias": "dv", "hold": 1}}})",
     "unknown field `hold`, expected one of `alias`, `tap`, `timeout_ms`"},
    {"modifier_tap_null",
     R"({"version": "1", "layers": [], "custom_modifiers": {"caps": {"alias": "dv", "tap": null}}})",
     "invalid type: null, expected a string shorthand (key syntax) or an action object"},
    {"modifier_timeout_negative",
     R"({"version": "1", "layers": [], "custom_modifiers": {"caps": {"alias": "dv", "timeout_ms": -2}}})",
     "invalid value: integer `-2`, expected u64"},
    {"vars_text", R"({"version": "1", "layers": [], "vars": "x"})",
     "invalid type: string \"x\", expected a map"},
};

// Names the tests after their case instead of an index, so a filter or a failure report stays
// valid when rows are added or moved. A duplicate name is rejected by gtest when the tests are
// registered.
INSTANTIATE_TEST_SUITE_P(Keymap, ReadFailure, ::testing::ValuesIn(FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What documents read as ------------------------------------------------------------------

KeyStep step(std::string key, std::vector<std::string> modifiers = {}, std::uint32_t repeat = 1) {
    // Builds a step that holds a single combo. The key syntax "down*3" corresponds to step("down",
    // {}, 3), and "ctrl-c" to step("c", {"ctrl"}).
    return KeyStep{{KeyCombo{std::move(key), std::move(modifiers)}}, repeat};
}

// Reads a whole document and hands back the first binding of its first layer, which fits the
// documents made by with_binding.
BindingKind only_binding(const std::string& document) {
    auto config = read_config(parse(document));
    if (!config) {
        ADD_FAILURE() << config.error().message;
        // The default binding lets the caller's comparison run as well; the reader's message
        // recorded above tells the real cause.
        return {};
    }
    // at() throws on an empty layer or binding list, which gtest reports as a failure, where an
    // unchecked index would be undefined behaviour.
    return config->layers.at(0).bindings.at(0).kind;
}

// Ties the reader's defaults to those of the Config type: if one of them changes alone, for
// example the sequence timeout, this comparison fails. It also requires a default version of 1.0,
// since "1" reads as major 1 and minor 0.
TEST(KeymapRead, SmallestDocumentTakesEveryDefault) {
    const auto config = read_config(parse(R"({"version": "1", "layers": []})"));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(*config, Config{});
}

// A missing minor part counts as 0, one plus sign is allowed before either number, and leading
// zeros don't change the value: "01.002" is 1.2. The failure table holds the near misses, such as
// "++1", "-1" and "1.".
TEST(KeymapRead, VersionForms) {
    const struct {
        std::string_view text;
        KeymapVersion expected;
    } cases[] = {
        {"1", {1, 0}}, {"1.0", {1, 0}}, {"+1.+0", {1, 0}}, {"2.7", {2, 7}}, {"01.002", {1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Wraps the text as a JSON string instead of parsing it; parsed as JSON, 1.0 would be a
        // number, which the reader refuses as a version.
        const auto version = parse_config_version(Json(std::string(c.text)));
        // Fatal, as the next line dereferences the version. It also ends the loop, so the forms
        // after a failing one aren't tried in that run.
        ASSERT_TRUE(version) << version.error().message;
        EXPECT_EQ(*version, c.expected);
    }
}

// Unknown members are skipped at the root and inside a layer, whatever their type, and "$schema"
// may even be a number. The same goes for "bundle_ids" under manual activation: the value 3 would
// be a wrong type for auto_app, but here it isn't looked at.
TEST(KeymapRead, UnknownMembersAndSchemaAreSkipped) {
    const auto config = read_config(parse(R"({"$schema": 5, "version": "1", "other": [1],
        "layers": [{"id": "l", "on_miss": "continue", "bindings": {}, "extra": null,
                    "activation": {"type": "manual", "bundle_ids": 3}}]})"));
    ASSERT_TRUE(config) << config.error().message;
    Config expected;
    // Spells out the members the document leaves out: no name and enabled set to true.
    expected.layers.push_back(Layer{.id = "l",
                                    .name = std::nullopt,
                                    .activation = {ActivationType::manual, {}},
                                    .on_miss = OnMiss::continue_,
                                    .enabled = true,
                                    .bindings = {}});
    EXPECT_EQ(*config, expected);
}

// Sets the root members to values that mostly differ from the defaults, so that a member the
// reader forgets shows up in the comparison. An explicit 0 for a timeout must survive and not be
// taken for "not given".
TEST(KeymapRead, FullDocument) {
    const auto config = read_config(parse(R"({
        "version": "1.3",
        "custom_modifiers": {"caps": "dv", "f13": {"alias": "hy", "tap": "esc", "timeout_ms": 0}},
        "vars": {"n": 3, "o": {"a": [1]}},
        "layers": [{"id": "apps", "name": null, "enabled": false, "on_miss": "pass_to_os",
                    "activation": {"type": "auto_app", "bundle_ids": ["code*", "x"]},
                    "bindings": {"dv-a": "block", "dv-b": "Block", "dv-c": "noop"}}],
        "key_sequence_timeout_ms": 0,
        "experimental_actions": true})"));
    ASSERT_TRUE(config) << config.error().message;
    Config expected;
    expected.version = {1, 3};
    // The short form gives just the alias, so the tap action stays empty and the timeout falls
    // back to 200 ms.
    expected.custom_modifiers["caps"] = CustomModifier{"dv", std::nullopt, Millis{200}};
    expected.custom_modifiers["f13"] =
        CustomModifier{"hy", A{A::KeySequence{{step("esc")}}}, Millis{0}};
    // Variables stay as plain JSON values, whether a number or a nested object, and aren't
    // converted to another type.
    expected.vars["n"] = 3;
    expected.vars["o"] = Json::parse(R"({"a": [1]})");
    // A null name reads like a missing one, whereas a null "enabled" is an error in the failure
    // table. The three bindings show how a bare string is sorted: "block" is a directive, "Block"
    // differs in case and so becomes a key step, and "noop" becomes the Noop action. Their
    // document order is kept.
    expected.layers.push_back(
        Layer{.id = "apps",
              .name = std::nullopt,
              .activation = {ActivationType::auto_app, {"code*", "x"}},
              .on_miss = OnMiss::pass_to_os,
              .enabled = false,
              .bindings = {{"dv-a", Directive::block},
                           {"dv-b", BindingKind::Action{A::KeySequence{{step("Block")}}, {}, {}}},
                           {"dv-c", BindingKind::Action{A::Noop{}, {}, {}}}}});
    expected.key_sequence_timeout_ms = Millis{0};
    expected.experimental_actions = true;
    EXPECT_EQ(*config, expected);
}

// Covers the object form of a binding. A "type" that names a directive decides the result by
// itself, and when, label and action are dropped; an unknown type falls back to the "action"
// member. Left out, the time is 200 ms for mod_tap and tap_hold and 500 ms for long_press.
TEST(KeymapRead, BindingObjects) {
    // The same condition appears once as a single object and once in a list of one. The expected
    // values differ, a bare clause against WhenClauses{clause}, so the reader must keep the form
    // that was written. An empty list likewise stays a list and isn't the same as no condition.
    const WhenClauseRaw clause{{"code*"}, A{A::KeySequence{{step("c", {"ctrl"})}}}};
    const struct {
        std::string_view name;
        std::string_view value;
        BindingKind expected;
    } cases[] = {
        {"typed_directive_drops_when_and_label",
         R"({"type": "block", "when": {"apps": ["code*"], "action": "ctrl-c"}, "label": "x"})",
         Directive::block},
        {"typed_directive_ignores_action", R"({"type": "pass_to_os", "action": "noop"})",
         Directive::pass_to_os},
        {"unknown_type_goes_to_action", R"({"type": "foo", "action": "noop"})",
         BindingKind::Action{A::Noop{}, {}, {}}},
        {"action_with_when_and_label",
         R"({"action": "layer_pop", "label": "back", "when": {"apps": ["code*"], "action": "ctrl-c"}})",
         BindingKind::Action{A::LayerPop{}, clause, "back"}},
        {"when_list_of_one",
         R"({"action": "noop", "when": [{"apps": ["code*"], "action": "ctrl-c"}]})",
         BindingKind::Action{A::Noop{}, WhenClauses{clause}, {}}},
        {"when_empty_list", R"({"action": "noop", "when": []})",
         BindingKind::Action{A::Noop{}, WhenClauses{}, {}}},
        {"typed_action_shorthand", R"({"type": "action", "action": "down*3 enter", "label": "L"})",
         BindingKind::Action{A::KeySequence{{step("down", {}, 3), step("enter")}}, {}, "L"}},
        {"complex",
         R"({"type": "complex", "action": {"action": "edit_keymap"}, "trigger": "double_tap"})",
         BindingKind::Complex{ComplexTrigger::DoubleTap, A{A::EditKeymap{}}, {}, {}}},
        {"mod_tap_default", R"({"type": "mod_tap", "tap": "esc"})",
         BindingKind::ModTap{A{A::KeySequence{{step("esc")}}}, Millis{200}}},
        {"tap_hold_default", R"({"type": "tap_hold", "tap": "a", "hold": "noop"})",
         BindingKind::TapHold{A{A::KeySequence{{step("a")}}}, A{A::Noop{}}, Millis{200}}},
        {"long_press_default", R"({"type": "long_press", "short": "a", "long": "b", "label": "x"})",
         BindingKind::LongPress{A{A::KeySequence{{step("a")}}}, A{A::KeySequence{{step("b")}}},
                                Millis{500}}},
        {"long_press_threshold",
         R"({"type": "long_press", "short": "a", "long": "b", "threshold_ms": 0})",
         BindingKind::LongPress{A{A::KeySequence{{step("a")}}}, A{A::KeySequence{{step("b")}}},
                                Millis{0}}},
    };
    for (const auto& c : cases) {
        // Needed to find the case: a read failure is recorded inside only_binding, at a source
        // line shared by the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(only_binding(with_binding(c.value)), c.expected);
    }
}

// Bare text is Noop just for the exact word "noop"; "Noop" and " noop" go through the key syntax
// and become key steps, the second with its blank removed. Bad syntax inside a send_keys object
// gives an empty sequence instead of an error, unlike a bare binding string such as "ctrl-". A
// null target is accepted for layer_pop, which can do without one, but refused for layer_push.
TEST(KeymapRead, Actions) {
    const struct {
        std::string_view name;
        std::string_view value;
        ActionTagged expected;
    } cases[] = {
        {"noop_text", R"("noop")", A::Noop{}},
        {"capital_noop_is_key_syntax", R"("Noop")", A::KeySequence{{step("Noop")}}},
        {"blank_then_noop_is_key_syntax", R"(" noop")", A::KeySequence{{step("noop")}}},
        {"two_steps", R"("down*3 enter")", A::KeySequence{{step("down", {}, 3), step("enter")}}},
        {"send_keys_bad_syntax_sends_nothing", R"({"action": "send_keys", "keys": "ctrl-"})",
         A::KeySequence{}},
        {"send_keys_object", R"({"action": "send_keys", "keys": "ctrl-c"})",
         A::KeySequence{{step("c", {"ctrl"})}}},
        {"extra_members_ignored", R"({"action": "toggle_caps_lock", "slot": 1})",
         A::ToggleCapsLock{}},
        {"layer_pop_without_target", R"({"action": "layer_pop"})", A::LayerPop{}},
        {"layer_pop_null_target", R"({"action": "layer_pop", "target": null})", A::LayerPop{}},
        {"layer_pop_target", R"({"action": "layer_pop", "target": "t"})", A::LayerPop{"t"}},
        {"slot_text_as_written", R"({"action": "clipboard_copy", "slot": "11"})",
         A::ClipboardCopy{"11"}},
        {"hotstring", R"({"action": "hotstring", "text": "hi"})", A::Hotstring{"hi"}},
        {"shell", R"({"action": "shell_action", "command": "x y"})", A::ShellAction{"x y"}},
        {"empty_sequence", R"({"action": "action_sequence", "actions": []})", A::ActionSequence{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a name noted by one case can't make the check of a later one
        // fail.
        ReadContext context;
        // Calls the action reader directly, without a layer or binding around it.
        const auto action = read_action(parse(c.value), context);
        ASSERT_TRUE(action) << action.error().message;
        EXPECT_EQ(*action, c.expected);
        // The list is for unknown kinds alone: unreadable keys in send_keys or surplus members
        // must not add an entry.
        EXPECT_TRUE(context.unknown_action_names.empty());
    }
}

// An unknown kind doesn't fail the document. "Send_Keys" differs from the known kind in case, so
// it is unknown, and its wrong "keys" value of 5 isn't checked.
TEST(KeymapRead, UnknownKindsBecomeNoopAndAreNotedInOrder) {
    ReadContext context;
    const auto config = read_config(parse(with_binding(R"({"action": "action_sequence",
                               "actions": ["ctrl-c", {"action": "Send_Keys", "keys": 5}, "noop",
                                           {"action": "beep"}]})")),
                                    context);
    ASSERT_TRUE(config) << config.error().message;
    // Unchecked indexes are fine here because with_binding writes one layer with one binding.
    // std::get throws if the binding was read as another kind, which fails the test.
    const auto& bound = std::get<BindingKind::Action>(config->layers[0].bindings[0].kind.value);
    // Unknown elements are replaced in place, so the sequence keeps its four entries: the key
    // step, the Noop for "Send_Keys", the written "noop" and the Noop for "beep".
    const A expected =
        A::ActionSequence{{A::KeySequence{{step("c", {"ctrl"})}}, A::Noop{}, A::Noop{}, A::Noop{}}};
    EXPECT_EQ(bound.action, expected);
    // Names are kept as written and in document order. The written "noop" gives the same action as
    // the unknown kinds but must not be listed. The outer parentheses keep the comma in the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(context.unknown_action_names, (std::vector<std::string>{"Send_Keys", "beep"}));
}

// Reads the modifier map by itself, without a surrounding document, in its short and its object
// form.
TEST(KeymapRead, CustomModifierForms) {
    ReadContext context;
    const auto modifiers = read_custom_modifiers(
        parse(R"({"caps": "dv", "f13": {"alias": "hy", "tap": {"action": "toggle_caps_lock"}}})"),
        context);
    ASSERT_TRUE(modifiers) << modifiers.error().message;
    // Fatal and checked first, so a surplus or missing entry is reported as a wrong size before
    // at() could throw on a missing name.
    ASSERT_EQ(modifiers->size(), 2u);
    EXPECT_EQ(modifiers->at("caps"), (CustomModifier{"dv", std::nullopt, Millis{200}}));
    // The tap member takes the same action objects as a binding does, and leaving out "timeout_ms"
    // gives 200 ms in the object form too.
    EXPECT_EQ(modifiers->at("f13"), (CustomModifier{"hy", A{A::ToggleCapsLock{}}, Millis{200}}));
}

}  // namespace
}  // namespace velto_lib::layer_schema
