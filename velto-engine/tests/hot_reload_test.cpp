// Hot reload against a real temporary folder and the real file watcher, with a recording UI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/hot_reload.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/ui_notifier.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-engine/tests/symlink_maker.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-platform/os/file_watcher.hpp"

namespace velto_engine::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every wait is for an observed outcome; the limit only ends a test that would hang.
constexpr auto LIMIT = std::chrono::seconds(20);
using velto_lib::async::Task;
using velto_lib::json::Json;

// Records every request as "METHOD path data" and lets a test wait for one, bounded.
class RecordingUi final : public UiNotifier {
  public:
    bool session_registered() override { return true; }
    Task<bool> wait_for_session(std::chrono::milliseconds) override { co_return true; }
    void send_request(std::string method, std::string path, Json data) override {
        record(method + " " + path + " " + data.dump());
    }
    Task<void> window_activate(std::string window, Json data) override {
        record("PUT /vlb/window/activate " + Json{{"window", window}, {"data", data}}.dump());
        co_return;
    }
    Task<void> show_alert(std::string type, std::string title, std::string message) override {
        record("alert " + type + " " + title + " " + message);
        co_return;
    }
    Task<void> show_toast(std::string text, std::optional<std::chrono::milliseconds>) override {
        record("toast " + text);
        co_return;
    }

    // Waits until a record containing `part` exists beyond the first `from` records.
    bool wait_for(const std::string& part, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, LIMIT, [&] {
            for (std::size_t i = from; i < records_.size(); ++i)
                if (records_[i].find(part) != std::string::npos) return true;
            return false;
        });
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return records_.size();
    }

  private:
    void record(std::string line) {
        {
            std::lock_guard lock(mutex_);
            records_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> records_;
};

std::string keymap_with(const std::string& key, const std::string& action) {
    return R"({"version": "1.0", "layers": [{"id": "base", "activation": {"type": "base"}, "on_miss": "continue",
        "bindings": {")" +
           key + R"(": ")" + action + R"("}}]})";
}

// Drains the reload slot until a keymap arrives, bounded.
std::optional<velto_lib::layer_schema::Config> await_reloaded() {
    const auto until = std::chrono::steady_clock::now() + LIMIT;
    while (std::chrono::steady_clock::now() < until) {
        if (auto keymap = input_engine::take_reloaded_keymap()) return keymap;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

class HotReload : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)input_engine::take_reloaded_keymap();
        set_ui_notifier(ui_);
        keymap_ = folder_.path() / "keymap.jsonc";
        dravel_test::write_file(keymap_, keymap_with("ctrl-h", "left"));
        auto loaded = load_keymap(keymap_);
        ASSERT_TRUE(loaded.has_value());
        set_current_config(loaded->config);
        set_config_source("user_keymap");
        set_config_error(std::nullopt);
        context_->keymap_path = keymap_;
        context_->exchange_last_seen(file_stamp(keymap_));
        context_->exchange_last_content(file_content_hash(keymap_));
        auto watcher =
            watch_keymap(context_, std::chrono::milliseconds(500),
                         [this](const velto_os::FileWatchBatch& batch) { handled(batch); });
        ASSERT_TRUE(watcher.has_value()) << watcher.error().message;
        watcher_ = std::move(*watcher);
    }
    void TearDown() override {
        watcher_.reset();
        set_ui_notifier(nullptr);
    }

    // Waits until hot_reload has been through a batch that names `file_name`.
    bool wait_handled(const std::string& file_name) {
        std::unique_lock lock(handled_mutex_);
        return handled_changed_.wait_for(lock, LIMIT, [&] {
            for (const fs::path& path : handled_paths_)
                if (path.filename() == file_name) return true;
            return false;
        });
    }

  private:
    void handled(const velto_os::FileWatchBatch& batch) {
        {
            std::lock_guard lock(handled_mutex_);
            if (batch) handled_paths_.insert(handled_paths_.end(), batch->begin(), batch->end());
        }
        handled_changed_.notify_all();
    }
    // Declared before the watcher, whose handler uses them.
    std::mutex handled_mutex_;
    std::condition_variable handled_changed_;
    std::vector<fs::path> handled_paths_;

  protected:
    test::StoreTestFolder folder_;
    std::shared_ptr<RecordingUi> ui_ = std::make_shared<RecordingUi>();
    fs::path keymap_;
    std::shared_ptr<WatchContext> context_ = std::make_shared<WatchContext>();
    std::unique_ptr<velto_os::FileWatcher> watcher_;
};

