// The 2.x scheme migration: single actions, whole schemes into keymaps that the
// loader accepts, the presets made from schemes, the handler's run in a folder of its own, and
// the built-in presets that are migrations of the built-in schemes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test-support/test_paths.hpp"
#include "velto-engine/config/builtin_presets.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/scheme_conversion/scheme_action_mapping.hpp"
#include "velto-engine/scheme_conversion/scheme_migration.hpp"
#include "velto-engine/scheme_conversion/scheme_presets.hpp"
#include "velto-engine/settings/user_settings_store.hpp"
#include "velto-engine/startup_migrations/scheme_migration_handler.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_writer.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-lib/scheme/built_in_key_scheme.hpp"
#include "velto-lib/scheme/key_scheme_reader.hpp"
#include "velto-lib/tests/keymap_print.hpp"

namespace velto_engine::scheme_conversion {
namespace {

namespace fs = std::filesystem;
using namespace velto_lib::layer_schema;
using velto_engine::test::StoreTestFolder;
using velto_lib::json::Json;
using velto_lib::key::KeySet;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;
using velto_lib::scheme::EffectiveScope;
using velto_lib::scheme::HotkeyAction;
using velto_lib::scheme::HotkeyScheme;
using velto_lib::scheme::HotkeySchemeType;
using velto_lib::scheme::HotkeySetting;
using K = velto_lib::key::VirtualKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Builds a scheme with just the fields the migration tests vary. The default Global scope is what
// yields a base layer; scheme_type and extra_modifier_keys keep their defaults unless a test sets
// them afterwards.
HotkeyScheme scheme(std::string name_id, std::vector<HotkeySetting> settings,
                    std::set<EffectiveScope> scopes = {EffectiveScope::global()}) {
    HotkeyScheme s;
    s.name_id = std::move(name_id);
    s.effective_scopes = std::move(scopes);
    s.key_settings = std::move(settings);
    return s;
}

// Reads the custom schemes in their stored JSON form, through the same reader types the settings
// use. Tests rely on there being three and on the first being "Work (Terminal)", whose slug
// collides with that of "work terminal".
std::vector<HotkeyScheme> fixture_schemes() {
    const fs::path file = fs::path(DRAVEL_FIXTURES_DIR) / "migration" / "custom_schemes.json";
    auto value = velto_lib::json::parse_json(dravel_test::read_file(file));
    EXPECT_TRUE(value.has_value());
    auto schemes = velto_lib::scheme::read_hotkey_scheme_list(*value);
    EXPECT_TRUE(schemes.has_value()) << schemes.error().message;
    return *schemes;
}

// The keymap as the loader reads it back from the written text.
config::LoadedKeymap load_rendered(const Config& config) {
    // Rendering and reparsing checks the migration against the loader's rules, which are stricter
    // than the Config type itself. On a load failure the rendered text is part of the message and
    // an empty keymap is returned, so a caller's own checks on the layers fail too.
    auto text = config::render_keymap(config);
    EXPECT_TRUE(text.has_value());
    auto loaded = config::load_keymap_text(*text, "migrated.jsonc");
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message() << "\n" << *text;
    return loaded ? std::move(*loaded) : config::LoadedKeymap{};
}

const Binding* find_binding(const Layer& layer, std::string_view key) {
    // The result points into the layer's own vector, so it is valid only while that layer lives
    // and its bindings are not changed. It is null when no binding has exactly this key text.
    for (const auto& b : layer.bindings)
        if (b.key == key) return &b;
    return nullptr;
}

// Gives the JSON text of one binding's value. The config writer works on whole configs, so the
// kind is wrapped in a throwaway layer under the key "k" and the value is picked out again. A
// plain key action keeps its JSON quotes: two steps up give "up*2" with the quotes included.
std::string value_text(const BindingKind& kind) {
    Layer layer{"l", std::nullopt, {}, OnMiss::continue_, true, {Binding{"k", kind}}};
    Config c;
    c.layers.push_back(layer);
    return config_to_value(c).value()["layers"][0]["bindings"]["k"].dump();
}

TEST(SchemeActionMapping, MigrationNames) {
    // The names are not a mechanical conversion of the enumerators, which is why they are pinned:
    // the N of a counted action disappears (MoveUpN is move_up), Delete gains its direction,
    // SendInput becomes send_key and Beginning is shortened to begin.
    const std::vector<std::pair<HotkeyAction, std::string>> cases = {
        {HotkeyAction::Delete, "delete_backward"},
        {HotkeyAction::ForwardDeleteWord, "delete_word_forward"},
        {HotkeyAction::SendInput, "send_key"},
        {HotkeyAction::MoveUpN, "move_up"},
        {HotkeyAction::SelectLeftNWords, "select_left_words"},
        {HotkeyAction::MoveToLineBeginning, "move_to_line_begin"},
        {HotkeyAction::ShowAppInfo, "show_app_info"},
        {HotkeyAction::ExtraClipboardPastePlainText, "clipboard_paste_plain"},
        {HotkeyAction::WrapSelectedTextWithChars, "wrap_selection"},
    };
    for (const auto& [action, name] : cases) EXPECT_EQ(migration_name(action), name);
}

TEST(SchemeActionMapping, EveryActionBecomesItsKeymapAction) {
    // The windows flag selects the key set an action is spelled in: a move by five words is
    // ctrl-left*5 with it and opt-left*5 without it. The warnings are compared in full, so a case
    // with an empty list also asserts silence.
    struct Case {
        HotkeyAction action;
        std::vector<Json> params;
        bool windows;
        std::string expected;  // the action's keymap form
        std::vector<std::string> warnings;
    };
    // Stored key sets are a key code followed by an array of modifier codes, so [0,[56]] is
    // written as shift-a.
    const Json shift_a = Json::array({0, Json::array({56})});
    // With null in place of the key there is nothing to press, so send_key cannot be expressed and
    // falls back to noop with two warnings.
    const Json mods_only = Json::array({nullptr, Json::array({56})});
    // Repeat counts show the parameter rules: 3 gives up*3, 0 gives a plain up, the string "3" is
    // not read as a number and also gives up, and 500 is capped at 100 with a warning. Slots go
    // the other way: the number 3 becomes the text "3" and a missing slot becomes an empty text.
    // Actions without a keymap counterpart turn into noop instead of failing the migration.
    const std::vector<Case> cases = {
        {HotkeyAction::MoveUpN, {3}, true, R"("up*3")", {}},
        {HotkeyAction::MoveUpN, {0}, true, R"("up")", {}},
        {HotkeyAction::MoveUpN, {"3"}, true, R"("up")", {}},
        {HotkeyAction::MoveUpN,
         {500},
         true,
         R"("up*100")",
         {"migrate: repeat count 500 capped at 100"}},
        {HotkeyAction::MoveLeftNWords, {5}, true, R"("ctrl-left*5")", {}},
        {HotkeyAction::MoveLeftNWords, {5}, false, R"("opt-left*5")", {}},
        {HotkeyAction::SelectCurrentWord, {}, true, R"("ctrl-left shift-ctrl-right")", {}},
        {HotkeyAction::DeleteLine, {}, false, R"("cmd-right shift-cmd-left backspace")", {}},
        {HotkeyAction::InsertLineBelow, {}, true, R"("end enter")", {}},
        {HotkeyAction::SendInput, {shift_a}, true, R"("shift-a")", {}},
        {HotkeyAction::SendInput,
         {mods_only},
         true,
         R"("noop")",
         {"migrate: send_key param could not be downgraded to KeyAction",
          "migrate: unknown action 'send_key' — Noop"}},
        {HotkeyAction::Hotstring, {"hello"}, true, R"({"action":"hotstring","text":"hello"})", {}},
        {HotkeyAction::Hotstring, {7}, true, R"({"action":"hotstring","text":""})", {}},
        {HotkeyAction::ShowCheatSheet, {}, true, R"({"action":"edit_keymap"})", {}},
        {HotkeyAction::ToggleCapsLock, {}, true, R"({"action":"toggle_caps_lock"})", {}},
        {HotkeyAction::BindWindow, {3}, true, R"({"action":"bind_window","slot":"3"})", {}},
        {HotkeyAction::ExtraClipboardCut,
         {"2"},
         true,
         R"({"action":"clipboard_cut","slot":"2"})",
         {}},
        {HotkeyAction::ActivateWindow, {}, true, R"({"action":"activate_window","slot":""})", {}},
        {HotkeyAction::Open,
         {"https://x"},
         true,
         R"("noop")",
         {"migrate: unknown action 'open' — Noop"}},
        {HotkeyAction::WrapSelectedTextWithChars,
         {"()"},
         true,
         R"("noop")",
         {"migrate: unknown action 'wrap_selection' — Noop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(migration_name(c.action) + " -> " + c.expected);
        // A fresh capture for each case keeps the warnings of earlier cases out of the comparison.
        CaptureLogs logs(Level::warn);
        const auto action = migrate(c.action, c.params, c.windows);
        EXPECT_EQ(action_value(action).value().dump(), c.expected);
        EXPECT_EQ(logs.messages(MIGRATION_LOG_TARGET), c.warnings);
    }
}

TEST(SchemeMigration, BuiltInSchemesMigrateIntoKeymapsThatLoad) {
    // The two built-in schemes differ in the modifier of the sample binding and in how many
    // alternatives they carry: the Windows one has no when clauses, the Mac one has 33.
    struct Case {
        velto_lib::scheme::BuiltInKeySchemeKind kind;
        std::string layer;
        std::string alt_e;  // the binding key of MoveUpN 5
        std::size_t when_clauses;
    };
    for (const Case& c :
         {Case{velto_lib::scheme::BuiltInKeySchemeKind::Windows, "dravel_2_0_win", "dv-alt-e", 0},
          Case{velto_lib::scheme::BuiltInKeySchemeKind::Mac, "dravel_2_0_mac", "dv-cmd-e", 33}}) {
        SCOPED_TRACE(c.layer);
        CaptureLogs logs(Level::warn);
        const auto built_in = velto_lib::scheme::built_in_key_scheme_by_kind(c.kind);
        // migrate_schemes takes a span, so a single scheme is passed as a view of length one
        // without building a vector.
        const Config config = migrate_schemes(std::span(&built_in, 1));
        // No target is given here, so a warning logged from anywhere during the migration fails
        // the test, not just one from the migration's own target.
        EXPECT_THAT(logs.messages(), ElementsAre());

        ASSERT_EQ(config.layers.size(), 1u);
        const Layer& layer = config.layers[0];
        EXPECT_EQ(layer.id, c.layer);
        // The layer name is the scheme's name_id as it stands, while the id is a slug of it. They
        // coincide here because these names are already lowercase with underscores.
        EXPECT_EQ(layer.name, c.layer);
        EXPECT_EQ(layer.activation.type, ActivationType::base);
        EXPECT_EQ(layer.on_miss, OnMiss::pass_to_os);
        EXPECT_EQ(layer.bindings.size(), 84u);
        ASSERT_TRUE(config.custom_modifiers.contains("caps"));
        // This is where the dv prefix of the migrated binding keys comes from: the caps entry
        // defines dv as the modifier's name. Its tap action toggles caps lock, and 200 ms is the
        // limit stored with it.
        EXPECT_EQ(config.custom_modifiers.at("caps"),
                  (CustomModifier{"dv", ActionTagged::ToggleCapsLock{}, Millis{200}}));
        const Binding* alt_e = find_binding(layer, c.alt_e);
        ASSERT_NE(alt_e, nullptr);
        // A substring is enough for both schemes, since a value may be a bare key text or an
        // object that also carries a when clause.
        EXPECT_THAT(value_text(alt_e->kind), HasSubstr("up*5"));
        std::size_t whens = 0;
        // Sums the clauses over bindings of the Action kind; the other kinds add nothing to the
        // total.
        for (const auto& b : layer.bindings)
            if (const auto* a = std::get_if<BindingKind::Action>(&b.kind.value))
                whens += when_clauses(a->when).size();
        EXPECT_EQ(whens, c.when_clauses);
        // The variable with the terminal app list is written just when some clause refers to it,
        // so a keymap without clauses does not carry an unused entry.
        EXPECT_EQ(config.vars.contains(std::string(EMACS_APPS_VAR)), c.when_clauses > 0);

        // Written and loaded from a real file: no load error.
        StoreTestFolder folder;
        // The writer gets the folder and chooses the file name itself; the load below relies on
        // that name being keymap.jsonc.
        ASSERT_TRUE(config::write_keymap_atomically(config, folder.path()).has_value());
        auto loaded = config::load_keymap(folder.path() / "keymap.jsonc");
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ(loaded->config.layers.at(0).bindings.size(), 84u);
    }
}

// In a 2.x key set the timing is stored among the modifiers: J with CapsLock and Tap is a tap of
// dv-j, and K with CapsLock and LongPress is a long press of dv-k. The migration has to separate
// the timing from the real modifiers before it can spell the binding key.
TEST(SchemeMigration, TapBindingsBecomeBindingsTheLoaderAccepts) {
    // 2.x tap bindings on an ordinary key and on a modifier key, and a long press.
    const auto tapped =
        scheme("taps_win",
               {
                   {KeySet{K::ANSI_J, {K::CapsLock, K::Tap}}, HotkeyAction::ActivateWindow, {2}},
                   {KeySet{K::Shift, {K::Tap}}, HotkeyAction::ToggleCapsLock, {}},
                   {KeySet{K::ANSI_K, {K::CapsLock, K::LongPress}}, HotkeyAction::MoveUpN, {2}},
               });
    CaptureLogs logs(Level::warn);
    const Config config = migrate_schemes(std::span(&tapped, 1));
    // Both tap bindings are reported because their meaning changes: an ordinary key now fires on
    // key-down, whereas a modifier key becomes mod_tap. The long press has a direct counterpart,
    // so it gives no warning.
    EXPECT_THAT(
        logs.messages(MIGRATION_LOG_TARGET),
        ElementsAre("migrate_schemes: Tap binding \"dv-j\" in scheme \"taps_win\" written "
                    "as a key-down binding — tap_hold is not supported by the keymap loader",
                    "migrate_schemes: Tap binding \"shift_left\" in scheme \"taps_win\" "
                    "written as mod_tap — tap_hold is not supported by the keymap loader"));
    const Layer& layer = config.layers.at(0);
    ASSERT_EQ(layer.bindings.size(), 3u);
    // The bindings keep the order of the scheme's settings, which is what makes access by index
    // valid here.
    EXPECT_EQ(value_text(layer.bindings[0].kind), R"({"action":"activate_window","slot":"2"})");
    EXPECT_EQ(layer.bindings[1].key, "shift_left");
    EXPECT_EQ(value_text(layer.bindings[1].kind),
              R"({"type":"mod_tap","tap":{"action":"toggle_caps_lock"},"timeout_ms":200})");
    // The scheme says what a long press does but nothing about a short one, so the short action is
    // filled with noop.
    EXPECT_EQ(value_text(layer.bindings[2].kind),
              R"({"type":"long_press","short":"noop","long":"up*2","threshold_ms":300})");

    // The count must survive the round trip; a binding lost between writing and loading would show
    // here.
    const auto loaded = load_rendered(config);
    ASSERT_EQ(loaded.config.layers.size(), 1u);
    EXPECT_EQ(loaded.config.layers[0].bindings.size(), 3u);
}

TEST(SchemeMigration, StoredCustomSchemesWithEdgeCasesMigrateIntoAKeymapThatLoads) {
    const auto schemes = fixture_schemes();
    ASSERT_EQ(schemes.size(), 3u);
    CaptureLogs logs(Level::warn);
    // Only the first stored scheme is migrated, so each message below can be traced to "Work
    // (Terminal)".
    const Config config = migrate_schemes(std::span(schemes).first(1));
    // Messages come in the order of the settings. The repeat count is capped before the duplicate
    // is noticed, because the action is converted before its binding is stored. Every message
    // appears once although the scheme yields two layers.
    EXPECT_THAT(
        logs.messages(MIGRATION_LOG_TARGET),
        ElementsAre(
            "migrate_schemes: Tap binding \"dv-j\" in scheme \"Work (Terminal)\" written as a "
            "key-down binding — tap_hold is not supported by the keymap loader",
            "migrate: unknown action 'open' — Noop",
            "migrate: unknown action 'wrap_selection' — Noop",
            "migrate_schemes: binding key \"dv-fn-i\" in scheme \"Work (Terminal)\" is not valid "
            "keymap syntax (invalid modifier 'fn' in 'dv-fn-i') — skipping",
            "migrate: repeat count 500 capped at 100",
            "migrate_schemes: duplicate binding key \"dv-h\" in scheme \"Work (Terminal)\" — "
            "overwriting"));

    // Global and App scopes: two layers with the same bindings.
    ASSERT_EQ(config.layers.size(), 2u);
    // The slug is lowercase with each run of other characters turned into one underscore and none
    // left at the end: "Work (Terminal)" becomes work_terminal. The layer for the app scope adds
    // _app, which keeps the two ids distinct.
    EXPECT_EQ(config.layers[0].id, "work_terminal");
    EXPECT_EQ(config.layers[0].activation.type, ActivationType::base);
    EXPECT_EQ(config.layers[1].id, "work_terminal_app");
    EXPECT_EQ(config.layers[1].activation,
              (LayerActivation{ActivationType::auto_app, {"com.googlecode.iterm2"}}));
    EXPECT_EQ(config.layers[1].on_miss, OnMiss::continue_);
    // The scope decides when a layer is active, not what it contains, so both layers hold equal
    // bindings in equal order.
    EXPECT_EQ(config.layers[0].bindings, config.layers[1].bindings);

    // A custom scheme is converted with the Windows keys, without the terminals' alternatives.
    std::vector<std::pair<std::string, std::string>> bindings;
    for (const auto& b : config.layers[0].bindings)
        bindings.emplace_back(b.key, value_text(b.kind));
    // The later dv-h replaces the value of the earlier one but keeps its place at the front. An
    // action that cannot be converted stays as a noop binding, as with dv-o and dv-p, whereas a
    // key that cannot be spelled, such as dv-fn-i, is left out entirely.
    EXPECT_THAT(
        bindings,
        ElementsAre(
            std::pair<std::string, std::string>{"dv-h", R"("right*100")"},
            std::pair<std::string, std::string>{"dv-j",
                                                R"({"action":"activate_window","slot":"2"})"},
            std::pair<std::string, std::string>{
                "dv-k",
                R"({"type":"long_press","short":"noop","long":"shift-a","threshold_ms":300})"},
            std::pair<std::string, std::string>{"dv-o", R"("noop")"},
            std::pair<std::string, std::string>{"dv-p", R"("noop")"},
            std::pair<std::string, std::string>{"dv-shift-l", R"("shift-right*2")"}));
    EXPECT_TRUE(config.vars.empty());
    load_rendered(config);
}

TEST(SchemeMigration, CustomSchemesTakeTheWindowsKeysWhateverTheirNameBuiltInOnesByTheirName) {
    // These three actions have different keys on macOS and also need alternatives in terminal
    // apps, so the values show which key set was chosen.
    const std::vector<HotkeySetting> settings = {
        {KeySet{K::ANSI_P, {K::CapsLock}}, HotkeyAction::MoveToLineBeginning, {}},
        {KeySet{K::ANSI_A, {K::CapsLock}}, HotkeyAction::MoveLeftNWords, {}},
        {KeySet{K::ANSI_U, {K::CapsLock}}, HotkeyAction::SelectToLineBeginning, {}},
    };
    // This is a fragment that begins with a comma: it is spliced into an object after its keys
    // entry, and the expected text that follows it supplies the alternative action and the closing
    // braces.
    const std::string when =
        R"(,"when":{"apps":["com.apple.Terminal","com.googlecode.iterm2","co.zeit.hyper"],)";
    struct Case {
        const char* name_id;
        HotkeySchemeType type;
        std::vector<std::string> expected;  // the three bindings' values
        bool refers_to_the_terminals;
    };
    const std::vector<std::string> windows_keys = {R"("home")", R"("ctrl-left")",
                                                   R"("shift-home")"};
    // For a custom scheme the suffix is ignored, so editing_mac still gets the Windows keys. For a
    // built-in scheme the name decides, so dravel_2_0_win and dravel_2_0_mac differ with the same
    // settings.
    const std::vector<Case> cases = {
        {"Editing", HotkeySchemeType::Custom, windows_keys, false},
        {"editing_mac", HotkeySchemeType::Custom, windows_keys, false},
        {"editing_WIN", HotkeySchemeType::Custom, windows_keys, false},
        {"dravel_2_0_win", HotkeySchemeType::BuiltIn, windows_keys, false},
        {"dravel_2_0_mac",
         HotkeySchemeType::BuiltIn,
         {R"({"action":"send_keys","keys":"cmd-left")" + when + R"("action":"ctrl-a"}})",
          R"({"action":"send_keys","keys":"opt-left")" + when +
              R"("action":{"action":"send_keys","keys":"ctrl-[ b"}}})",
          R"({"action":"send_keys","keys":"shift-cmd-left")" + when + R"("action":"noop"}})"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_id);
        HotkeyScheme s = scheme(c.name_id, settings);
        s.scheme_type = c.type;
        s.extra_modifier_keys = {K::CapsLock};
        const Config config = migrate_schemes(std::span(&s, 1));
        std::vector<std::string> values;
        for (const auto& b : config.layers.at(0).bindings) values.push_back(value_text(b.kind));
        ASSERT_EQ(values.size(), c.expected.size());
        EXPECT_EQ(values.front(), c.expected.front());
        const std::string text = config::render_keymap(config).value();
        // The Windows spelling contains no cmd key, so finding "cmd-" anywhere in the file shows
        // that the macOS keys were used.
        EXPECT_EQ(text.find("cmd-") != std::string::npos, c.refers_to_the_terminals) << text;
        if (c.refers_to_the_terminals) {
            // In memory the clause holds the full app list, as the fragment above shows; in the
            // written file it is a reference to the shared variable.
            EXPECT_THAT(text, HasSubstr(R"("apps": { "$ref": "/vars/apps_emacs_keybindings" })"));
        }
        load_rendered(config);
    }
}

// A sweep instead of chosen examples: known keys are combined with the three timings, both key
// sets and a rotating action, and each resulting keymap has to load. The migration may refuse a
// combination, but it must not write one that the loader rejects.
TEST(SchemeMigration, EveryKeyActionModifierAndTimingGivesAKeymapThatLoads) {
    std::vector<K> codes;
    // Codes from 0 to 126 are tried, and those that key_from_code does not know are passed over.
    for (std::uint32_t code = 0; code < 127; ++code)
        if (auto key = velto_lib::key::key_from_code(code)) codes.push_back(*key);
    const std::vector<std::set<K>> triggers = {{}, {K::Tap}, {K::LongPress}};
    for (const bool windows : {true, false}) {
        for (const auto& trigger : triggers) {
            SCOPED_TRACE(fmt::format("windows={} trigger={}", windows, trigger.size()));
            std::vector<HotkeySetting> settings;
            std::size_t n = 0;
            for (const K key : codes) {
                // The second set names the key as its own modifier, an odd combination for
                // ordinary keys that the migration has to cope with.
                for (const std::set<K>& extra : {std::set<K>{}, std::set<K>{key}}) {
                    std::set<K> mods = {K::CapsLock};
                    mods.insert(trigger.begin(), trigger.end());
                    mods.insert(extra.begin(), extra.end());
                    // The number 49 matches the count of action names listed in the
                    // unknown-variant message further down. The cast relies on the enumerators
                    // running from 0 without gaps. When an action is added, the number has to grow
                    // or the sweep will not reach it.
                    const auto action = static_cast<HotkeyAction>(n++ % 49);
                    settings.push_back({KeySet{key, mods}, action, {Json(2)}});
                    // This key set leaves out CapsLock and does not use the extra modifier, so
                    // both passes of the inner loop produce the same key with different actions.
                    // That takes the sweep through the duplicate handling as well. The text
                    // parameter covers actions that expect a number.
                    settings.push_back({KeySet{key, trigger}, action, {Json("x")}});
                }
            }
            // Both the name and the type matter: a custom scheme gets the Windows keys in either
            // case, so the macOS half also has to be marked as built-in and must not end in _win.
            HotkeyScheme all = scheme(windows ? "all_win" : "all", std::move(settings));
            if (!windows) all.scheme_type = HotkeySchemeType::BuiltIn;  // the macOS keys
            all.extra_modifier_keys = {K::CapsLock, K::Tab};
            CaptureLogs quiet(Level::warn);  // the refusals are logged, not asserted here
            const Config config = migrate_schemes(std::span(&all, 1));
            const auto loaded = load_rendered(config);
            // A lower bound guards against a sweep that passes because nearly every binding was
            // refused.
            EXPECT_GT(loaded.config.layers.at(0).bindings.size(), 100u);
        }
    }
}

TEST(SchemeMigration, EmptyAndScopelessSchemes) {
    struct Case {
        const char* name;
        std::vector<HotkeyScheme> schemes;
        std::vector<std::string> layer_ids;
        bool base_warning;
    };
    // A keymap needs a base layer, and only a Global scope produces one. A scheme without bindings
    // still counts if it is Global. An app-only scheme keeps its own layer and gets migrated_base
    // after it, and a scheme without scopes produces no layer of its own.
    const std::vector<Case> cases = {
        {"no scheme", {}, {"migrated_base"}, true},
        {"empty scheme", {scheme("Empty", {})}, {"empty"}, false},
        {"app-only scheme",
         {scheme("Only App", {}, {EffectiveScope::for_app("com.x")})},
         {"only_app_app", "migrated_base"},
         true},
        {"no scope at all", {scheme("none", {}, {})}, {"migrated_base"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLogs logs(Level::warn);
        const Config config = migrate_schemes(c.schemes);
        std::vector<std::string> ids;
        for (const auto& layer : config.layers) ids.push_back(layer.id);
        EXPECT_EQ(ids, c.layer_ids);
        EXPECT_EQ(logs.messages(MIGRATION_LOG_TARGET),
                  c.base_warning ? std::vector<std::string>{"migrate_schemes: no Global-scoped "
                                                            "scheme found — inserting empty Base "
                                                            "layer"}
                                 : std::vector<std::string>{});
        EXPECT_TRUE(config.vars.empty());
        // Without a modifier-only tap binding, caps taps to noop.
        if (!c.schemes.empty()) {
            // The lookup uses at, which throws if the caps entry is missing. The case without
            // schemes is excluded, so nothing is asserted about its custom modifiers.
            EXPECT_EQ(config.custom_modifiers.at("caps").tap, ActionTagged{ActionTagged::Noop{}});
        }
        load_rendered(config);
    }
}

TEST(SchemeMigration, UnmappableModifiersAndModifierOnlyBindingsAreSkipped) {
    // The first two settings have no key, only modifiers. A single modifier with Tap could become
    // that modifier's tap action, but a long press or a second modifier has no such form. The
    // third uses S, an ordinary key, as a modifier. The last one is valid and shows that skipping
    // its neighbours does not affect it.
    const auto odd = scheme(
        "odd_win",
        {
            {KeySet{std::nullopt, {K::CapsLock, K::LongPress}}, HotkeyAction::ToggleCapsLock, {}},
            {KeySet{std::nullopt, {K::CapsLock, K::Shift, K::Tap}},
             HotkeyAction::ToggleCapsLock,
             {}},
            {KeySet{K::ANSI_A, {K::ANSI_S}}, HotkeyAction::MoveUpN, {}},
            {KeySet{K::ANSI_A, {K::Shift, K::RightShift, K::Control}}, HotkeyAction::MoveUpN, {}},
        });
    CaptureLogs logs(Level::warn);
    const Config config = migrate_schemes(std::span(&odd, 1));
    EXPECT_THAT(logs.messages(MIGRATION_LOG_TARGET),
                ElementsAre("migrate_schemes: modifier-only keyset with LongPress timing for "
                            "CapsLock — only Tap is supported for custom_modifiers.tap, skipping",
                            "migrate_schemes: modifier-only keyset with 2 modifiers in scheme "
                            "\"odd_win\" — skipping",
                            "migrate_schemes: unmappable modifier ANSI_S in scheme \"odd_win\" — "
                            "skipping"));
    ASSERT_EQ(config.layers.at(0).bindings.size(), 1u);
    // Left and right Shift are both spelled shift and appear once, so three modifiers give two
    // names in the key.
    EXPECT_EQ(config.layers[0].bindings[0].key, "shift-ctrl-a");
    load_rendered(config);
}

// --- Presets from schemes ------------------------------------------------------------------

TEST(SchemePresets, SlugCollisionsReservedNamesAndUnnamedSchemes) {
    auto schemes = fixture_schemes();
    // CON is a reserved device name on Windows, so a file named con.jsonc is avoided. It gets the
    // numbered suffix used for a real collision, although no other scheme has that slug.
    schemes.push_back(scheme("CON", {}));
    schemes.push_back(scheme(std::string(300, 'x'), {}));
    StoreTestFolder folder;
    CaptureLogs logs(Level::warn);
    auto written = write_presets(folder.path(), schemes);
    ASSERT_TRUE(written.has_value()) << written.error();
    // Three schemes from the fixture and the two added here make five files, so a collision leads
    // to a renamed file and not to an overwritten one.
    EXPECT_EQ(*written, 5u);
    EXPECT_THAT(logs.messages(PRESET_WRITER_LOG_TARGET),
                ElementsAre("write_presets: slug collision for work terminal — using "
                            "work_terminal_2 instead of work_terminal",
                            "write_presets: slug collision for CON — using con_2 instead of con"));
    // A name of 300 characters is cut to 100 before the extension is added.
    const std::string long_name = std::string(100, 'x') + ".jsonc";
    EXPECT_THAT(dravel_test::file_names(folder.path() / "keymap-presets"),
                UnorderedElementsAre("work_terminal.jsonc", "work_terminal_2.jsonc",
                                     "unnamed.jsonc", "con_2.jsonc", long_name));
    // Each preset is loaded on its own, since a preset has to be a complete keymap, base layer
    // included.
    for (const auto& name : dravel_test::file_names(folder.path() / "keymap-presets")) {
        SCOPED_TRACE(name);
        auto loaded = config::load_keymap(folder.path() / "keymap-presets" / name);
        EXPECT_TRUE(loaded.has_value()) << loaded.error().message();
    }
}

// --- The handler ---------------------------------------------------------------------------

startup_migrations::SchemeMigrationContext context_in(const fs::path& dir,
                                                      std::vector<HotkeyScheme> custom,
                                                      std::vector<std::string> active) {
    // The platform is fixed to "windows" instead of being taken from the machine, so the expected
    // names and layers are the same wherever the tests run.
    return {dir, std::move(custom), velto_lib::scheme::built_in_key_schemes(), std::move(active),
            "windows"};
}

TEST(SchemeMigrationHandler, ShouldRunOnlyWithoutAnyKeymapFileAndWithCustomSchemes) {
    struct Case {
        const char* name;
        const char* existing_file;  // or none
        bool custom;
        bool expected;
    };
    // Either keymap.jsonc or the platform's own keymap.windows.jsonc stops the migration, which
    // protects a keymap the user already has. An unrelated file does not. Without custom schemes
    // there is nothing to carry over, so the handler stays idle even in an empty folder.
    for (const Case& c :
         {Case{"nothing yet", nullptr, true, true}, Case{"no custom scheme", nullptr, false, false},
          Case{"keymap.jsonc present", "keymap.jsonc", true, false},
          Case{"only the platform keymap", "keymap.windows.jsonc", true, false},
          Case{"another file", "notes.txt", true, true}}) {
        SCOPED_TRACE(c.name);
        StoreTestFolder folder;
        // The content is the same for all cases with a file, so the differing results come from
        // the file name alone.
        if (c.existing_file) dravel_test::write_file(folder.path() / c.existing_file, "{}");
        std::vector<HotkeyScheme> custom;
        if (c.custom) custom.push_back(scheme("mine", {}));
        startup_migrations::SchemeMigrationHandler handler(context_in(folder.path(), custom, {}));
        EXPECT_EQ(handler.should_run().value(), c.expected);
    }
}

TEST(SchemeMigrationHandler, NativeSchemesByPlatformSuffix) {
    auto custom_mac = scheme("mine_mac", {});
    custom_mac.scheme_type = HotkeySchemeType::Custom;
    // The folder name is a placeholder: choosing the native schemes depends on the scheme lists
    // and the platform, not on files.
    const auto context = context_in("unused", {custom_mac}, {});
    std::vector<std::string> names;
    for (const auto& s : startup_migrations::native_schemes(context)) names.push_back(s.name_id);
    // The suffix filter removes the built-in Mac scheme on Windows but keeps mine_mac, since a
    // custom scheme belongs to the user whatever its name ends in.
    EXPECT_THAT(names, ElementsAre("dravel_2_0_win", "mine_mac"));
}

TEST(SchemeMigrationHandler, RunWritesTheKeymapPresetsAndBuiltInPresets) {
    StoreTestFolder folder;
    // Neither of the two lower folders exists yet, so the run also shows that the handler creates
    // the whole path.
    const fs::path dir = folder.path() / "nested" / "dravel";
    const std::string dir_text = config::path_text(dir);
    startup_migrations::MigrationHandlers handlers;
    startup_migrations::register_migration_handler(
        handlers,
        std::make_unique<startup_migrations::SchemeMigrationHandler>(context_in(
            dir,
            {scheme("My Scheme", {{KeySet{K::ANSI_A, {K::CapsLock}}, HotkeyAction::MoveUpN, {2}}})},
            {"dravel_2_0_win"})));
    CaptureLogs logs(Level::info);
    auto outcomes = startup_migrations::run_migration_handlers(
        handlers, startup_migrations::MigrationPhase::PostSettings);
    ASSERT_TRUE(outcomes.has_value()) << outcomes.error().message();
    // The false is the skipped flag: the handler really ran.
    EXPECT_THAT(*outcomes,
                ElementsAre(startup_migrations::MigrationOutcome{
                    std::string(startup_migrations::SCHEME_MIGRATION_HANDLER_NAME), false}));
    const std::string n(startup_migrations::SCHEME_MIGRATION_HANDLER_NAME);
    // The counts narrow step by step: two built-in schemes and one custom make 3 in total,
    // dropping the Mac one leaves 2 native, and the active list names 1 of those. Its single
    // Global scope gives 1 layer. The custom scheme is inactive, so it is written as a preset
    // instead of becoming part of the keymap.
    EXPECT_THAT(
        logs.messages(startup_migrations::SCHEME_MIGRATION_LOG_TARGET),
        ElementsAre(n + ": migrating 1 active of 2 native (3 total) scheme(s) → 1 layer(s) "
                        "(platform=windows)",
                    n + ": wrote migrated keymap to " + config::path_text(dir / "keymap.jsonc"),
                    n + ": wrote 1 preset(s) to " + dir_text + "/keymap-presets/",
                    n + ": wrote 4 built-in preset(s) to " + dir_text + "/keymap-presets/"));

    auto loaded = config::load_keymap(dir / "keymap.jsonc");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    ASSERT_EQ(loaded->config.layers.size(), 1u);
    EXPECT_EQ(loaded->config.layers[0].id, "dravel_2_0_win");
    EXPECT_THAT(dravel_test::file_names(dir / "keymap-presets"),
                UnorderedElementsAre("my_scheme.jsonc", "dravel_3.0.windows.jsonc",
                                     "dravel_2.0.windows.jsonc", "dravel_1.0.jsonc",
                                     "showcase.windows.jsonc"));
    // Once the keymap exists the handler is skipped.
    auto again = startup_migrations::run_migration_handlers(
        handlers, startup_migrations::MigrationPhase::PostSettings);
    ASSERT_TRUE(again.has_value());
    // The handler object is the same as before, so the skip comes from the keymap.jsonc now on
    // disk and not from a new context.
    EXPECT_TRUE(again->at(0).skipped);
}

TEST(SchemeMigrationHandler, AFolderThatCannotBeCreatedFailsTheHandler) {
    StoreTestFolder folder;
    // A regular file takes the place of a parent folder, which makes creating the directory fail
    // without depending on permissions.
    dravel_test::write_file(folder.path() / "file", "x");
    const fs::path dir = folder.path() / "file" / "dravel";
    startup_migrations::MigrationHandlers handlers;
    startup_migrations::register_migration_handler(
        handlers, std::make_unique<startup_migrations::SchemeMigrationHandler>(
                      context_in(dir, {scheme("mine", {})}, {})));
    auto outcomes = startup_migrations::run_migration_handlers(
        handlers, startup_migrations::MigrationPhase::PostSettings);
    // A failing handler turns the whole run into an error, so no list of outcomes is returned.
    ASSERT_FALSE(outcomes.has_value());
    // Only the start is compared because the text after the last colon comes from the operating
    // system and varies. The message names the handler and the phase as well as the folder.
    EXPECT_THAT(outcomes.error().message(),
                ::testing::StartsWith("migration handler "
                                      "'dravel_2x_hotkey_scheme_to_dravel_3x_keymap' failed during "
                                      "migrate: failed to create config dir " +
                                      config::path_text(dir) + ": "));
}

TEST(SchemeMigrationHandler, EngineStartLogsTheCounts) {
    StoreTestFolder folder;
    // With the home folder absent, the environment value is the only source of a config dir, so
    // the test cannot touch a real user's configuration. The lambda refers to the local folder and
    // must not outlive it.
    const config::ConfigDirInputs inputs{
        .env_config_dir =
            [&] { return std::optional<std::string>(config::path_text(folder.path())); },
        .home_folder = [] { return std::optional<fs::path>(); },
    };
    settings::HotkeySettings hotkey;
    hotkey.custom_key_schemes.push_back(scheme("mine", {}));
    CaptureLogs logs(Level::info);
    // The two calls stand for two engine starts. The first writes the keymap, and the second finds
    // it and skips.
    startup_migrations::run_post_settings_migrations(folder.path() / "appdata", inputs, hotkey);
    startup_migrations::run_post_settings_migrations(folder.path() / "appdata", inputs, hotkey);
    EXPECT_THAT(logs.messages("velto_engine::app"),
                ElementsAre("post-settings migrations: 1 ran, 0 skipped",
                            "post-settings migrations: 0 ran, 1 skipped"));

    // Neither source yields a folder. The run then logs the reason and returns normally, so an
    // engine start is not stopped by it.
    const config::ConfigDirInputs nowhere{
        .env_config_dir = [] { return std::optional<std::string>(); },
        .home_folder = [] { return std::optional<fs::path>(); },
    };
    // Clearing the capture removes the lines of the two earlier runs, so the comparison covers the
    // last run alone.
    logs.clear();
    startup_migrations::run_post_settings_migrations(folder.path() / "appdata", nowhere, hotkey);
    EXPECT_THAT(logs.messages("velto_engine::app"),
                ElementsAre("post-settings migrations skipped: cannot resolve config dir: home "
                            "directory not found"));
}

TEST(SchemeMigrationHandler, MigratesTheSchemesStoredInTheSettings) {
    StoreTestFolder folder;
    auto pool = velto_engine::db::open_store(folder.path());
    Json section = Json::object();
    // One active name is a built-in scheme and the other a custom one, so both lists have to be
    // searched when the active schemes are resolved.
    section["active_key_scheme_names"] = Json::array({"dravel_2_0_win", "Work (Terminal)"});
    section["custom_key_schemes"] =
        velto_lib::json::parse_json(dravel_test::read_file(fs::path(DRAVEL_FIXTURES_DIR) /
                                                           "migration" / "custom_schemes.json"))
            .value();
    // The row is written directly under the key the settings store reads, so the schemes pass
    // through the real loading code before they are migrated.
    ASSERT_TRUE(velto_engine::db::kv_upsert(*pool, "_hotkey_settings", section.dump()).has_value());
    settings::UserSettingsStore store(*pool);
    auto hotkey = store.load<settings::HotkeySettings>();
    ASSERT_TRUE(hotkey.has_value()) << hotkey.error().reason;
    ASSERT_EQ(hotkey->custom_key_schemes.size(), 3u);

    // The config folder is kept apart from the database, which lies in the parent, so the file
    // listing below sees only what the migration wrote.
    const fs::path dir = folder.path() / "config";
    const config::ConfigDirInputs inputs{
        .env_config_dir = [&] { return std::optional<std::string>(config::path_text(dir)); },
        .home_folder = [] { return std::optional<fs::path>(); },
    };
    startup_migrations::run_post_settings_migrations(folder.path() / "appdata", inputs, *hotkey);

    // The active built-in Windows scheme and the active custom scheme (base and app layer).
    auto loaded = config::load_keymap(dir / "keymap.jsonc");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    std::vector<std::string> ids;
    for (const auto& layer : loaded->config.layers) ids.push_back(layer.id);
    // Layers follow the active schemes, and a scheme with two scopes contributes its base layer
    // before its app layer.
    EXPECT_THAT(ids, ElementsAre("dravel_2_0_win", "work_terminal", "work_terminal_app"));
    EXPECT_THAT(dravel_test::file_names(dir / "keymap-presets"),
                UnorderedElementsAre("work_terminal.jsonc", "unnamed.jsonc",
                                     "dravel_3.0.windows.jsonc", "dravel_2.0.windows.jsonc",
                                     "dravel_1.0.jsonc", "showcase.windows.jsonc"));
    // The settings themselves are not changed.
    EXPECT_EQ(store.load<settings::HotkeySettings>().value(), *hotkey);
}

TEST(SchemeMigrationHandler, AnUnreadableBindingIsSkippedAndTheRestMigratedOnce) {
    StoreTestFolder folder;
    auto pool = velto_engine::db::open_store(folder.path());
    // Of three bindings, the middle one names an action that does not exist. The neighbours on
    // either side show that reading continues after the bad entry as well as before it.
    const std::string stored = R"({"active_key_scheme_names": ["Editing"], "custom_key_schemes": [
        {"name_id": "Editing", "desc": "", "version": "V20240427", "effective_scopes": ["Global"],
         "scheme_type": "Custom", "extra_modifier_keys": [57], "key_settings": [
           [[35, [57]], "MoveToLineBeginning", []],
           [[4, [57]], "FlyToTheMoon", []],
           [[3, [57]], "MoveRightN", [2]]]}]})";
    ASSERT_TRUE(velto_engine::db::kv_upsert(*pool, "_hotkey_settings", stored).has_value());
    const fs::path dir = folder.path() / "config";
    const config::ConfigDirInputs inputs{
        .env_config_dir = [&] { return std::optional<std::string>(config::path_text(dir)); },
        .home_folder = [] { return std::optional<fs::path>(); },
    };

    // Two engine starts, each with its own store over the same database, as init_app runs them.
    CaptureLogs logs(Level::info);
    for (int start = 0; start < 2; ++start) {
        settings::UserSettingsStore store(*pool);
        // Loading is strict: one unknown action makes the whole load fail, so the engine continues
        // with default settings that contain no custom schemes.
        const auto loaded = store.new_from_sql();
        const settings::HotkeySettings running =
            loaded ? loaded->hotkey : settings::HotkeySettings{};
        EXPECT_TRUE(running.custom_key_schemes.empty()) << "the engine runs on the defaults";
        // The running settings alone would give the migration nothing to do.
        // hotkey_settings_to_migrate goes back to the store for the schemes, leaving out just the
        // bindings it cannot read.
        startup_migrations::run_post_settings_migrations(
            folder.path() / "appdata", inputs,
            startup_migrations::hotkey_settings_to_migrate(store, running));
    }
    // The second start reads the same unreadable settings again but skips, because the keymap from
    // the first start already exists.
    EXPECT_THAT(logs.messages("velto_engine::app"),
                ElementsAre("post-settings migrations: 1 ran, 0 skipped",
                            "post-settings migrations: 0 ran, 1 skipped"));
    // The binding number counts from zero, so 1 is the second entry. Contains is used because the
    // same target also logs the ordinary progress lines. The message lists the valid names, so it
    // changes whenever an action is added.
    EXPECT_THAT(logs.messages(std::string(startup_migrations::SCHEME_MIGRATION_LOG_TARGET)),
                ::testing::Contains(
                    "dravel_2x_hotkey_scheme_to_dravel_3x_keymap: skipping unreadable binding 1 "
                    "of scheme \"Editing\": unknown variant `FlyToTheMoon`, expected one of "
                    "`ShowPreferences`, `ShowCheatSheet`, `EditKeymap`, `ToggleCapsLock`, "
                    "`SendInput`, `Hotstring`, `Open`, `MoveUpN`, `MoveDownN`, `MoveLeftN`, "
                    "`MoveRightN`, `MoveLeftNWords`, `MoveRightNWords`, `MoveToLineBeginning`, "
                    "`MoveToLineEnd`, `MoveToPageBeginning`, `MoveToPageEnd`, `SelectUpN`, "
                    "`SelectDownN`, `SelectLeftN`, `SelectRightN`, `SelectLeftNWords`, "
                    "`SelectRightNWords`, `SelectToLineBeginning`, `SelectToLineEnd`, "
                    "`SelectToPageBeginning`, `SelectToPageEnd`, `SelectCurrentWord`, "
                    "`SelectCurrentLine`, `Delete`, `ForwardDelete`, `DeleteWord`, "
                    "`ForwardDeleteWord`, `DeleteToLineBeginning`, `DeleteToLineEnd`, "
                    "`DeleteToPageBeginning`, `DeleteToPageEnd`, `DeleteLine`, `DeleteAll`, "
                    "`InsertLineBelow`, `WrapSelectedTextWithChars`, `BindWindow`, "
                    "`ActivateWindow`, `ExtraClipboardCut`, `ExtraClipboardCopy`, "
                    "`ExtraClipboardPaste`, `ExtraClipboardPastePlainText`, `ShowAppInfo`, "
                    "`HiddenShowKeyboardMap`"));

    auto keymap = config::load_keymap(dir / "keymap.jsonc");
    ASSERT_TRUE(keymap.has_value()) << keymap.error().message();
    std::vector<std::pair<std::string, std::string>> bindings;
    for (const auto& b : keymap->config.layers.at(0).bindings)
        bindings.emplace_back(b.key, value_text(b.kind));
    // The stored codes 35 and 3 are P and F, each with CapsLock (57). Binding 4, the H key, is
    // absent instead of being turned into a noop, because its action could not be read at all.
    EXPECT_THAT(bindings,
                ElementsAre(std::pair<std::string, std::string>{"caps-p", R"("home")"},
                            std::pair<std::string, std::string>{"caps-f", R"("right*2")"}));
    // The stored settings are not changed.
    EXPECT_EQ(velto_engine::db::kv_get(*pool, "_hotkey_settings").value(), stored);
}

// --- Built-in presets that are migrations ----------------------------------------------------

TEST(BuiltinPresetsFromMigration, TheTwoMigratedPresetsAreTheMigrationOfTheBuiltInSchemes) {
    // The index is a position in builtin_presets(), so reordering that list means changing the
    // cases here.
    struct Case {
        std::size_t index;
        HotkeyScheme scheme;
        std::string name;
        const char* hand_written;  // the text the preset had before it was generated
    };
    const std::vector<Case> cases = {
        {3,
         velto_lib::scheme::built_in_key_scheme_by_kind(
             velto_lib::scheme::BuiltInKeySchemeKind::Windows),
         "Dravel 2.0 (Windows)", "dravel_2.0.windows.hand_written.jsonc"},
        {4, velto_lib::scheme::build_key_scheme("dravel_1_0", K::Option), "Dravel 1.0",
         "dravel_1.0.hand_written.jsonc"},
    };
    for (const Case& c : cases) {
        const auto& preset = config::builtin_presets()[c.index];
        SCOPED_TRACE(preset.name);
        // The expected text is generated again with the current code. A change to the migration,
        // the schemes or the renderer therefore fails this test until the preset texts are brought
        // in line.
        Config expected = migrate_schemes(std::span(&c.scheme, 1));
        // A migrated layer is named after its scheme's name_id; the presets replace that with a
        // readable title, the one difference from a plain migration.
        expected.layers[0].name = c.name;
        EXPECT_EQ(preset.text, config::render_keymap(expected).value());
        auto loaded = config::load_keymap_text(preset.text, preset.name);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ(loaded->config.layers.at(0).name, c.name);
        EXPECT_EQ(loaded->config.layers.at(0).bindings.size(), 84u);

        // The same keymap as the earlier hand-written text, apart from the bindings' order.
        auto before =
            config::load_keymap(fs::path(DRAVEL_FIXTURES_DIR) / "migration" / c.hand_written);
        ASSERT_TRUE(before.has_value()) << before.error().message();
        // The vector is taken by value, so sorting works on a copy and leaves the loaded keymaps
        // in their own order.
        const auto sorted = [](std::vector<Binding> bindings) {
            std::ranges::sort(bindings, {}, &Binding::key);
            return bindings;
        };
        EXPECT_EQ(sorted(loaded->config.layers[0].bindings),
                  sorted(before->config.layers.at(0).bindings));
        // The bindings have been compared above without regard to order. Emptying them on both
        // sides lets a plain equality check cover the rest of the config, such as variables,
        // custom modifiers and layer settings.
        loaded->config.layers[0].bindings.clear();
        before->config.layers[0].bindings.clear();
        EXPECT_EQ(loaded->config, before->config);
    }
}

}  // namespace
}  // namespace velto_engine::scheme_conversion
