// The keymap loader over fixture files: each load error with its exact message, the keymaps that
// load with their built bindings and warnings, and what a load leaves in the config state.
#include "velto-engine/config/keymap_loader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "test-support/scratch_folder.hpp"
#include "test-support/test_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/layer_schema/config_writer.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-lib/tests/keymap_print.hpp"

namespace velto_engine::config {

// Loads keymaps from fixture files and from texts built here, and compares messages, bindings and
// warnings with exact expected values. Besides its result, a load touches state kept elsewhere:
// the layer index, the stored warnings, the config error and its source. Tests that check this
// state first fill it with marker values, so that what an earlier test left cannot decide the
// outcome. The later parts write loaded configs back to JSON and read them again, and generate
// large keymaps to reach the binding limit. gtest calls the printer when warnings differ.
void PrintTo(const KeymapWarning& w, std::ostream* os) {
    *os << w.kind << " {";
    for (const auto& [name, value] : w.params) *os << " " << name << "=" << value;
    *os << " }";
}

namespace {

using namespace velto_lib::layer_schema;
using ::testing::ElementsAre;
using ::testing::Pair;
using A = ActionTagged;

// The round-trip test walks this whole folder, so a file added here under a name starting with
// "load_" takes part in it too.
const std::filesystem::path KEYMAPS = std::filesystem::path(DRAVEL_FIXTURES_DIR) / "keymaps";

std::filesystem::path fixture(std::string_view name) {
    return KEYMAPS / name;
}

// Keeps binding order, so that a comparison covers the order of the keys as well as the keys
// themselves.
std::vector<std::string> keys_of(const Layer& layer) {
    std::vector<std::string> keys;
    for (const auto& b : layer.bindings) keys.push_back(b.key);
    return keys;
}

// Returns the first match as a reference into `layer`, so the layer must outlive the result.
const BindingKind& binding(const Layer& layer, std::string_view key) {
    for (const auto& b : layer.bindings) {
        if (b.key == key) return b.kind;
    }
    // ADD_FAILURE marks the test as failed without leaving it, so the function still has to return
    // something. The static gives the caller a valid reference.
    ADD_FAILURE() << "no binding " << key;
    static const BindingKind none;
    return none;
}

// A step made of a single combo; step("left", {"shift", "ctrl"}, 5) is that one combo with a
// repeat of 5, not five steps.
KeyStep step(std::string key, std::vector<std::string> modifiers = {}, std::uint32_t repeat = 1) {
    return KeyStep{{KeyCombo{std::move(key), std::move(modifiers)}}, repeat};
}

// Sentinel values that a failed load must leave where they are.
void seed_state() {
    // Neither seeded value is empty, so a load that merely clears the state is told apart from one
    // that leaves it alone.
    set_layer_index(LayerBindingCounts{{"last_good", 3}});
    set_config_warnings({KeymapWarning{"last_good_warning", {}}});
}

// One row per fixture. The views point at string literals, so rows can be copied freely.
struct ErrorCase {
    std::string_view file;
    std::string_view message;  // "{path}" stands for the fixture's path
};
// Prints the file name alone, which is enough to find the row.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.file;
}

// Holds no state of its own; each row of ERRORS becomes a separate test.
class LoadError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LoadError, EndsTheLoadWithItsMessageAndChangesNoState) {
    const auto path = fixture(GetParam().file);
    std::string expected(GetParam().message);
    // 6 is the length of "{path}". Every message must contain it: without it find gives npos and
    // replace throws std::out_of_range. Only the first occurrence is filled in.
    expected.replace(expected.find("{path}"), 6, display_path(path));
    // Seeding comes right before the load, so the checks after it see only what this load did.
    seed_state();

    const auto result = load_keymap(path);

    // If the load succeeds against expectation, the failure shows the config that was built.
    ASSERT_FALSE(result.has_value()) << "loaded " << ::testing::PrintToString(result->config);
    EXPECT_EQ(result.error().message(), expected);
    // The index and the warnings must both still hold the seed: a load that stored either of them
    // before reaching its error would show up here.
    EXPECT_EQ(clone_layer_index(), (LayerBindingCounts{{"last_good", 3}}));
    EXPECT_THAT(get_config_warnings(), ElementsAre(KeymapWarning{"last_good_warning", {}}));
}

