// Configuration folder resolution, keymap rendering, presets and atomic keymap writes, against
// real temporary folders.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velto-engine/config/builtin_presets.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/scheme_conversion/scheme_presets.hpp"
#include "velto-engine/tests/scoped_env.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-engine/tests/symlink_maker.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::config {
namespace {

namespace fs = std::filesystem;
using test::StoreTestFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// In the texts of a case, "ROOT" stands for the test's own folder (written with forward slashes,
// which both platforms take and JSON needs no escape for) and "HOME/" for the home folder in it.
struct FolderCase {
    const char* name;
    // The value of the environment variable; none means that it is not set.
    std::optional<std::string> env;
    std::optional<std::string> machine;  // text of machine.jsonc, none: no file
    // When false, the home lookup gives nothing, which fails the cases that need a home folder.
    bool home_found;
    // The folder to be found or, in a case without a source, the whole error message.
    std::string expected;
    // None marks a case in which the resolution must fail.
    std::optional<ConfigSource> source;
};

// Puts the folder's path in place of each ROOT and changes nothing else, so the double slash in
// "ROOT/a//b" survives.
std::string with_root(std::string text, const fs::path& root) {
    // The path is taken as UTF-8 and copied byte by byte, which keeps non-ASCII folder names whole
    // where the platform's narrow encoding is not UTF-8.
    const std::u8string generic = root.generic_u8string();
    const std::string root_text(generic.begin(), generic.end());
    for (std::size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT", at))
        text.replace(at, 4, root_text);
    return text;
}

// Runs each case twice, first for the folder alone and then, with a keymap file in it, for the
// source as well. The environment outranks the machine file, which outranks the default under
// home; "plain value" sets the first two and expects the machine file to be ignored.
TEST(ConfigDir, ResolvesFromEnvironmentMachineFileOrHome) {
    StoreTestFolder folder;
    const fs::path home = folder.path() / "home";
    // A tilde stands for home when it is alone or followed by a forward slash; "~\cfg" and
    // "~bob/cfg" stay as written. The machine file may hold line comments, yet "//" inside a
    // string is part of the value. It may also be an array whose first element is the folder. A
    // null or absent config_dir counts as not set and leads to the default.
    const std::vector<FolderCase> cases = {
        {"tilde alone", "~", std::nullopt, true, "HOME/", ConfigSource::EnvVar},
        {"tilde slash", "~/cfg/dv", std::nullopt, true, "HOME/cfg/dv", ConfigSource::EnvVar},
        {"tilde backslash literal", "~\\cfg", std::nullopt, true, "~\\cfg", ConfigSource::EnvVar},
        {"tilde name literal", "~bob/cfg", std::nullopt, true, "~bob/cfg", ConfigSource::EnvVar},
        {"plain value", "ROOT/srv/dravel", R"({"config_dir": "ROOT/ignored"})", true,
         "ROOT/srv/dravel", ConfigSource::EnvVar},
        {"non-ASCII value", "ROOT/Konfig-\u00fc-\u914d\u7f6e", std::nullopt, true,
         "ROOT/Konfig-\u00fc-\u914d\u7f6e", ConfigSource::EnvVar},
        {"machine with comment", std::nullopt,
         "{\r\n  \"config_dir\": \"~/from-machine\" // mine\r\n}\r\n", true, "HOME/from-machine",
         ConfigSource::MachineConfig},
        {"machine value with double slash", std::nullopt, "{\"config_dir\": \"ROOT/a//b\"}", true,
         "ROOT/a//b", ConfigSource::MachineConfig},
        {"machine one-element array", std::nullopt, R"(["ROOT/arr"])", true, "ROOT/arr",
         ConfigSource::MachineConfig},
        {"machine null", std::nullopt, R"({"config_dir": null})", true, "HOME/.config/dravel",
         ConfigSource::Default},
        {"machine empty object", std::nullopt, "{}", true, "HOME/.config/dravel",
         ConfigSource::Default},
        {"nothing set", std::nullopt, std::nullopt, true, "HOME/.config/dravel",
         ConfigSource::Default},
        {"missing home", std::nullopt, std::nullopt, false, "home directory not found",
         std::nullopt},
        {"missing home for tilde", "~/x", std::nullopt, false, "home directory not found",
         std::nullopt},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app_data = folder.path() / "app";
        // The folder is rebuilt for each case, or the machine.jsonc of an earlier case would still
        // decide the result.
        fs::remove_all(app_data);
        fs::create_directories(app_data / "dir");
        if (c.machine)
            dravel_test::write_file(app_data / "machine.jsonc",
                                    with_root(*c.machine, folder.path()));
        const std::optional<std::string> env =
            c.env ? std::optional(with_root(*c.env, folder.path())) : std::nullopt;
        // These functions replace the process's environment and profile folder, so the result does
        // not depend on who runs the test. They capture by reference and are called while env and
        // home are still alive.
        const ConfigDirInputs inputs{
            .env_config_dir = [&] { return env; },
            .home_folder = [&]() -> std::optional<fs::path> {
                if (!c.home_found) return std::nullopt;
                return home;
            },
        };
        auto found = config_dir(app_data, inputs);
        // A failing case ends here: there is no folder to compare and no source to check.
        if (!c.source) {
            ASSERT_FALSE(found.has_value());
            EXPECT_EQ(found.error().message(), c.expected);
            continue;
        }
        ASSERT_TRUE(found.has_value()) << found.error().message();
        const std::string expected_text = with_root(c.expected, folder.path());
        // "HOME/" alone is compared with home itself, since joining an empty path would add a
        // trailing separator and the paths would differ. Otherwise the five characters of "HOME/"
        // are cut off and the rest is joined to home. Going through u8string makes the text count
        // as UTF-8 on each platform.
        const fs::path expected =
            expected_text == "HOME/" ? home
            : expected_text.starts_with("HOME/")
                ? home / fs::path(std::u8string(expected_text.begin() + 5, expected_text.end()))
                : fs::path(std::u8string(expected_text.begin(), expected_text.end()));
        EXPECT_EQ(*found, expected);

        // The source is recorded once a keymap file is present; literal relative values would
        // put that file into the working folder, so they stop here.
        if (found->is_relative()) continue;
        fs::create_directories(*found);
        dravel_test::write_file(*found / "keymap.jsonc", "{}");
        auto resolved = resolve_config_paths(app_data, inputs);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
        EXPECT_EQ(resolved->source, *c.source);
        EXPECT_EQ(resolved->keymap_file, *found / "keymap.jsonc");
        // Several cases share the default folder under home, so the keymap file is removed again
        // before the next one.
        fs::remove(*found / "keymap.jsonc");
    }
}

// The process's own inputs: DRAVEL_CONFIG_DIR from the real environment (non-ASCII text kept
// whole, which on Windows needs the wide environment) and the profile folder as home.
TEST(ConfigDir, ProcessInputsReadTheEnvironmentAndTheProfileFolder) {
    StoreTestFolder folder;
    const fs::path wanted = folder.path() / fs::path(u8"Konfig-\u00fc-\u914d\u7f6e");
    {
        // native() hands the path over in the platform's own character type, so nothing is lost in
        // a conversion. The block restores the variable before the next part begins.
        test::ScopedEnv env("DRAVEL_CONFIG_DIR", wanted.native());
        auto found = config_dir(folder.path());
        ASSERT_TRUE(found.has_value()) << found.error().message();
        EXPECT_EQ(*found, wanted);
    }
    {
        // Unsets the variable, so a value on the machine running the test cannot take the place of
        // the default.
        test::ScopedEnv env("DRAVEL_CONFIG_DIR", std::nullopt);
        const auto home = process_config_dir_inputs().home_folder();
        ASSERT_TRUE(home.has_value()) << "the test user has a profile folder";
        EXPECT_TRUE(home->is_absolute()) << path_text(*home);
        EXPECT_TRUE(fs::is_directory(*home)) << path_text(*home);
        // Whether this user has a keymap in the default folder is unknown, so both outcomes are
        // accepted. Either way the result must name the folder under the profile: as the resolved
        // folder, or in the error message.
        auto found = resolve_config_paths(folder.path());
        if (found) {
            EXPECT_EQ(found->source, ConfigSource::Default);
            EXPECT_EQ(found->config_dir, *home / ".config" / "dravel");
        } else {
            EXPECT_EQ(found.error().message(),
                      "no keymap file found in " + path_text(*home / ".config" / "dravel"));
        }
    }
}

// Line comments are allowed in the machine file, but a block comment, a trailing comma, text after
// the object and a repeated key are not. The environment gives nothing and home is available, so a
// fallback to the default would succeed and be caught here.
TEST(ConfigDir, BrokenMachineFileFailsAndDoesNotFallBackToTheDefault) {
    for (const char* text : {"{\"config_dir\": \"/a\", /* block */}", "{\"config_dir\": \"/a\",}",
                             "{\"config_dir\": \"/a\"} trailing",
                             "{\"config_dir\": \"/a\", \"config_dir\": \"/b\"}"}) {
        SCOPED_TRACE(text);
        StoreTestFolder folder;
        const fs::path machine = folder.path() / "machine.jsonc";
        dravel_test::write_file(machine, text);
        const ConfigDirInputs inputs{
            .env_config_dir = [] { return std::optional<std::string>(); },
            .home_folder = [&] { return std::optional<fs::path>(folder.path()); },
        };
        auto found = config_dir(folder.path(), inputs);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().kind, ConfigPathError::Kind::ParseFailed);
        // The parser's own detail follows the colon, so the comparison stops before it.
        EXPECT_THAT(found.error().message(),
                    HasSubstr("failed to parse " + path_text(machine) + ": "));
    }
}

// Adds the files step by step: with none the resolution fails, with keymap.jsonc alone that file
// is taken, and once keymap.windows.jsonc is there it takes over.
TEST(ResolveKeymapPath, PlatformFileWinsWithAWarningOnEveryResolution) {
    StoreTestFolder folder;
    {
        auto none = resolve_keymap_path(folder.path());
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error().message(), "no keymap file found in " + path_text(folder.path()));
    }
    dravel_test::write_file(folder.path() / "keymap.jsonc", "{}");
    EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / "keymap.jsonc");

    dravel_test::write_file(folder.path() / "keymap.windows.jsonc", "{}");
    // Capturing starts after the earlier calls, so the log holds what the next two resolutions
    // write. Two equal warnings show that the message is not limited to the first time.
    velto_lib::log::CaptureLogs logs;
    EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / "keymap.windows.jsonc");
    EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / "keymap.windows.jsonc");
    const std::string warning = path_text(folder.path() / "keymap.jsonc") +
                                " is being ignored because " +
                                path_text(folder.path() / "keymap.windows.jsonc") + " exists";
    EXPECT_THAT(logs.messages("velto_engine::config::path_resolver"),
                ElementsAre(warning, warning));
}