TEST_F(HotReload, AGoodEditReachesTheReloadSlotAndTheUi) {
    // Another size than the keymap of SetUp: a file system clock coarser than the few
    // milliseconds since then could give both writes one modification time.
    dravel_test::write_file(keymap_, keymap_with("ctrl-j", "right"));
    auto reloaded = await_reloaded();
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, "ctrl-j");
    ASSERT_TRUE(ui_->wait_for("toast Config reloaded"));
    ASSERT_TRUE(ui_->wait_for("POST /vlf/config/reloaded {\"window\":\"Preferences\"}"));
    ASSERT_TRUE(ui_->wait_for("POST /vlf/config/reloaded {\"window\":\"EditKeymap\"}"));
    EXPECT_EQ(get_config_source(), "user_keymap");
}

TEST_F(HotReload, ABrokenEditKeepsTheLastGoodKeymapAndAlerts) {
    const auto before = loaded_config_snapshot();
    const std::string original = dravel_test::read_file(keymap_);
    dravel_test::write_file(keymap_, "{\"version\": \"1.0\", \"layers\": [");
    ASSERT_TRUE(ui_->wait_for("\"kind\":\"reload_failed\""));
    ASSERT_TRUE(ui_->wait_for("POST /vlf/config/error"));
    EXPECT_FALSE(input_engine::take_reloaded_keymap().has_value());
    EXPECT_EQ(loaded_config_snapshot(), before);
    EXPECT_EQ(get_config_source(), "last_good_user_keymap");
    ASSERT_TRUE(get_config_error_details().has_value());
    EXPECT_EQ(get_config_error_details()->kind, "reload_failed");
    EXPECT_THAT(get_config_error().value_or(""), HasSubstr("keymap.jsonc"));
    // The user's file is left as they wrote it.
    EXPECT_EQ(dravel_test::read_file(keymap_), "{\"version\": \"1.0\", \"layers\": [");

    // Fixing it restores the label and clears the error.
    const std::size_t seen = ui_->size();
    dravel_test::write_file(keymap_, original);
    ASSERT_TRUE(await_reloaded().has_value());
    ASSERT_TRUE(ui_->wait_for("toast Config reloaded", seen));
    EXPECT_EQ(get_config_source(), "user_keymap");
    EXPECT_FALSE(get_config_error().has_value());
    EXPECT_FALSE(get_config_error_details().has_value());
}

TEST_F(HotReload, AFolderInThePlaceOfTheKeymapKeepsTheLastGoodOneUntilAFileIsBack) {
    const auto before = loaded_config_snapshot();
    const std::string original = dravel_test::read_file(keymap_);
    fs::remove(keymap_);
    fs::create_directories(keymap_ / "inside");
    ASSERT_TRUE(ui_->wait_for("\"kind\":\"reload_failed\""));
    EXPECT_FALSE(input_engine::take_reloaded_keymap().has_value());
    EXPECT_EQ(loaded_config_snapshot(), before);
    EXPECT_THAT(get_config_error().value_or(""),
                HasSubstr(display_path(keymap_) + ": it is a folder, not a file"));

    const std::size_t seen = ui_->size();
    fs::remove_all(keymap_);
    dravel_test::write_file(keymap_, original);
    ASSERT_TRUE(await_reloaded().has_value());
    ASSERT_TRUE(ui_->wait_for("toast Config reloaded", seen));
    EXPECT_FALSE(get_config_error().has_value());
}