// Key validation goes on after its first finding and lists all three, across two layers, on lines
// of their own. The nested sugar messages give only a count; the single findings behind it are
// compared in StructuredFindingsAreKeptInOrder. Other rows, such as the missing reference or the
// sequence conflict, name one place.
const ErrorCase ERRORS[] = {
    {"load_error_read_not_utf8.jsonc",
     "failed to read keymap file {path}: stream did not contain valid UTF-8"},
    {"load_error_jsonc_parse.jsonc",
     "JSONC parse error in {path}: Expected string for object property on line 4 column 5"},
    {"load_error_empty.jsonc",
     "config deserialization error in {path}: invalid type: null, expected struct Config"},
    {"load_error_deserialize.jsonc",
     "config deserialization error in {path}: missing field `on_miss`"},
    {"load_error_ref_not_found.jsonc",
     "$ref resolution error in {path}: $ref not found: /vars/editors"},
    {"load_error_ref_circular.jsonc", "$ref resolution error in {path}: circular $ref: /vars/b"},
    {"load_error_ref_invalid.jsonc",
     "$ref resolution error in {path}: invalid $ref: $ref pointer must start with '/', got: "
     "vars/x"},
    {"load_error_unsupported_version.jsonc",
     "unsupported schema version in {path}: got \"2.0\", current is \"1.0\""},
    {"load_error_key_validation.jsonc",
     "key validation errors in {path}:\n"
     "  [layer:base binding:control-c] invalid modifier 'control' in 'control-c'\n"
     "  [layer:base binding:dv-j action] invalid key 'comma' in 'ctrl-comma'\n"
     "  [layer:second binding:hy-x] invalid modifier 'hy' in 'hy-x'"},
    {"load_error_unsupported_binding.jsonc",
     "unsupported binding type in {path}: tap_hold at layer:hold key:j"},
    {"load_error_sequence_layer_action.jsonc",
     "unsupported action in an action_sequence in {path}: layer_toggle at layer:base key:dv-n — "
     "a sequence cannot change layers; bind the layer action to a key of its own"},
    {"load_error_sequence_conflict.jsonc",
     "key sequence conflict in {path}: in layer 'base', key 'caps-m' is both a binding and a "
     "prefix of sequence 'caps-m j' — a key may be a leaf OR a sequence prefix, not both"},
    {"load_error_directive_sequence_leaf.jsonc",
     "invalid key sequence in {path}: in layer 'base', key 'caps-m x' — a directive "
     "(continue/block/pass_to_os) cannot terminate a multi-key sequence"},
    {"load_error_nested_sugar.jsonc",
     "nested key-sequence sugar errors in {path}: 6 block(s) rejected"},
    {"load_error_nested_sugar_ref.jsonc",
     "nested key-sequence sugar errors in {path}: 1 block(s) rejected"},
    // Limits of what a small file may ask the loader to build.
    {"load_error_ref_too_deep.jsonc",
     "$ref resolution error in {path}: $ref nests too deep: /vars/v0 (more than 128 levels)"},
    {"load_error_ref_too_large.jsonc",
     "$ref resolution error in {path}: $ref expands too far: /vars/a20 (more than 1048576 "
     "bytes)"},
    {"load_error_too_many_bindings.jsonc",
     "too many bindings in {path}: in layer 'base', key 'dv-a dv-b dv-c dv-d' takes the keymap "
     "past 50000 bindings"},
};

// gtest accepts only letters, digits and underscores in a parameter name, so the name is cut at
// the first dot: "load_error_empty.jsonc" gives "load_error_empty". What is left must be unique
// among the rows.
INSTANTIATE_TEST_SUITE_P(Keymap, LoadError, ::testing::ValuesIn(ERRORS), [](const auto& info) {
    std::string name(info.param.file);
    name = name.substr(0, name.find('.'));
    return name;
});

TEST(KeymapLoad, MissingFileIsAReadError) {
    const auto result = load_keymap(fixture("load_no_such_file.jsonc"));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<KeymapLoadError::Read>(result.error().fault));
    // Only the start is compared, because the reason after the path is the system's own wording.
    EXPECT_THAT(result.error().message(),
                ::testing::StartsWith("failed to read keymap file " +
                                      display_path(fixture("load_no_such_file.jsonc")) + ": "));
}