// Reads a keymap through the parser and the model reader, without the loader. Callers must pass
// valid text: the results are dereferenced after a failed check too, because ASSERT cannot be used
// in a function that returns a value.
velto_lib::layer_schema::Config read(const std::string& jsonc) {
    auto value = velto_lib::json::parse_jsonc(jsonc);
    EXPECT_TRUE(value.has_value());
    auto config = velto_lib::layer_schema::read_config(*value);
    EXPECT_TRUE(config.has_value()) << config.error().message;
    return *config;
}

// Compares the whole output, spaces included. The "$schema" line appears although the input has
// none, and an empty bindings object keeps the six spaces of its closing brace's indentation on
// the same line.
TEST(RenderKeymap, FixedLayoutForALayerWithoutBindings) {
    const auto config = read(R"({"version": "1.0", "layers": [
        {"id": "empty", "activation": {"type": "manual"}, "on_miss": "block", "bindings": {}}]})");
    EXPECT_EQ(render_keymap(config).value(),
              "{\n"
              "  \"$schema\": \"https://dravel.app/schema/keymap.schema.json\",\n"
              "  \"version\": \"1.0\",\n"
              "  \"layers\": [\n"
              "    {\n"
              "      \"id\": \"empty\",\n"
              "      \"activation\": { \"type\": \"manual\" },\n"
              "      \"on_miss\": \"block\",\n"
              "      \"bindings\": {      }\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

TEST(RenderKeymap, BindingObjectsFollowTheKeyOrderAndRefsComeBack) {
    // The members are deliberately given in another order than the writer's, so the expected
    // layout cannot simply be the input's. "ctrl-a" spells out the same list as the variable
    // "term" and must come back as a reference, while "ctrl-b" holds it reversed. The first key
    // contains a quote and a backslash, which have to be escaped again on writing.
    const auto config = read(R"({"version": "1.0",
        "vars": {"term": ["a.b", "c.d"]},
        "layers": [{"id": "l", "activation": {"type": "base"}, "on_miss": "continue",
          "bindings": {
            "ctrl-\"\\": {"label": "odd", "slot": "1", "action": "clipboard_copy"},
            "ctrl-a": {"action": "send_keys", "keys": "home",
                       "when": {"apps": ["a.b", "c.d"], "action": "ctrl-a"}},
            "ctrl-b": {"action": "noop", "when": [{"apps": ["c.d", "a.b"], "action": "noop"}]},
            "ctrl-c": {"timeout_ms": 150, "tap": "esc", "type": "mod_tap"}}}]})");
    const std::string text = render_keymap(config).value();
    EXPECT_THAT(text, HasSubstr("        \"ctrl-\\\"\\\\\": {\n"
                                "          \"action\": \"clipboard_copy\",\n"
                                "          \"slot\": \"1\",\n"
                                "          \"label\": \"odd\"\n"
                                "        },\n"));
    EXPECT_THAT(text, HasSubstr("          \"when\": { \"apps\": { \"$ref\": \"/vars/term\" }, "
                                "\"action\": \"ctrl-a\" }\n"));
    // A list in another order is not the variable.
    EXPECT_THAT(text, HasSubstr("\"apps\": [ \"c.d\", \"a.b\" ]"));
    EXPECT_THAT(text, HasSubstr("        \"ctrl-c\": {\n"
                                "          \"type\": \"mod_tap\",\n"
                                "          \"tap\": \"esc\",\n"
                                "          \"timeout_ms\": 150\n"
                                "        }\n"));
    EXPECT_THAT(text, HasSubstr("  \"vars\": { \"term\": [ \"a.b\", \"c.d\" ] },\n"));

    // Apart from the restored reference, the written text reads back to the same keymap.
    std::string resolved = text;
    // Just one list equals the variable, so replacing the first match puts the text back to plain
    // lists, which this file's read helper can take.
    const std::string ref = "{ \"$ref\": \"/vars/term\" }";
    resolved.replace(resolved.find(ref), ref.size(), "[ \"a.b\", \"c.d\" ]");
    EXPECT_EQ(read(resolved), config);
}