TEST_F(HotReload, AnAtomicReplaceReloads) {
    // The keymap editor's save: a temporary file renamed over the keymap.
    const fs::path temp = folder_.path() / ".keymap.jsonc.tmp";
    dravel_test::write_file(temp, keymap_with("ctrl-l", "right"));
    fs::rename(temp, keymap_);
    auto reloaded = await_reloaded();
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, "ctrl-l");
}

// hot_reload called straight, without a watcher, on one keymap file.
class HotReloadStamp : public ::testing::Test {
  protected:
    void SetUp() override {
        context.keymap_path = keymap;
        (void)input_engine::take_reloaded_keymap();
    }
    test::StoreTestFolder folder;
    const fs::path keymap = folder.path() / "keymap.jsonc";
    WatchContext context;
    const velto_os::FileWatchBatch batch{std::vector<fs::path>{keymap}};
};

// Called straight, without the watcher, so the two saves can be placed within one whole second
// of modification time: only the full-resolution time tells them apart (they have one size).
TEST_F(HotReloadStamp, TwoSavesWithinOneSecondBothReload) {
    bool placed = false;
    for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
        dravel_test::write_file(keymap, keymap_with("ctrl-j", "down"));
        context.exchange_last_seen(std::nullopt);
        hot_reload(context, batch);
        auto first = input_engine::take_reloaded_keymap();
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(first->layers.at(0).bindings.at(0).key, "ctrl-j");
        const auto first_stamp = file_stamp(keymap);
        const std::uint64_t first_secs = file_mtime_secs(keymap);

        // The file system's clock may be coarser than two writes apart: write again until the
        // stamp moves (bounded), then check the two still share their whole second.
        const auto until = std::chrono::steady_clock::now() + LIMIT;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            dravel_test::write_file(keymap, keymap_with("ctrl-k", "down"));
        } while (file_stamp(keymap) == first_stamp && std::chrono::steady_clock::now() < until);
        ASSERT_NE(file_stamp(keymap), first_stamp);
        placed = file_mtime_secs(keymap) == first_secs;
        if (!placed) continue;  // the saves straddled a second: once more
        hot_reload(context, batch);
        auto second = input_engine::take_reloaded_keymap();
        ASSERT_TRUE(second.has_value()) << "the second save within the second was skipped";
        EXPECT_EQ(second->layers.at(0).bindings.at(0).key, "ctrl-k");
    }
    EXPECT_TRUE(placed) << "no two saves landed within one second";
}

TEST_F(HotReload, ARemovedAndRecreatedFolderIsWatchedAgain) {
    // A dotfile manager replacing the whole folder: the keymap vanishes (a failed reload), then
    // comes back in a new folder of the same path, whose saves must still be seen.
    fs::remove_all(folder_.path());
    ASSERT_TRUE(ui_->wait_for("\"kind\":\"reload_failed\""));
    EXPECT_EQ(get_config_source(), "last_good_user_keymap");
    fs::create_directories(folder_.path());
    dravel_test::write_file(keymap_, keymap_with("ctrl-n", "down"));
    auto reloaded = await_reloaded();
    ASSERT_TRUE(reloaded.has_value()) << "the new folder is not watched";
    EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, "ctrl-n");
    EXPECT_FALSE(get_config_error().has_value());
    EXPECT_EQ(get_config_source(), "user_keymap");

    // And a later save in it too.
    dravel_test::write_file(keymap_, keymap_with("ctrl-m", "up"));
    reloaded = await_reloaded();
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, "ctrl-m");
}