TEST(KeymapLoad, AFolderInThePlaceOfTheFileIsAReadErrorNamingItAndChangesNoState) {
    const dravel_test::ScratchFolder folder("dravel-keymap-folder");
    const auto keymap = folder.path() / "keymap.jsonc";
    // Creating "inside" also creates its parent, so "keymap.jsonc" itself becomes a folder, and
    // not an empty one.
    std::filesystem::create_directories(keymap / "inside");
    seed_state();

    const auto result = load_keymap(keymap);

    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<KeymapLoadError::Read>(result.error().fault));
    EXPECT_EQ(result.error().message(), "failed to read keymap file " + display_path(keymap) +
                                            ": it is a folder, not a file");
    EXPECT_EQ(clone_layer_index(), (LayerBindingCounts{{"last_good", 3}}));
    // Called directly, the reader returns the bare reason; the path and the "failed to read" part
    // are added by the loader's error.
    EXPECT_EQ(read_keymap_file(keymap), std::unexpected(std::string("it is a folder, not a file")));
}

TEST(KeymapLoad, StructuredFindingsAreKeptInOrder) {
    const auto sugar = load_keymap(fixture("load_error_nested_sugar.jsonc"));
    ASSERT_FALSE(sugar.has_value());
    // std::get throws if the fault is of another kind, so this line checks the kind too. The two
    // equal "dv-m" findings both stay, which makes up the 6 of the message.
    EXPECT_EQ(std::get<KeymapLoadError::NestedSugar>(sugar.error().fault).errors,
              (std::vector<SugarError>{{"dv-m", SugarErrorKind::empty_child_key},
                                       {"dv-m", SugarErrorKind::empty_child_key},
                                       {"dv-m a>b", SugarErrorKind::bad_marker_position},
                                       {"dv-m c>", SugarErrorKind::empty_continuation_map},
                                       {"dv-m d>", SugarErrorKind::non_map_continuation_value},
                                       {"", SugarErrorKind::empty_child_key}}));

    const auto keys = load_keymap(fixture("load_error_key_validation.jsonc"));
    ASSERT_FALSE(keys.has_value());
    const auto& validation = std::get<KeymapLoadError::KeyValidation>(keys.error().fault);
    // The size is asserted first, because the lines below index into the list.
    ASSERT_EQ(validation.errors.size(), 3u);
    // The suffix " action" separates a bad key inside a binding's action from a bad binding key.
    // The input is the whole combo as written, not just the part that was refused.
    EXPECT_EQ(validation.errors[1].location, "layer:base binding:dv-j action");
    EXPECT_EQ(validation.errors[1].error.input, "ctrl-comma");
}

TEST(KeymapLoad, DefaultKeymapLoadsWithItsBindingCountAndNoWarnings) {
    const auto path = fixture("load_default_keymap.jsonc");
    // The capture has to exist before the load, and at info level, because the message that is
    // checked reports a success.
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::info);
    // With a warning already stored, the empty list checked below shows that a load without
    // warnings replaces the old ones.
    seed_state();

    const auto loaded = load_keymap(path);

    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_THAT(loaded->warnings, ::testing::IsEmpty());
    // The index replaces the seeded entry instead of adding to it: "last_good" is gone.
    EXPECT_EQ(clone_layer_index(), (LayerBindingCounts{{"dravel_3_0_win", 76}}));
    EXPECT_THAT(get_config_warnings(), ::testing::IsEmpty());
    EXPECT_THAT(logs.messages("velto_engine::config::loader"),
                ElementsAre("Loaded keymap: " + display_path(path)));

    const Config& config = loaded->config;
    ASSERT_EQ(config.layers.size(), 1u);
    const Layer& layer = config.layers[0];
    // The same number as in the index, which is counted before aliases are rewritten: here the
    // rewriting multiplied no binding.
    EXPECT_EQ(layer.bindings.size(), 76u);
    // Alias rewritten to the custom modifier's key; modifiers of longer keys ordered by rank.
    EXPECT_EQ(layer.bindings.front().key, "caps-space");
    EXPECT_EQ(binding(layer, "caps-alt-shift-v"),
              BindingKind(BindingKind::Action{A::ClipboardPastePlain{"2"}, {}, {}}));
    EXPECT_EQ(binding(layer, "caps-alt-h"),
              BindingKind(BindingKind::Action{
                  A::KeySequence{{step("left", {"shift", "ctrl"}, 5)}}, {}, {}}));
    EXPECT_EQ(layer.bindings.back().key, "caps-alt-0");
    // The modifier keeps its alias "dv" although the bindings now use "caps".
    EXPECT_EQ(config.custom_modifiers.at("caps"),
              (CustomModifier{"dv", A{A::ToggleCapsLock{}}, Millis{200}}));
}