// Every kind as the loader reads it and the writer lays it out: "action", the kind's own member,
// then the rest; and the written text reads back to the same keymap.
TEST(RenderKeymap, EveryActionKindWritesItsMemberAfterItsNameAndReadsBack) {
    using velto_lib::layer_schema::ActionMember;
    // Walks the table of kinds itself, so a new row is tested without a change here, provided that
    // its member kind is handled by the switch.
    for (const auto& row : velto_lib::layer_schema::ACTION_KINDS) {
        SCOPED_TRACE(row.keymap_name);
        std::string member;
        // Builds the smallest valid member for the kind. "x" serves as free text and as a key
        // name, a list of actions gets it as its one element, and a kind without a member leaves
        // the string empty.
        switch (row.member_kind) {
            case ActionMember::none:
                break;
            case ActionMember::text:
            case ActionMember::optional_text:
            case ActionMember::keys:
                member = fmt::format("\"{}\": \"x\"", row.member);
                break;
            case ActionMember::actions:
                member = fmt::format("\"{}\": [ \"x\" ]", row.member);
                break;
        }
        const std::string name = fmt::format("\"action\": \"{}\"", row.keymap_name);
        // Doubled braces are literal ones for fmt. The binding is given as label, member, action,
        // the reverse of the written order, so the check below proves that the writer sorts them.
        const auto config = read(fmt::format(
            R"({{"version": "1.0", "layers": [{{"id": "l", "activation": {{"type": "base"}},
                "on_miss": "block", "bindings": {{"a": {{"label": "L", {}{}}}}}}}]}})",
            member.empty() ? "" : member + ", ", name));
        ASSERT_EQ(config.layers.at(0).bindings.size(), 1U);
        // get_if gives null when the binding was read as another kind, hence the assertion before
        // its action is used.
        const auto* binding = std::get_if<velto_lib::layer_schema::BindingKind::Action>(
            &config.layers[0].bindings[0].kind.value);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->action.kind(), row.kind);

        const std::string text = render_keymap(config).value();
        // Matches the binding from its key to its closing brace, so an extra or misplaced member
        // fails; a kind without a member must leave no line for it.
        EXPECT_THAT(text, HasSubstr("        \"a\": {\n          " + name + ",\n" +
                                    (member.empty() ? "" : "          " + member + ",\n") +
                                    "          \"label\": \"L\"\n        }\n"));
        EXPECT_EQ(read(text), config);
    }
}