TEST(HotReloadLink, AKeymapLinkedFromElsewhereReloadsWhenItsTargetIsSavedOrTheLinkMoves) {
    test::StoreTestFolder root;
    const fs::path config = root.path() / "config";
    const fs::path dotfiles = root.path() / "dotfiles";
    const fs::path other = root.path() / "other";
    for (const auto& folder : {config, dotfiles, other}) fs::create_directories(folder);
    const fs::path keymap = config / "keymap.jsonc";
    dravel_test::write_file(dotfiles / "dravel.jsonc", keymap_with("ctrl-h", "left"));
    ASSERT_TRUE(test::make_symlink(keymap, dotfiles / "dravel.jsonc"));
    (void)input_engine::take_reloaded_keymap();

    auto context = std::make_shared<WatchContext>();
    context->keymap_path = keymap;
    context->exchange_last_seen(file_stamp(context->update_target()));
    context->exchange_last_content(file_content_hash(keymap));
    auto watcher = watch_keymap(context, std::chrono::milliseconds(200));
    ASSERT_TRUE(watcher.has_value()) << watcher.error().message;

    dravel_test::write_file(dotfiles / "dravel.jsonc", keymap_with("ctrl-j", "down"));
    auto reloaded = await_reloaded();
    ASSERT_TRUE(reloaded.has_value()) << "a save of the link's target was not seen";
    EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, "ctrl-j");

    // Retargeted: the new target loads, and its own saves are followed from then on.
    dravel_test::write_file(other / "dravel.jsonc", keymap_with("ctrl-k", "up"));
    ASSERT_TRUE(test::make_symlink(keymap, other / "dravel.jsonc"));
    reloaded = await_reloaded();
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, "ctrl-k");
    dravel_test::write_file(other / "dravel.jsonc", keymap_with("ctrl-l", "right"));
    reloaded = await_reloaded();
    ASSERT_TRUE(reloaded.has_value()) << "a save of the new target was not seen";
    EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, "ctrl-l");
    (*watcher)->stop();
}

// A file system whose clock ticks in whole seconds gives two saves of one size one stamp; set
// here by hand, so the case does not depend on the clock of the machine's file system.
TEST_F(HotReloadStamp, SavesThatShareAStampAreToldApartByTheirBytes) {
    const auto tick = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto save = [&](const std::string& key) {
        dravel_test::write_file(keymap, keymap_with(key, "down"));
        fs::last_write_time(keymap, tick);
    };

    save("ctrl-j");
    hot_reload(context, batch);
    ASSERT_TRUE(input_engine::take_reloaded_keymap().has_value());
    const auto first_stamp = file_stamp(keymap);
    for (const std::string key : {"ctrl-k", "ctrl-l", "ctrl-m"}) {
        SCOPED_TRACE(key);
        save(key);
        ASSERT_EQ(file_stamp(keymap), first_stamp);
        hot_reload(context, batch);
        auto reloaded = input_engine::take_reloaded_keymap();
        ASSERT_TRUE(reloaded.has_value()) << "a save with the stamp of the one before was lost";
        EXPECT_EQ(reloaded->layers.at(0).bindings.at(0).key, key);
    }
    // Nothing changed at all: skipped.
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::debug);
    hot_reload(context, batch);
    EXPECT_FALSE(input_engine::take_reloaded_keymap().has_value());
    EXPECT_THAT(logs.messages("velto_engine::config::hot_reload"),
                ::testing::ElementsAre("hot_reload: mtime unchanged, skipping reload"));
}

TEST_F(HotReload, OtherFilesOfTheFolderDoNothing) {
    velto_lib::log::CaptureLogs logs;
    const std::size_t seen = ui_->size();
    dravel_test::write_file(folder_.path() / "notes.txt", "x");
    dravel_test::write_file(folder_.path() / "keymap.windows.jsonc.bak", "x");
    ASSERT_TRUE(wait_handled("notes.txt"));
    ASSERT_TRUE(wait_handled("keymap.windows.jsonc.bak"));
    EXPECT_FALSE(input_engine::take_reloaded_keymap().has_value());
    EXPECT_EQ(ui_->size(), seen);
    // A batch that names every file (the Windows backend's answer to dropped records) may look
    // at the keymap and find it unchanged; nothing beyond that.
    for (const std::string& line : logs.messages("velto_engine::config::hot_reload"))
        EXPECT_EQ(line, "hot_reload: mtime unchanged, skipping reload");
}

TEST(FormatLoadError, MessageForErrorsWithoutACause) {
    test::StoreTestFolder folder;
    dravel_test::write_file(folder.path() / "k.jsonc", "{");
    auto loaded = load_keymap(folder.path() / "k.jsonc");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(format_load_error(loaded.error()), loaded.error().message());
}

}  // namespace
}  // namespace velto_engine::config