TEST(KeymapLoad, VariablesReferencesShorthandAndKeyRewriting) {
    const auto loaded = load_keymap(fixture("load_refs_vars_sugar.jsonc"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_THAT(loaded->warnings, ::testing::IsEmpty());
    // Counted as read: the shorthand flattened, before the rewriting doubled the "dv" keys.
    EXPECT_EQ(clone_layer_index(), (LayerBindingCounts{{"base", 6}}));

    const Config& config = loaded->config;
    const Layer& layer = config.layers.at(0);
    // A "dv" key becomes one binding for each modifier that declares the alias, side by side at
    // the place of the original. Of the six bindings read, three use "dv" and double for "caps"
    // and "f13", and three stay single: 3 * 2 + 3 = 9.
    EXPECT_THAT(keys_of(layer),
                ElementsAre("caps-m j", "f13-m j", "caps-shift-h", "f13-shift-h", "super-h",
                            "ctrl-alt-shift-h", "shift-h", "caps-m c 1", "f13-m c 1"));
    // The block's "j" replaced the flat "dv-m  j" at the flat binding's place.
    const BindingKind editors{BindingKind::Action{
        A::Noop{},
        WhenClauseRaw{{"code.exe", "notepad.exe"}, A{A::KeySequence{{step("esc")}}}},
        {}}};
    // Both copies of a doubled binding carry the same action, with the "when" clause included.
    EXPECT_EQ(binding(layer, "caps-m j"), editors);
    EXPECT_EQ(binding(layer, "f13-m j"), editors);
    EXPECT_EQ(binding(layer, "f13-m c 1"),
              BindingKind(BindingKind::Action{A::KeySequence{{step("esc")}}, {}, {}}));

    EXPECT_EQ(config.vars.at("editors"),
              velto_lib::json::Json::parse(R"(["code.exe", "notepad.exe"])"));
    // The second member makes this an ordinary object, so it is kept with its "$ref" text and
    // nothing is looked up.
    EXPECT_EQ(config.vars.at("not_a_ref"),
              velto_lib::json::Json::parse(R"({"$ref": "/vars/esc", "note": "kept as written"})"));
    EXPECT_EQ(config.key_sequence_timeout_ms, Millis{1000});
}

TEST(KeymapLoad, WarningsComeInPipelineOrderAndReplaceTheStoredOnes) {
    seed_state();
    const auto loaded = load_keymap(fixture("load_warnings.jsonc"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    // The version comes first, then findings about actions, modifiers and layers, and the
    // duplicate keys last. A differing minor version only warns, while the major version 2 is
    // refused in the table above. Locations of gated actions use the rewritten key "caps-c", but
    // the duplicate is reported as "dv-e", the way the file spells it.
    const std::vector<KeymapWarning> expected = {
        {"version_minor_mismatch", {{"got", "1.2"}, {"current", "1.0"}}},
        {"unknown_action_noop", {{"action", "beep"}}},
        {"unknown_action_noop", {{"action", "Send_Keys"}}},
        {"action_gated_by_stability",
         {{"action", "hotstring"}, {"location", "layer:base binding:caps-c"}}},
        {"action_gated_by_stability",
         {{"action", "show_app_info"}, {"location", "layer:base binding:caps-d"}}},
        {"custom_modifier_shadows_os", {{"key", "ctrl_left"}}},
        {"base_layer_block", {{"layer", "base"}}},
        {"duplicate_key",
         {{"key", "dv-e"}, {"path", "layers[0].bindings"}, {"line", "14"}, {"count", "2"}}},
    };
    EXPECT_EQ(loaded->warnings, expected);
    // The stored list must equal the returned one, with the seeded warning gone.
    EXPECT_EQ(get_config_warnings(), expected);
    const Layer& layer = loaded->config.layers.at(0);
    // A gated action does not fail the load: its binding stays in the layer and does nothing.
    EXPECT_EQ(binding(layer, "caps-c"), BindingKind(BindingKind::Action{A::Noop{}, {}, {}}));
    EXPECT_EQ(binding(layer, "caps-e"),
              BindingKind(BindingKind::Action{A::KeySequence{{step("f")}}, {}, {}}));
}

TEST(KeymapLoad, UnknownActionNamesOfAFailedReadDoNotReachTheNextLoad) {
    // "beep" is an unknown action name and is met before "b": 7 makes the read fail. Names
    // gathered up to that point must be dropped, or the next load would report "beep" as its own
    // warning.
    const auto failed = load_keymap_text(
        R"({"version": "1", "layers": [{"id": "l", "on_miss": "block",
            "bindings": {"a": {"action": "beep"}, "b": 7}}]})",
        "first.jsonc");
    ASSERT_FALSE(failed.has_value());
    // A keymap without layers is valid and has no action names, so a warning here could only come
    // from the load before.
    const auto good = load_keymap_text(R"({"version": "1", "layers": []})", "second.jsonc");
    ASSERT_TRUE(good.has_value()) << good.error().message();
    EXPECT_THAT(good->warnings, ::testing::IsEmpty());
}