TEST(BuiltinPresets, EveryPresetLoadsWithItsBindingCount) {
    struct Expected {
        const char* name;
        std::size_t bindings;
    };
    // Listed in the order of builtin_presets(), because the loop compares by position.
    const std::vector<Expected> expected = {
        {"dravel_3.0.macos.jsonc", 76}, {"dravel_3.0.windows.jsonc", 76},
        {"dravel_2.0.macos.jsonc", 84}, {"dravel_2.0.windows.jsonc", 84},
        {"dravel_1.0.jsonc", 84},       {"showcase.macos.jsonc", 41},
        {"showcase.windows.jsonc", 41},
    };
    const auto presets = builtin_presets();
    // The loop indexes both lists with one counter, so different lengths must stop the test first.
    ASSERT_EQ(presets.size(), expected.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].name);
        EXPECT_EQ(presets[i].name, expected[i].name);
        EXPECT_TRUE(presets[i].text.starts_with(
            "{\n  \"$schema\": \"https://dravel.app/schema/keymap.schema.json\","));
        EXPECT_TRUE(presets[i].text.ends_with("}\n"));
        // Goes through the full loader, so a preset must pass its checks as well as parse.
        auto loaded = load_keymap_text(presets[i].text, presets[i].name);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        ASSERT_EQ(loaded->config.layers.size(), 1u);
        EXPECT_EQ(loaded->config.layers[0].bindings.size(), expected[i].bindings);
    }
    // The default keymap is the second preset. Positions matter beyond this test: others pick a
    // preset by its index.
    EXPECT_EQ(default_keymap_text(), presets[1].text);
}

