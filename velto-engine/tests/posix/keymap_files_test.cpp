// Configuration folder resolution, keymap rendering, presets and atomic keymap writes, against
// real temporary folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velto-engine/config/builtin_presets.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::config {
namespace {

namespace fs = std::filesystem;
using test::StoreTestFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// directory_iterator gives entries in no fixed order, so callers have to compare without regard to
// order.
std::vector<std::string> file_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// One row of the resolution table. A row without a source is one that must fail, and its expected
// text is then the error message instead of a folder.
struct FolderCase {
    const char* name;
    std::optional<std::string> env;
    std::optional<std::string> machine;  // text of machine.jsonc, none: no file
    bool home_found;
    std::string expected;  // relative to the home folder when it starts with "HOME/"
    std::optional<ConfigSource> source;
};

TEST(ConfigDir, ResolvesFromEnvironmentMachineFileOrHome) {
    StoreTestFolder folder;
    const fs::path home = folder.path() / "home";
    // The environment value comes first, then machine.jsonc, then the default below home; "plain
    // value" sets the first two to show which wins. A tilde is expanded only when it stands alone
    // or before a slash, so "~bob/cfg" stays as written. The "/a//b" row makes sure that two
    // slashes inside a string do not start a comment. A null or absent config_dir counts as not
    // set.
    const std::vector<FolderCase> cases = {
        {"tilde alone", "~", std::nullopt, true, "HOME/", ConfigSource::EnvVar},
        {"tilde slash", "~/cfg/dv", std::nullopt, true, "HOME/cfg/dv", ConfigSource::EnvVar},
        {"tilde backslash literal", "~\\cfg", std::nullopt, true, "~\\cfg", ConfigSource::EnvVar},
        {"tilde name literal", "~bob/cfg", std::nullopt, true, "~bob/cfg", ConfigSource::EnvVar},
        {"plain value", "/srv/dravel", R"({"config_dir": "/ignored"})", true, "/srv/dravel",
         ConfigSource::EnvVar},
        {"machine with comment", std::nullopt,
         "{\r\n  \"config_dir\": \"~/from-machine\" // mine\r\n}\r\n", true, "HOME/from-machine",
         ConfigSource::MachineConfig},
        {"machine value with double slash", std::nullopt, "{\"config_dir\": \"/a//b\"}", true,
         "/a//b", ConfigSource::MachineConfig},
        {"machine one-element array", std::nullopt, R"(["/arr"])", true, "/arr",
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
        // The app folder is rebuilt for each row, or the machine.jsonc of an earlier row would
        // decide the later ones.
        fs::remove_all(app_data);
        fs::create_directories(app_data / "dir");
        if (c.machine) StoreTestFolder::write_file(app_data / "machine.jsonc", *c.machine);
        // The environment and the home folder are handed in as functions, so a row can lack a home
        // without changing the real process environment. The lambdas capture by reference and are
        // used only within this pass of the loop.
        const ConfigDirInputs inputs{
            .env_config_dir = [&] { return c.env; },
            .home_folder = [&]() -> std::optional<fs::path> {
                if (!c.home_found) return std::nullopt;
                return home;
            },
        };
        auto found = config_dir(app_data, inputs);
        // For failing rows only the message is compared, and continue skips the checks that need a
        // folder.
        if (!c.source) {
            ASSERT_FALSE(found.has_value());
            EXPECT_EQ(found.error().message(), c.expected);
            continue;
        }
        ASSERT_TRUE(found.has_value()) << found.error().message();
        // "HOME/" alone must compare with home itself, because appending an empty path would add a
        // trailing slash and make the paths unequal. Otherwise substr(5) cuts off the marker:
        // "HOME/cfg/dv" becomes home / "cfg/dv".
        const fs::path expected = c.expected == "HOME/" ? home
                                  : c.expected.starts_with("HOME/")
                                      ? home / fs::path(c.expected.substr(5))
                                      : fs::path(c.expected);
        EXPECT_EQ(*found, expected);

        // The source is recorded once a keymap file is present.
        fs::create_directories(*found);
        StoreTestFolder::write_file(*found / "keymap.jsonc", "{}");
        auto resolved = resolve_config_paths(app_data, inputs);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
        EXPECT_EQ(resolved->source, *c.source);
        EXPECT_EQ(resolved->keymap_file, *found / "keymap.jsonc");
        // Unlike the app folder, home is not cleared between rows, and several rows resolve to the
        // same .config/dravel. Removing the file lets each of them start without a keymap.
        fs::remove(*found / "keymap.jsonc");
    }
}

TEST(ConfigDir, BrokenMachineFileFailsAndDoesNotFallBackToTheDefault) {
    // In turn: a block comment, a trailing comma, text after the object and a repeated key. Each
    // text has a readable "/a" before its fault, so the test also shows that a partly good file is
    // not used. The // comment in the table above is accepted.
    for (const char* text : {"{\"config_dir\": \"/a\", /* block */}", "{\"config_dir\": \"/a\",}",
                             "{\"config_dir\": \"/a\"} trailing",
                             "{\"config_dir\": \"/a\", \"config_dir\": \"/b\"}"}) {
        SCOPED_TRACE(text);
        StoreTestFolder folder;
        const fs::path machine = folder.path() / "machine.jsonc";
        StoreTestFolder::write_file(machine, text);
        // The environment is unset and a home is present, so the default folder would be
        // available. The failure can therefore come only from the machine file.
        const ConfigDirInputs inputs{
            .env_config_dir = [] { return std::optional<std::string>(); },
            .home_folder = [&] { return std::optional<fs::path>(folder.path()); },
        };
        auto found = config_dir(folder.path(), inputs);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error().kind, ConfigPathError::Kind::ParseFailed);
        // Only the start of the message is fixed here; what follows the colon is left open.
        EXPECT_THAT(found.error().message(),
                    HasSubstr("failed to parse " + path_text(machine) + ": "));
    }
}

TEST(ResolveKeymapPath, PlatformFileWinsWithAWarningOnEveryResolution) {
    StoreTestFolder folder;
    {
        auto none = resolve_keymap_path(folder.path());
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error().message(), "no keymap file found in " + path_text(folder.path()));
    }
    StoreTestFolder::write_file(folder.path() / "keymap.jsonc", "{}");
    EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / "keymap.jsonc");

    StoreTestFolder::write_file(folder.path() / "keymap.windows.jsonc", "{}");
    // The capture has to exist before the two calls below, as the messages of both are counted.
    velto_lib::log::CaptureLogs logs;
    // The same call is made twice on purpose: the warning belongs to each resolution and is not
    // limited to the first one, so two equal messages are expected.
    EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / "keymap.windows.jsonc");
    EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / "keymap.windows.jsonc");
    const std::string warning = path_text(folder.path() / "keymap.jsonc") +
                                " is being ignored because " +
                                path_text(folder.path() / "keymap.windows.jsonc") + " exists";
    EXPECT_THAT(logs.messages("velto_engine::config::path_resolver"),
                ElementsAre(warning, warning));
}