// Files as Windows and old Mac editors save them: a leading byte-order mark, lone CR line ends.
TEST(KeymapLoad, ByteOrderMarkAndLoneCrLineEndsAreRead) {
    // These three bytes are the UTF-8 form of U+FEFF.
    const std::string bom = "\xEF\xBB\xBF";
    // The text opens with a "//" comment that only a CR ends. If a lone CR were not a line end,
    // the comment would run to the end of the text and no keymap would be left.
    const std::string cr_keymap =
        "// saved with CR line ends\r{ \"version\": \"1\", // the schema\r"
        "\"layers\": [{ \"id\": \"base\", \"on_miss\": \"pass_to_os\",\r"
        "\"bindings\": { \"ctrl-h\": \"left\", \"ctrl-h\": \"right\" } }] }\r";
    // The same expectations hold with and without the mark, so the mark must not shift the
    // reported line.
    for (const std::string& text : {cr_keymap, bom + cr_keymap}) {
        SCOPED_TRACE(text.starts_with(bom) ? "with BOM" : "without BOM");
        const auto loaded = load_keymap_text(text, "cr.jsonc");
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        ASSERT_EQ(loaded->config.layers.size(), 1u);
        // The two "ctrl-h" members become one binding; the repetition survives only as a warning.
        EXPECT_EQ(keys_of(loaded->config.layers[0]), std::vector<std::string>{"ctrl-h"});
        // The duplicate sits on the fourth line, counted from after the mark.
        EXPECT_THAT(loaded->warnings, ElementsAre(KeymapWarning{"duplicate_key",
                                                                {{"key", "ctrl-h"},
                                                                 {"path", "layers[0].bindings"},
                                                                 {"line", "4"},
                                                                 {"count", "2"}}}));
    }
    // "x" is the third character of "{ x }", so the column is counted from after the mark, just
    // like the line.
    const auto broken = load_keymap_text(bom + "{ x }", "bom.jsonc");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(),
              "JSONC parse error in bom.jsonc: Expected string for object property on line 1 "
              "column 3");
    // Only one mark is the encoding's; a second is text, and no JSON.
    EXPECT_FALSE(load_keymap_text(bom + bom + "{}", "two.jsonc").has_value());
}