TEST(BuiltinPresets, RenderingTheOldPresetKeepsItsVariableReferences) {
    // Index 4 is the preset named here, going by the order checked in the test above.
    auto loaded = load_keymap_text(builtin_presets()[4].text, "dravel_1.0.jsonc");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const std::string text = render_keymap(loaded->config).value();
    // Counts the references in the written text. Searching on from at + 1 gets past the match just
    // found, and the loop ends when find returns npos.
    std::size_t refs = 0;
    for (std::size_t at = text.find("{ \"$ref\": \"/vars/apps_emacs_keybindings\" }");
         at != std::string::npos;
         at = text.find("{ \"$ref\": \"/vars/apps_emacs_keybindings\" }", at + 1))
        ++refs;
    EXPECT_EQ(refs, 33u);
    // The loader resolves the references while reading, so the configurations can be compared
    // whole, with no replacement in the text as for the plain reader.
    auto again = load_keymap_text(text, "rendered.jsonc");
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->config, loaded->config);
}

TEST(BuiltinPresets, WritesTheWindowsPresetsAndNoTemporaryFile) {
    StoreTestFolder folder;
    // Neither of the two folder levels exists yet, so the first run has to create them.
    const fs::path config = folder.path() / "nested" / "config";
    // The second run finds the files in place and must replace them and report the same count.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto written = write_builtin_presets(config);
        ASSERT_TRUE(written.has_value()) << written.error().message();
        // Four of the seven presets are written: the three for Windows and the one without a
        // platform in its name.
        EXPECT_EQ(*written, 4u);
        // The complete listing is compared, so a leftover temporary file would fail here too.
        EXPECT_THAT(dravel_test::file_names(config / "keymap-presets"),
                    UnorderedElementsAre("dravel_3.0.windows.jsonc", "dravel_2.0.windows.jsonc",
                                         "dravel_1.0.jsonc", "showcase.windows.jsonc"));
        EXPECT_EQ(dravel_test::read_file(config / "keymap-presets" / "dravel_1.0.jsonc"),
                  builtin_presets()[4].text);
    }
}