// Parses and reads a keymap for the tests. ASSERT macros cannot be used in a function that returns
// a value, so the checks are EXPECTs and callers must pass a valid keymap, because both results
// are dereferenced.
velto_lib::layer_schema::Config read(const std::string& jsonc) {
    auto value = velto_lib::json::parse_jsonc(jsonc);
    EXPECT_TRUE(value.has_value());
    auto config = velto_lib::layer_schema::read_config(*value);
    EXPECT_TRUE(config.has_value()) << config.error().message;
    return *config;
}

TEST(RenderKeymap, FixedLayoutForALayerWithoutBindings) {
    const auto config = read(R"({"version": "1.0", "layers": [
        {"id": "empty", "activation": {"type": "manual"}, "on_miss": "block", "bindings": {}}]})");
    // The whole text is compared, spaces included. The $schema line comes from the renderer, as
    // the input has none. With no bindings the closing brace stays on the opening line, after its
    // six spaces of indentation.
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
    // The parsed list equals /vars/term in content and order, so the renderer writes the reference
    // in its place.
    EXPECT_THAT(text, HasSubstr("          \"when\": { \"apps\": { \"$ref\": \"/vars/term\" }, "
                                "\"action\": \"ctrl-a\" }\n"));
    // A list in another order is not the variable.
    EXPECT_THAT(text, HasSubstr("\"apps\": [ \"c.d\", \"a.b\" ]"));
    // ctrl-c is the last binding, so its closing brace has no comma, unlike that of the first one
    // above.
    EXPECT_THAT(text, HasSubstr("        \"ctrl-c\": {\n"
                                "          \"type\": \"mod_tap\",\n"
                                "          \"tap\": \"esc\",\n"
                                "          \"timeout_ms\": 150\n"
                                "        }\n"));
    // The variable keeps its full list, since the written reference points to it.
    EXPECT_THAT(text, HasSubstr("  \"vars\": { \"term\": [ \"a.b\", \"c.d\" ] },\n"));

    // Apart from the restored reference, the written text reads back to the same keymap.
    std::string resolved = text;
    const std::string ref = "{ \"$ref\": \"/vars/term\" }";
    // The list is put back by hand, so the comparison does not depend on resolving references. One
    // replacement is enough: only ctrl-a was written with a reference.
    resolved.replace(resolved.find(ref), ref.size(), "[ \"a.b\", \"c.d\" ]");
    EXPECT_EQ(read(resolved), config);
}