TEST(KeymapLoad, InitialisedKeymapSetsTheStateAndReportsItsWarnings) {
    const dravel_test::ScratchFolder folder("dravel-keymap-init");
    const std::filesystem::path& dir = folder.path();
    // load_initialised_keymap receives the folder and reads "keymap.jsonc" in it, so the fixture
    // is copied under that name.
    std::filesystem::copy_file(fixture("load_warnings.jsonc"), dir / "keymap.jsonc",
                               std::filesystem::copy_options::overwrite_existing);
    // Old values for the error and the source, so that the checks below see them cleared and
    // replaced.
    set_config_error("old error");
    set_config_source("last_good_user_keymap");
    std::vector<std::string> notified;
    // The callback refers to `notified` in this scope and collects each text, so calls can be
    // counted as well as read.
    const auto notify = [&](std::string text) { notified.push_back(std::move(text)); };

    const auto config = load_initialised_keymap(dir, notify);

    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(get_config_error(), std::nullopt);
    EXPECT_EQ(get_config_source(), "user_keymap");
    // The keymap has several warnings but there is one notification, with the texts joined by
    // blank lines.
    ASSERT_EQ(notified.size(), 1u);
    std::string expected;
    for (const auto& warning : get_config_warnings()) {
        // The separator goes before every warning but the first, so the text neither starts nor
        // ends with a blank line.
        if (!expected.empty()) expected += "\n\n";
        expected += render_warning(warning);
    }
    EXPECT_EQ(notified[0], expected);

    // A keymap that does not load changes nothing and notifies nobody.
    std::filesystem::copy_file(fixture("load_error_deserialize.jsonc"), dir / "keymap.jsonc",
                               std::filesystem::copy_options::overwrite_existing);
    // The successful load cleared the error, so a new one is set to see whether the failing load
    // leaves it in place.
    set_config_error("kept");
    // Created only now, so the log list holds nothing from the first load.
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::error);
    EXPECT_EQ(load_initialised_keymap(dir, notify), std::nullopt);
    EXPECT_EQ(get_config_error(), "kept");
    // Still the single notification of the first load.
    EXPECT_EQ(notified.size(), 1u);
    EXPECT_THAT(logs.messages("velto_engine::app"),
                ElementsAre(::testing::StartsWith("F13: failed to load initialised keymap from " +
                                                  display_path(dir / "keymap.jsonc") + ": ")));
    std::filesystem::remove_all(dir);
}

// --- Round trip over the fixtures ------------------------------------------------------------

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk; text mode on Windows would turn CR LF into
    // LF.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // An empty file sets the fail bit on `text`, but str() still gives an empty string.
    text << in.rdbuf();
    return text.str();
}

// Works on its own copy. Modifiers that is_plain accepts do not come back from the written form,
// so they are taken out of the expected side before comparing.
Config without_plain_modifiers(Config config) {
    std::erase_if(config.custom_modifiers,
                  [](const auto& entry) { return is_plain(entry.first, entry.second); });
    return config;
}

// Writes the config to a JSON value and reads it back without going through text. An ASSERT here
// leaves only this function, so the caller's loop goes on to its next file after a failure.
void expect_round_trip(const Config& config) {
    const auto value = config_to_value(config);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    const auto back = read_config(*value);
    ASSERT_TRUE(back.has_value()) << back.error().message << " in " << value->dump();
    EXPECT_EQ(*back, without_plain_modifiers(config));
}

TEST(KeymapRoundTrip, WritingAndReadingBackGivesTheSameConfigForEveryFixture) {
    int loaded_count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KEYMAPS)) {
        const auto name = entry.path().filename().string();
        // Other keymaps in the folder belong to other tests and are passed over.
        if (!name.starts_with("load_")) continue;
        SCOPED_TRACE(name);
        // The engine-ready keymap of every fixture that loads...
        if (const auto loaded = load_keymap(entry.path())) {
            ++loaded_count;
            expect_round_trip(loaded->config);
        }
        // ...and the plain reading of every document that reads as it stands.
        const auto document = velto_lib::json::parse_jsonc(read_file(entry.path()));
        // Some fixtures are broken on purpose; a file that does not parse is skipped, not counted
        // as a failure.
        if (!document) continue;
        // This reading skips the loader's pipeline, so references and aliases stay as written. It
        // also covers fixtures that the loader refuses but whose plain structure is sound.
        if (const auto read = read_config(*document)) expect_round_trip(*read);
    }
    // Without a lower bound the test would pass even if no fixture loaded. The three known to load
    // are the default keymap, the one with references and shorthand, and the one with warnings.
    EXPECT_GE(loaded_count, 3);
}

// --- Large keymaps ----------------------------------------------------------------------------