// The plain keymap exists in both cases, and the second adds the platform file. The writer must
// replace whichever file the resolution picks, or the engine would go on reading the old one.
TEST(WriteKeymapAtomically, ReplacesTheKeymapInUseThroughOneRename) {
    const auto config = read(R"({"version": "1.0", "layers": [
        {"id": "base", "activation": {"type": "base"}, "on_miss": "continue", "bindings": {"ctrl-h": "left"}}]})");
    struct Case {
        const char* name;
        bool platform_file;
        const char* target;
    };
    for (const Case& c : {Case{"plain keymap", false, "keymap.jsonc"},
                          Case{"platform keymap in use", true, "keymap.windows.jsonc"}}) {
        SCOPED_TRACE(c.name);
        StoreTestFolder folder;
        dravel_test::write_file(folder.path() / "keymap.jsonc", "// old\n{}");
        if (c.platform_file)
            dravel_test::write_file(folder.path() / "keymap.windows.jsonc", "// old\n{}");

        auto done = write_keymap_atomically(config, folder.path());
        ASSERT_TRUE(done.has_value()) << done.error().message();

        EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / c.target);
        EXPECT_EQ(dravel_test::read_file(folder.path() / c.target), render_keymap(config).value());
        // The temporary file has this name for either target, so one check serves both cases.
        EXPECT_FALSE(fs::exists(folder.path() / ".keymap.jsonc.tmp"));
        // Loading the result shows that the written text is accepted by the loader too, not merely
        // equal to the rendering.
        auto loaded = load_keymap(folder.path() / c.target);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ(loaded->config.layers.at(0).bindings.at(0).key, "ctrl-h");
    }
}

TEST(WriteKeymapAtomically, MissingFolderIsCreatedAndAnUnwritableOneIsReported) {
    const auto config = read(R"({"version": "1.0", "layers": []})");
    StoreTestFolder folder;
    ASSERT_TRUE(write_keymap_atomically(config, folder.path() / "a" / "b").has_value());
    EXPECT_TRUE(fs::exists(folder.path() / "a" / "b" / "keymap.jsonc"));

    // A file where the folder should be.
    dravel_test::write_file(folder.path() / "file", "x");
    // "file" is a regular file, so no folder can be created below it, whatever the user's
    // permissions.
    auto failed = write_keymap_atomically(config, folder.path() / "file" / "sub");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, KeymapWriteError::Kind::CreateDir);
    // The system's reason follows the colon and differs between platforms, so it is not compared.
    EXPECT_THAT(failed.error().message(),
                HasSubstr("failed to create config dir '" +
                          path_text(folder.path() / "file" / "sub") + "': "));
}

TEST(WriteKeymapAtomically, AFailedWriteLeavesTheKeymapInUseUntouched) {
    const auto config = read(R"({"version": "1.0", "layers": []})");
    struct Case {
        const char* name;
        // As a folder with something in it, the obstacle can neither be opened for writing as a
        // file nor be replaced by a rename.
        const char* obstacle;  // a non-empty folder put in the way
        KeymapWriteError::Kind kind;
        const char* kept;  // the keymap file that must keep its old text
    };
    // Each case stops the write at another step. A folder under the temporary name blocks the
    // first step. A folder named keymap.windows.jsonc is picked as the target because it exists,
    // so the temporary file is written and the rename fails.
    for (const Case& c : {Case{"temporary file name taken", ".keymap.jsonc.tmp",
                               KeymapWriteError::Kind::WriteTemp, "keymap.jsonc"},
                          Case{"target cannot be replaced", "keymap.windows.jsonc",
                               KeymapWriteError::Kind::Rename, "keymap.jsonc"}}) {
        SCOPED_TRACE(c.name);
        StoreTestFolder folder;
        const fs::path temp = folder.path() / ".keymap.jsonc.tmp";
        const fs::path obstacle = folder.path() / c.obstacle;
        dravel_test::write_file(folder.path() / c.kept, "// old\n{}");
        fs::create_directories(obstacle / "inside");

        auto failed = write_keymap_atomically(config, folder.path());
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind, c.kind);
        // The rename message names the obstacle as its target, which confirms that the platform
        // name was chosen over keymap.jsonc.
        const std::string expected =
            c.kind == KeymapWriteError::Kind::WriteTemp
                ? "failed to write temp file '" + path_text(temp) + "': "
                : "failed to rename '" + path_text(temp) + "' → '" + path_text(obstacle) + "': ";
        EXPECT_THAT(failed.error().message(), ::testing::StartsWith(expected));
        EXPECT_EQ(dravel_test::read_file(folder.path() / c.kept), "// old\n{}");

        // With the obstacle gone the next write goes through, over any temporary file left behind.
        fs::remove_all(obstacle);
        if (c.kind == KeymapWriteError::Kind::Rename) {
            EXPECT_TRUE(fs::exists(temp)) << "the unrenamed temporary file stays";
            // If the next write did not cut the old file short, the rest of these 4096 bytes would
            // follow the new keymap and break the comparison below.
            dravel_test::write_file(temp, std::string(4096, 'x'));  // longer than the keymap
        }
        ASSERT_TRUE(write_keymap_atomically(config, folder.path()).has_value());
        // Both cases end in keymap.jsonc: with the obstacle removed, no platform file is left to
        // take precedence.
        EXPECT_EQ(dravel_test::read_file(folder.path() / "keymap.jsonc"),
                  render_keymap(config).value());
        EXPECT_FALSE(fs::exists(temp));
    }
}

