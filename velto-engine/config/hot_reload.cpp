// hot_reload.cpp -- the reload on file change and the watcher that triggers it.
#include "velto-engine/config/hot_reload.hpp"

#include <chrono>
#include <system_error>

#include "velto-engine/config/config_error_cause.hpp"
#include "velto-engine/config/config_notifications.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_warning.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::config {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view HOT_RELOAD_TARGET = "velto_engine::config::hot_reload";

bool names_keymap(const fs::path& changed, const fs::path& keymap) {
    // Compared as text; a name that is no valid text never matches.
    try {
        return changed.filename().u8string() == keymap.filename().u8string();
    } catch (...) {
        return false;
    }
}

std::once_flag watcher_once;
std::unique_ptr<velto_os::FileWatcher> watcher_slot;
std::shared_ptr<WatchContext> watcher_context;

}  // namespace

std::uint64_t file_mtime_secs(const fs::path& path) {
    const auto stamp = velto_os::file_stamp(path);
    if (!stamp) return 0;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          stamp->modified.time_since_epoch())
                          .count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    return velto_os::file_stamp(path);
}

std::optional<FileStamp> WatchContext::exchange_last_seen(std::optional<FileStamp> stamp) {
    std::lock_guard lock(mutex_);
    return std::exchange(last_seen_, stamp);
}

std::string format_load_error(const KeymapLoadError& error) {
    if (auto cause = structured_cause(error)) {
        if (auto text = config_error_report(*cause)) return *text;
    }
    return error.message();
}

void hot_reload(WatchContext& context, const velto_os::FileWatchBatch& batch) {
    if (!batch) {
        VLOG_WARN(HOT_RELOAD_TARGET, "hot_reload: watcher error — {}", batch.error().message);
        return;
    }
    bool relevant = false;
    for (const fs::path& changed : *batch)
        relevant = relevant || names_keymap(changed, context.keymap_path);
    if (!relevant) return;

    const auto stamp = file_stamp(context.keymap_path);
    const auto previous = context.exchange_last_seen(stamp);
    if (stamp && previous && *stamp == *previous) {
        VLOG_DEBUG(HOT_RELOAD_TARGET, "hot_reload: mtime unchanged, skipping reload");
        return;
    }

    auto loaded = load_keymap(context.keymap_path);
    if (!loaded) {
        const std::string details = format_load_error(loaded.error());
        VLOG_WARN(HOT_RELOAD_TARGET, "hot_reload: load failed — {}", details);
        report_config_load_failure(ERROR_KIND_RELOAD_FAILED, details);
        return;
    }
    VLOG_INFO(HOT_RELOAD_TARGET, "hot_reload: reloaded config from {}",
              path_text(context.keymap_path));
    set_config_error(std::nullopt);
    set_config_source("user_keymap");
    set_current_config(loaded->config);
    input_engine::put_reloaded_keymap(loaded->config);
    set_config_error(std::nullopt);
    set_config_error_details(std::nullopt);
    notify_config_reloaded();
    if (!loaded->warnings.empty()) notify_config_warning(render_warnings(loaded->warnings));
}

void start_hot_reload_watcher(const fs::path& app_data_dir) {
    auto paths = resolve_config_paths(app_data_dir);
    if (!paths) return;
    auto context = std::make_shared<WatchContext>();
    context->keymap_path = paths->keymap_file;
    context->exchange_last_seen(file_stamp(paths->keymap_file));
    fs::path folder = fs::absolute(paths->keymap_file).parent_path();
    auto watcher = velto_os::watch_folder(
        folder, std::chrono::milliseconds(500),
        [context](velto_os::FileWatchBatch batch) { hot_reload(*context, batch); });
    if (!watcher) {
        VLOG_WARN(HOT_RELOAD_TARGET, "F13: could not start hot-reload watcher: {}",
                  "failed to watch path: " + watcher.error().message);
        return;
    }
    VLOG_INFO(HOT_RELOAD_TARGET, "hot_reload: watching {} for changes",
              path_text(paths->keymap_file));
    std::call_once(watcher_once, [&] {
        watcher_slot = std::move(*watcher);
        watcher_context = context;
    });
    VLOG_INFO(HOT_RELOAD_TARGET, "F13: hot-reload watcher started for {}",
              path_text(paths->keymap_file));
}

}  // namespace velto_engine::config