// `modifiers` custom modifiers f1, f2, ... all with the alias "dv", and one layer of `bindings`.
std::string shared_alias_keymap(int modifiers, std::string_view bindings) {
    // With `modifiers` 2 the object reads {"f1": "dv", "f2": "dv"}, so a step using "dv" has two
    // possible keys. `bindings` is a list of members without the braces.
    std::string text = R"({"version": "1.0", "custom_modifiers": {)";
    for (int i = 1; i <= modifiers; ++i)
        text += (i == 1 ? "\"f" : ", \"f") + std::to_string(i) + "\": \"dv\"";
    return text + R"(}, "layers": [{"id": "base", "on_miss": "pass_to_os", "bindings": {)" +
           std::string(bindings) + "}}]}";
}

TEST(KeymapLimits, SharedAliasesBuildBindingsUpToTheLimit) {
    auto three_steps =
        load_keymap_text(shared_alias_keymap(16, R"("dv-a dv-b dv-c": "enter")"), "large.jsonc");
    ASSERT_TRUE(three_steps) << three_steps.error().message();
    const auto& built = three_steps->config.layers.at(0).bindings;
    // Each of the three steps takes any of the 16 modifiers independently, so one written binding
    // becomes 4096.
    ASSERT_EQ(built.size(), 16u * 16u * 16u);
    EXPECT_EQ(built.front().key, "f1-a f1-b f1-c");
    // In text order "f10" to "f16" come between "f1" and "f2", so the last key starts with "f9",
    // not "f16".
    EXPECT_EQ(built.back().key, "f9-a f9-b f9-c");  // the declaring keys in text order

    // Counted over the layers before anything is built: 12 such bindings fit (49,152), the
    // 13th is named; so is a key whose count would wrap any counter (16^64).
    std::string thirteen;
    // The last step runs from "dv-c" (i = 0) to "dv-o" (i = 12). Each key stands for 4096
    // bindings, so the thirteenth brings the sum to 53,248.
    for (int i = 0; i < 13; ++i)
        thirteen += (i == 0 ? "\"dv-a dv-b dv-" : ", \"dv-a dv-b dv-") +
                    std::string(1, char('c' + i)) + "\": \"enter\"";
    // The first step has no blank before it, so the key matches the error message exactly as
    // written.
    std::string many_steps;
    for (int i = 0; i < 64; ++i) many_steps += i == 0 ? "dv-a" : " dv-a";
    // One binding can be enough: four steps give 16^4 = 65,536, past the limit of 50,000.
    const struct {
        std::string_view name;
        std::string bindings;
        std::string key;
    } refused[] = {
        {"four_steps", R"("dv-a dv-b dv-c dv-d": "enter")", "dv-a dv-b dv-c dv-d"},
        {"thirteenth_binding", thirteen, "dv-a dv-b dv-o"},
        {"sixty_four_steps", "\"" + many_steps + "\": \"enter\"", many_steps},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto loaded = load_keymap_text(shared_alias_keymap(16, c.bindings), "large.jsonc");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(),
                  "too many bindings in large.jsonc: in layer 'base', key '" + c.key +
                      "' takes the keymap past 50000 bindings");
    }
}

TEST(KeymapLimits, TwentyThousandBindingsLoadAndWriteBackInOrder) {
    std::string bindings;
    for (int i = 0; i < 20'000; ++i) {
        // The four parts count like the digits of one number, with 20 * 10 * 26 = 5200 keys before
        // the last letter moves on, so no key repeats. The last, i = 19,999, is "ctrl-f20 9 v d".
        // All keys have four steps, so none is a prefix of another and no conflict arises.
        bindings += (i == 0 ? "\"ctrl-f" : ", \"ctrl-f") + std::to_string(i % 20 + 1) + " " +
                    std::to_string(i / 20 % 10) + " " + std::string(1, char('a' + i / 200 % 26)) +
                    " " + std::string(1, char('a' + i / 5200)) + "\": \"enter\"";
    }
    // One modifier declares "dv" and no key uses it, so the number of bindings stays as written.
    const auto loaded = load_keymap_text(shared_alias_keymap(1, bindings), "large.jsonc");
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_EQ(loaded->config.layers.at(0).bindings.size(), 20'000u);
    expect_round_trip(loaded->config);
}

}  // namespace
}  // namespace velto_engine::config