// Puts a symbolic link where each writer expects its file and checks that the new text lands in
// the file behind it. Renaming over the link would replace the link and leave the linked file with
// its old text.
TEST(WriteKeymapAtomically, EveryWriterKeepsALinkedFileALinkAndItsPermissions) {
    const auto config = read(R"({"version": "1.0", "layers": [
        {"id": "base", "activation": {"type": "base"}, "on_miss": "continue", "bindings": {"ctrl-h": "left"}}]})");
    velto_lib::scheme::HotkeyScheme mine;
    // The scheme's name decides the file name: "Mine" becomes mine.jsonc, the link used in the
    // third case.
    mine.name_id = "Mine";
    struct Case {
        const char* name;
        const char* link;  // in the configuration folder
        // Runs one writer on the configuration folder and tells whether it succeeded.
        std::function<bool(const fs::path&)> write;
    };
    const Case cases[] = {
        {"the keymap writer", "keymap.jsonc",
         [&](const fs::path& dir) { return write_keymap_atomically(config, dir).has_value(); }},
        {"the built-in presets", "keymap-presets/dravel_1.0.jsonc",
         [](const fs::path& dir) { return write_builtin_presets(dir).has_value(); }},
        {"the migration's presets", "keymap-presets/mine.jsonc",
         [&](const fs::path& dir) {
             // The writer takes a list of schemes; the span presents the single one as a list of
             // one without copying it.
             return scheme_conversion::write_presets(dir, std::span(&mine, 1)).has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder folder;
        const fs::path dir = folder.path() / "config";
        const fs::path link = dir / c.link;
        // Lies outside the configuration folder, so a temporary file made beside the link and one
        // made beside the linked file can be told apart.
        const fs::path kept = folder.path() / "dotfiles" / "kept.jsonc";
        fs::create_directories(link.parent_path());
        fs::create_directories(kept.parent_path());
        dravel_test::write_file(kept, "// old\n{}");
#ifndef _WIN32
        // Access for the owner alone is narrower than what a new file usually gets, so a
        // replacement that did not take over the permissions would show.
        fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
#endif
        ASSERT_TRUE(test::make_symlink(link, kept));

        ASSERT_TRUE(c.write(dir));

        // Read from the linked file directly, not through the link, so a write that replaced the
        // link would still show the old text here.
        const std::string text = dravel_test::read_file(kept);
        EXPECT_THAT(text, HasSubstr("\"$schema\"")) << "the linked file got the new text";
        EXPECT_EQ(dravel_test::read_file(link), text);
        EXPECT_THAT(dravel_test::file_names(kept.parent_path()), ElementsAre("kept.jsonc"))
            << "the temporary file went beside the linked file, and was renamed";
        // The preset writers may put other files beside the link, so the names are searched for
        // ".tmp" instead of being compared with a fixed list.
        for (const auto& name : dravel_test::file_names(link.parent_path()))
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
#ifndef _WIN32
        EXPECT_TRUE(fs::is_symlink(link));
        // Masking with perms::all leaves out special bits and compares just the access rights.
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
#endif
    }
}

}  // namespace
}  // namespace velto_engine::config
