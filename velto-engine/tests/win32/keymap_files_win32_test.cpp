// The Windows side of the keymap files: the wide environment and the sharing rules that decide
// whether the keymap can be replaced while someone has it open.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/tests/scoped_env.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"

namespace velto_engine::config {
namespace {

namespace fs = std::filesystem;
using test::StoreTestFolder;

TEST(ConfigDirWin32, AValueThatIsNoValidUnicodeCountsAsUnset) {
    // An unpaired surrogate has no UTF-8 form.
    test::ScopedEnv env("DRAVEL_CONFIG_DIR", std::wstring(L"C:\\dravel-\xD800"));
    EXPECT_FALSE(process_config_dir_inputs().env_config_dir().has_value());
}

// Windows will not replace a file that is open (Wine not even when the opener shares delete
// access). A reader that lets go soon, as the engine's own reload does, only delays the save; one
// that holds on makes it fail with the old keymap in place.
TEST(WriteKeymapAtomicallyWin32, AKeymapOpenForReadingIsReplacedOnceItsReaderLetsGo) {
    auto value = velto_lib::json::parse_jsonc(R"({"version": "1.0", "layers": []})");
    ASSERT_TRUE(value.has_value());
    auto config = velto_lib::layer_schema::read_config(*value);
    ASSERT_TRUE(config.has_value());
    struct Case {
        const char* name;
        bool lets_go;
    };
    for (const Case& c : {Case{"reader lets go", true}, Case{"reader holds on", false}}) {
        SCOPED_TRACE(c.name);
        StoreTestFolder folder;
        const fs::path keymap = folder.path() / "keymap.jsonc";
        dravel_test::write_file(keymap, "// old\n{}");
        // The sharing the C runtime gives a file it opens for reading.
        HANDLE reader =
            CreateFileW(keymap.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        std::thread letting_go;
        if (c.lets_go)
            // Lets go once the writer has its temporary file, so during its attempts to rename.
            letting_go = std::thread([reader, temp = folder.path() / ".keymap.jsonc.tmp"] {
                std::error_code ignored;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!fs::exists(temp, ignored) && std::chrono::steady_clock::now() < until)
                    Sleep(1);
                CloseHandle(reader);
            });
        auto written = write_keymap_atomically(*config, folder.path());
        if (c.lets_go) {
            letting_go.join();
        } else {
            CloseHandle(reader);
        }
        if (c.lets_go) {
            ASSERT_TRUE(written.has_value()) << written.error().message();
            EXPECT_EQ(dravel_test::read_file(keymap), render_keymap(*config).value());
        } else {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().kind, KeymapWriteError::Kind::Rename);
            EXPECT_EQ(dravel_test::read_file(keymap), "// old\n{}");
        }
    }
}

}  // namespace
}  // namespace velto_engine::config
