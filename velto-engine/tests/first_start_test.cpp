// The keymap step of the engine start and its first-start road: the default
// keymap and the built-in presets written once, an existing keymap never replaced, and the
// refusals with their log lines. Each test has a folder of its own.
#include "velto-engine/config/first_start.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velto-engine/config/builtin_presets.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/log/capture_logs.hpp"

namespace velto_engine::config {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using velto_engine::test::StoreTestFolder;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;

constexpr std::string_view APP = "velto_engine::app";

// Makes the environment callback the only source of the configuration folder, as the home callback
// yields nothing. dir is captured by value because the callback runs after this function has
// returned, when the referenced path may be gone.
ConfigDirInputs inputs_for(const fs::path& dir) {
    return {.env_config_dir = [dir] { return std::optional<std::string>(path_text(dir)); },
            .home_folder = [] { return std::optional<fs::path>(); }};
}

TEST(FirstStart, WritesTheDefaultKeymapAndPresetsOnceAndLoadsIt) {
    StoreTestFolder folder;
    // Neither "a" nor "dravel" is made by the test, so the first start has to create the parent
    // folder too.
    const fs::path dir = folder.path() / "a" / "dravel";
    const auto inputs = inputs_for(dir);
    CaptureLogs logs(Level::info);
    // The result tells the two roads apart: InitialisedKeymap when the files were written just
    // now, ExistingKeymap when a keymap was found. The last argument is the number of custom
    // legacy schemes, and 0 lets the defaults be written.
    const auto first = find_or_initialise_keymap(folder.path() / "appdata", inputs, 0);
    ASSERT_TRUE(std::holds_alternative<InitialisedKeymap>(first));
    EXPECT_EQ(std::get<InitialisedKeymap>(first).config_dir, dir);
    EXPECT_THAT(
        logs.messages(APP),
        ElementsAre("F13: no keymap file found; initialising from legacy settings",
                    "F13: wrote default keymap to " + path_text(dir / "keymap.jsonc"),
                    "F13: wrote 4 built-in preset(s) to " + path_text(dir) + "/keymap-presets/"));
    EXPECT_EQ(dravel_test::read_file(dir / "keymap.jsonc"), default_keymap_text());
    EXPECT_THAT(dravel_test::file_names(dir),
                UnorderedElementsAre("keymap.jsonc", "keymap-presets"));
    auto loaded = load_keymap(dir / "keymap.jsonc");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    // Pins the size of the default keymap's first layer. Adding or removing a binding there means
    // changing this number, just as another built-in preset changes the 4 in the log line above.
    EXPECT_EQ(loaded->config.layers.at(0).bindings.size(), 76u);

    // The next start finds the keymap and writes nothing.
    dravel_test::write_file(dir / "keymap.jsonc", "// mine\n" + std::string(default_keymap_text()));
    // The extra first line sets the file apart from the default text, so a second write would show
    // in the last check.
    logs.clear();
    const auto second = find_or_initialise_keymap(folder.path() / "appdata", inputs, 0);
    ASSERT_TRUE(std::holds_alternative<ExistingKeymap>(second));
    EXPECT_EQ(std::get<ExistingKeymap>(second).paths.keymap_file, dir / "keymap.jsonc");
    EXPECT_THAT(logs.messages(APP),
                ElementsAre("F13: loading keymap from " + path_text(dir / "keymap.jsonc") +
                            " (source: EnvVar)"));
    EXPECT_THAT(dravel_test::read_file(dir / "keymap.jsonc"), StartsWith("// mine\n"));
}

TEST(FirstStart, NeverReplacesAnExistingKeymapFile) {
    for (const char* existing : {"keymap.jsonc", "keymap.windows.jsonc"}) {
        SCOPED_TRACE(existing);
        StoreTestFolder folder;
        // The content is no valid keymap, which shows that the presence of the file decides and
        // not whether it can be loaded.
        dravel_test::write_file(folder.path() / existing, "user text");
        CaptureLogs logs(Level::info);
        const auto dir = initialise_keymap(folder.path() / "appdata", inputs_for(folder.path()), 0);
        // The folder is returned although nothing was written, so a result with a value does not
        // mean that a new keymap was made. The refusals in the next test return nullopt instead.
        EXPECT_EQ(dir, folder.path());
        EXPECT_EQ(dravel_test::read_file(folder.path() / existing), "user text");
        // The existing file stays the only entry: the presets are held back together with the
        // default keymap.
        EXPECT_THAT(dravel_test::file_names(folder.path()), ElementsAre(existing));
        EXPECT_THAT(logs.messages(APP),
                    ElementsAre("F13: a keymap file already exists in " + path_text(folder.path()) +
                                "; default keymap not written"));
    }
}

TEST(FirstStart, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        std::size_t custom_schemes;
        bool no_folder;        // no environment variable and no home folder
        bool file_in_the_way;  // the configuration folder's parent is a file
        std::string log;
    };
    // Each case sets one obstacle and leaves the rest usable. In the first, the folder could be
    // created, so the count of 2 alone causes the refusal.
    const std::vector<Case> cases = {
        {"custom 2.x schemes", 2, false, false,
         "F13: keymap.jsonc absent despite 2 custom legacy scheme(s); post-settings migration "
         "must have failed earlier this launch"},
        {"no configuration folder", 0, true, false,
         "F13: cannot determine config dir: home directory not found"},
        {"folder cannot be created", 0, false, true, "F13: failed to create config dir "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder folder;
        fs::path dir = folder.path() / "dravel";
        if (c.file_in_the_way) {
            dravel_test::write_file(folder.path() / "file", "x");
            dir = folder.path() / "file" / "dravel";
        }
        ConfigDirInputs inputs = inputs_for(dir);
        // The home callback already yields nothing, so emptying this one leaves no source for the
        // folder.
        if (c.no_folder) inputs.env_config_dir = [] { return std::optional<std::string>(); };
        CaptureLogs logs(Level::info);
        EXPECT_EQ(initialise_keymap(folder.path() / "appdata", inputs, c.custom_schemes),
                  std::nullopt);
        // ElementsAre with one matcher also demands that exactly one line was logged. Only its
        // start is compared, because the message about the failed folder goes on after the text
        // given in the table.
        EXPECT_THAT(logs.messages(APP), ElementsAre(StartsWith(c.log)));
        EXPECT_FALSE(fs::exists(dir / "keymap.jsonc"));
        EXPECT_FALSE(fs::exists(dir / "keymap-presets"));
    }
}

}  // namespace
}  // namespace velto_engine::config