TEST(BuiltinPresets, EveryPresetLoadsWithItsBindingCount) {
    struct Expected {
        const char* name;
        std::size_t bindings;
    };
    // The order is part of the check, not just the names: tests below take index 4 for
    // dravel_1.0.jsonc, and the default keymap is compared with index 1. A preset that gains or
    // loses a binding needs its count changed here.
    const std::vector<Expected> expected = {
        {"dravel_3.0.macos.jsonc", 76}, {"dravel_3.0.windows.jsonc", 76},
        {"dravel_2.0.macos.jsonc", 84}, {"dravel_2.0.windows.jsonc", 84},
        {"dravel_1.0.jsonc", 84},       {"showcase.macos.jsonc", 41},
        {"showcase.windows.jsonc", 41},
    };
    const auto presets = builtin_presets();
    // An ASSERT, because the loop indexes both lists with the same i and would run past the
    // shorter one.
    ASSERT_EQ(presets.size(), expected.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].name);
        EXPECT_EQ(presets[i].name, expected[i].name);
        // Nothing may stand before the opening brace, and the text has to end in a newline.
        EXPECT_TRUE(presets[i].text.starts_with(
            "{\n  \"$schema\": \"https://dravel.app/schema/keymap.schema.json\","));
        EXPECT_TRUE(presets[i].text.ends_with("}\n"));
        auto loaded = load_keymap_text(presets[i].text, presets[i].name);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        // Stops here on another count, as the next line reads layers[0].
        ASSERT_EQ(loaded->config.layers.size(), 1u);
        EXPECT_EQ(loaded->config.layers[0].bindings.size(), expected[i].bindings);
    }
    EXPECT_EQ(default_keymap_text(), presets[1].text);
}

TEST(BuiltinPresets, RenderingTheOldPresetKeepsItsVariableReferences) {
    // Loading puts the lists in place of the references, so the renderer has to find them again by
    // comparing lists with the variables.
    auto loaded = load_keymap_text(builtin_presets()[4].text, "dravel_1.0.jsonc");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const std::string text = render_keymap(loaded->config).value();
    std::size_t refs = 0;
    // Each search starts one character after the last hit, so a hit is not counted twice, and the
    // loop ends when find returns npos.
    for (std::size_t at = text.find("{ \"$ref\": \"/vars/apps_emacs_keybindings\" }");
         at != std::string::npos;
         at = text.find("{ \"$ref\": \"/vars/apps_emacs_keybindings\" }", at + 1))
        ++refs;
    EXPECT_EQ(refs, 33u);
    // load_keymap_text resolves the written references again, so the two configs can be compared
    // directly.
    auto again = load_keymap_text(text, "rendered.jsonc");
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(again->config, loaded->config);
}

