// hot_reload.hpp -- keeps the running keymap in step with the keymap file and reports every
// outcome through the config state and the config notifications (config_notifications.hpp).
// `hot_reload` runs on the file watcher's debounce thread and never waits on the UI program.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velto-engine/config/keymap_load_error.hpp"
#include "velto-platform/os/file_stamp.hpp"
#include "velto-platform/os/file_watcher.hpp"

namespace velto_engine::config {

// Whole seconds since 1970 of the file's modification time; 0 when unreadable or before 1970.
[[nodiscard]] std::uint64_t file_mtime_secs(const std::filesystem::path& path);

// What tells one version of the keymap file from the next: the full-resolution modification
// time and the size, so that a second save within the same second is not taken for the first.
using FileStamp = velto_os::FileStamp;

// None when the file's metadata cannot be read (which always reloads).
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// A hash of the file's bytes: what tells two saves apart that a coarse file-system clock gives
// one stamp (same second, same size). None when the file cannot be read.
[[nodiscard]] std::optional<std::uint64_t> file_content_hash(const std::filesystem::path& path);

struct WatchContext {
    std::filesystem::path keymap_path;  // as resolved when the watcher started

    // Exchanges the last seen stamp; answers the previous one.
    std::optional<FileStamp> exchange_last_seen(std::optional<FileStamp> stamp);
    // Exchanges the hash of the last content seen; answers the previous one.
    std::optional<std::uint64_t> exchange_last_content(std::optional<std::uint64_t> hash);

    // When the keymap is a symbolic link: its target's folder is watched as well, and a
    // retargeted link moves that watch. Set by watch_keymap(); none when called without it.
    void follow_target(velto_os::FileWatcher* watcher);
    // The link's final target, looked up again; moves the target watch when it changed. Answers
    // the path whose changes mean the keymap changed (the keymap path when it is no link).
    std::filesystem::path update_target();
    [[nodiscard]] bool names_target(const std::filesystem::path& changed);

  private:
    std::mutex mutex_;
    std::optional<FileStamp> last_seen_;
    std::optional<std::uint64_t> last_content_;
    velto_os::FileWatcher* watcher_ = nullptr;
    std::optional<std::filesystem::path> target_;  // the final target, when it is not the keymap
    bool rewatch_ = false;
};

void hot_reload(WatchContext& context, const velto_os::FileWatchBatch& batch);

// Watches the keymap's folder, and its target's folder when it is a symbolic link, calling
// hot_reload for every batch on the watcher's thread; `after_batch` (for tests) after each.
[[nodiscard]] std::expected<std::unique_ptr<velto_os::FileWatcher>, velto_os::OsError> watch_keymap(
    const std::shared_ptr<WatchContext>& context, std::chrono::milliseconds debounce,
    std::function<void(const velto_os::FileWatchBatch&)> after_batch = {});

// The details text of a load error: its structured cause as JSON when it has one, else its
// message.
[[nodiscard]] std::string format_load_error(const KeymapLoadError& error);

// The engine start's watcher set-up: resolves the paths again, watches the keymap's folder with
// a 500 ms debounce and keeps the watcher for the rest of the process. Logs its outcome.
void start_hot_reload_watcher(const std::filesystem::path& app_data_dir);

}  // namespace velto_engine::config
