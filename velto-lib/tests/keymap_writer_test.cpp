// The keymap writer: the JSON form of each model value, written by hand from the writing rules.
#include "velto-lib/layer_schema/config_writer.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/tests/keymap_print.hpp"

namespace velto_lib::layer_schema {
namespace {

using json::Json;
using A = ActionTagged;

// Builds a step holding a single combo. With the defaults it has no modifiers and repeat 1, which
// the writer shows with no suffix, so step("a", {}, 2) comes out as a*2 and step("x") as plain x.
// A step of several combos needs a KeyStep built directly, as the group_repeat case does.
KeyStep step(std::string key, std::vector<std::string> modifiers = {}, std::uint32_t repeat = 1) {
    return KeyStep{{KeyCombo{std::move(key), std::move(modifiers)}}, repeat};
}

// Turns a failed conversion into text starting with "error: ", so a comparison shows the reason
// and the value is not read from a failed result.
std::string written(const Config& config) {
    auto value = config_to_value(config);
    if (!value) return "error: " + value.error().message;
    return value->dump();
}

// Wraps the bindings in a config with one layer, "l". The absent name and the enabled flag set to
// true leave no trace in the JSON, while activation, on_miss and bindings are written even when
// the layer holds nothing else, so they are part of each whole-config expectation.
Config one_layer(std::vector<Binding> bindings) {
    Config config;
    config.layers.push_back(Layer{.id = "l",
                                  .name = std::nullopt,
                                  .activation = {},
                                  .on_miss = OnMiss::block,
                                  .enabled = true,
                                  .bindings = std::move(bindings)});
    return config;
}

TEST(KeymapWrite, RootAndLayerMembersOnlyWhenTheyDifferFromTheirDefaults) {
    Config config = one_layer({});
    config.version = {1, 2};
    // The alias equals its own key, there is no tap action and the timeout is 200 ms, so the entry
    // says nothing beyond the defaults. As it is the sole entry, the whole custom_modifiers member
    // is left out.
    config.custom_modifiers["caps"] = {"caps", std::nullopt, Millis{200}};  // plain
    EXPECT_EQ(written(config),
              R"({"version":"1.2","layers":[{"id":"l","activation":{"type":"base"},)"
              R"("on_miss":"block","bindings":{}}]})");

    // Here the alias differs from the key but tap and timeout do not differ from their defaults,
    // so the entry shrinks to the string "dv".
    config.custom_modifiers["f13"] = {"dv", std::nullopt, Millis{200}};
    // A tap action and 150 ms do not fit into a string, so this entry becomes an object, with its
    // alias written although it equals the key. It is added after f13 yet comes before it in the
    // output, and caps stays left out beside them.
    config.custom_modifiers["a"] = {"a", A{A::ToggleCapsLock{}}, Millis{150}};
    config.vars["z"] = Json::array({1});
    config.layers[0].name = "L";
    config.layers[0].enabled = false;
    config.layers[0].activation = {ActivationType::auto_app, {"x*", "y"}};
    // Zero is a real setting and not the same as an unset timeout, so it has to appear in the
    // output.
    config.key_sequence_timeout_ms = Millis{0};
    config.experimental_actions = true;
    EXPECT_EQ(written(config),
              R"({"version":"1.2","custom_modifiers":{"a":{"alias":"a","tap":)"
              R"({"action":"toggle_caps_lock"},"timeout_ms":150},"f13":"dv"},"vars":{"z":[1]},)"
              R"("layers":[{"id":"l","name":"L","activation":{"type":"auto_app",)"
              R"("bundle_ids":["x*","y"]},"on_miss":"block","enabled":false,"bindings":{}}],)"
              R"("key_sequence_timeout_ms":0,"experimental_actions":true})");
}

TEST(KeymapWrite, BindingValues) {
    // One clause serves both forms of when: given alone it is written as an object, given inside
    // WhenClauses as an array, even if the array holds one item or none.
    const WhenClauseRaw clause{{"code*"}, A{A::Noop{}}};
    const struct {
        std::string_view name;
        // An action without clause or label takes its shortest form: a string for keys and noop,
        // an object for the others. Adding a label or a when forces the object form, so noop
        // labelled "idle" gains an action member.
        BindingKind binding;
        std::string_view expected;
    } cases[] = {
        {"directive", Directive::pass_to_os, R"("pass_to_os")"},
        {"bare_keys",
         BindingKind::Action{A::KeySequence{{step("c", {"ctrl"}), step("a", {}, 2)}}, {}, {}},
         R"("ctrl-c a*2")"},
        {"bare_noop", BindingKind::Action{A::Noop{}, {}, {}}, R"("noop")"},
        {"bare_object", BindingKind::Action{A::LayerPop{}, {}, {}}, R"({"action":"layer_pop"})"},
        {"noop_with_label", BindingKind::Action{A::Noop{}, {}, "idle"},
         R"({"action":"noop","label":"idle"})"},
        {"keys_with_single_clause", BindingKind::Action{A::KeySequence{{step("x")}}, clause, {}},
         R"({"action":"send_keys","keys":"x","when":{"apps":["code*"],"action":"noop"}})"},
        {"object_with_list_and_label",
         BindingKind::Action{A::ClipboardCopy{"1"}, WhenClauses{clause}, "copy"},
         R"({"action":"clipboard_copy","slot":"1","when":[{"apps":["code*"],"action":"noop"}],"label":"copy"})"},
        {"empty_clause_list", BindingKind::Action{A::Noop{}, WhenClauses{}, {}},
         R"({"action":"noop","when":[]})"},
        {"complex", BindingKind::Complex{ComplexTrigger::Hold, A{A::ShowCheatSheet{}}, {}, "x"},
         R"({"type":"complex","trigger":"hold","action":{"action":"show_cheat_sheet"},"label":"x"})"},
        {"mod_tap_default_written",
         BindingKind::ModTap{A{A::KeySequence{{step("esc")}}}, Millis{200}},
         R"({"type":"mod_tap","tap":"esc","timeout_ms":200})"},
        {"tap_hold", BindingKind::TapHold{A{A::Noop{}}, A{A::LayerPush{"n"}}, Millis{200}},
         R"({"type":"tap_hold","tap":"noop","hold":{"action":"layer_push","target":"n"},"timeout_ms":200})"},
        {"long_press",
         BindingKind::LongPress{A{A::KeySequence{{step("a")}}}, A{A::KeySequence{{step("b")}}},
                                Millis{500}},
         R"({"type":"long_press","short":"a","long":"b","threshold_ms":500})"},
        // Text forms that would read back as something else keep the object form.
        {"keys_that_read_as_a_directive",
         BindingKind::Action{A::KeySequence{{step("block")}}, {}, {}},
         R"({"action":"send_keys","keys":"block"})"},
        {"keys_that_read_as_noop", BindingKind::Action{A::KeySequence{{step("noop")}}, {}, {}},
         R"({"action":"send_keys","keys":"noop"})"},
        {"keys_without_steps", BindingKind::Action{A::KeySequence{}, {}, {}},
         R"({"action":"send_keys","keys":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Config config = one_layer({{"k", c.binding}});
        auto value = config_to_value(config);
        // A failed assertion leaves the whole test, so the rows after it do not run; the trace
        // names the row that stopped it.
        ASSERT_TRUE(value) << value.error().message;
        // Comparing dumped text checks the order of the members as well as their values.
        EXPECT_EQ(value->at("layers")[0].at("bindings").at("k").dump(), c.expected);
        // Each form reads back as the binding it came from.
        auto back = read_config(*value);
        ASSERT_TRUE(back) << back.error().message;
        // The round trip also shows that a single clause and a one-item list stay distinct, and
        // that keys named "block" come back as a key sequence and not as the directive.
        EXPECT_EQ(back->layers[0].bindings[0].kind, c.binding);
    }
}

// Writes actions on their own, outside any binding, and compares the text without reading it back.
// Steps are joined by blanks, and a step of several combos gets parentheses so that its repeat
// covers the group: a and b with repeat 2 give (a b)*2. Inside a sequence each action picks its
// own form, so strings and objects can stand side by side.
TEST(KeymapWrite, ActionValues) {
    const struct {
        std::string_view name;
        ActionTagged action;
        std::string_view expected;
    } cases[] = {
        {"group_repeat",
         A::KeySequence{{step("c", {"ctrl"}), KeyStep{{KeyCombo{"a", {}}, KeyCombo{"b", {}}}, 2}}},
         R"("ctrl-c (a b)*2")"},
        {"sequence", A::ActionSequence{{A::KeySequence{{step("a")}}, A::Noop{}, A::LayerPop{"x"}}},
         R"({"action":"action_sequence","actions":["a","noop",{"action":"layer_pop","target":"x"}]})"},
        {"hotstring", A::Hotstring{"hi"}, R"({"action":"hotstring","text":"hi"})"},
        {"shell", A::ShellAction{"c"}, R"({"action":"shell_action","command":"c"})"},
        {"window", A::ActivateWindow{"10"}, R"({"action":"activate_window","slot":"10"})"},
        {"bare_kind", A::HiddenShowKeyboardMap{}, R"({"action":"hidden_show_keyboard_map"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = action_value(c.action);
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ(value->dump(), c.expected);
    }
}

}  // namespace
}  // namespace velto_lib::layer_schema