TEST(BuiltinPresets, WritesTheWindowsPresetsAndNoTemporaryFile) {
    StoreTestFolder folder;
    // Neither folder level exists yet, so the call has to create both as well as keymap-presets.
    const fs::path config = folder.path() / "nested" / "config";
    // The second run meets the files of the first. It must still report 4, so files that already
    // exist are counted too.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto written = write_builtin_presets(config);
        ASSERT_TRUE(written.has_value()) << written.error().message();
        // Of the seven presets the three macos ones are left out, which leaves three for windows
        // and dravel_1.0.jsonc, whose name has no platform.
        EXPECT_EQ(*written, 4u);
        // The full listing is compared, so a temporary file left in the folder would fail the
        // test.
        EXPECT_THAT(file_names(config / "keymap-presets"),
                    UnorderedElementsAre("dravel_3.0.windows.jsonc", "dravel_2.0.windows.jsonc",
                                         "dravel_1.0.jsonc", "showcase.windows.jsonc"));
        EXPECT_EQ(StoreTestFolder::read_file(config / "keymap-presets" / "dravel_1.0.jsonc"),
                  builtin_presets()[4].text);
    }
}

TEST(WriteKeymapAtomically, ReplacesTheKeymapInUseThroughOneRename) {
    const auto config = read(R"({"version": "1.0", "layers": [
        {"id": "base", "activation": {"type": "base"}, "on_miss": "continue", "bindings": {"ctrl-h": "left"}}]})");
    struct Case {
        const char* name;
        bool platform_file;
        const char* target;
    };
    // The target is the file that resolve_keymap_path would pick: with a platform file present the
    // write must go there, or the new keymap would be ignored in favour of the old one.
    for (const Case& c : {Case{"plain keymap", false, "keymap.jsonc"},
                          Case{"platform keymap in use", true, "keymap.windows.jsonc"}}) {
        SCOPED_TRACE(c.name);
        StoreTestFolder folder;
        // The old text differs from anything the renderer writes, so a write that did nothing
        // cannot pass.
        StoreTestFolder::write_file(folder.path() / "keymap.jsonc", "// old\n{}");
        if (c.platform_file)
            StoreTestFolder::write_file(folder.path() / "keymap.windows.jsonc", "// old\n{}");

        auto done = write_keymap_atomically(config, folder.path());
        ASSERT_TRUE(done.has_value()) << done.error().message();

        EXPECT_EQ(resolve_keymap_path(folder.path()).value(), folder.path() / c.target);
        EXPECT_EQ(StoreTestFolder::read_file(folder.path() / c.target),
                  render_keymap(config).value());
        // The temporary file has this name in both cases, also when the target is the platform
        // file. A rename within one folder replaces the target in one step, so a reader sees
        // either the old text or the new one.
        EXPECT_FALSE(fs::exists(folder.path() / ".keymap.jsonc.tmp"));
        // Loading the file again shows that the written text is a complete keymap, not only equal
        // to the renderer's output. at() throws on a missing entry where [] would be undefined.
        auto loaded = load_keymap(folder.path() / c.target);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ(loaded->config.layers.at(0).bindings.at(0).key, "ctrl-h");
    }
}

TEST(WriteKeymapAtomically, MissingFolderIsCreatedAndAnUnwritableOneIsReported) {
    const auto config = read(R"({"version": "1.0", "layers": []})");
    StoreTestFolder folder;
    // Two levels are missing here. With no platform file present the keymap goes to keymap.jsonc.
    ASSERT_TRUE(write_keymap_atomically(config, folder.path() / "a" / "b").has_value());
    EXPECT_TRUE(fs::exists(folder.path() / "a" / "b" / "keymap.jsonc"));

    // A file where the folder should be.
    StoreTestFolder::write_file(folder.path() / "file", "x");
    // A folder below a regular file cannot be created by any user, root included, so this fails
    // more dependably than a folder with its write permission taken away.
    auto failed = write_keymap_atomically(config, folder.path() / "file" / "sub");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, KeymapWriteError::Kind::CreateDir);
    // The operating system's own text follows the colon, so only the part before it is compared.
    EXPECT_THAT(failed.error().message(),
                HasSubstr("failed to create config dir '" +
                          path_text(folder.path() / "file" / "sub") + "': "));
}

}  // namespace
}  // namespace velto_engine::config
