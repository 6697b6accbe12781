// hot_reload.cpp -- the reload on file change and the watcher that triggers it.
#include "velto-engine/config/hot_reload.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>

#include "velto-engine/config/config_error_cause.hpp"
#include "velto-engine/config/config_notifications.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_warning.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/final_path.hpp"

namespace velto_engine::config {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view HOT_RELOAD_TARGET = "velto_engine::config::hot_reload";

// Only the last path component is compared, so a file with the keymap's name counts in whichever
// watched folder it changed. A link target under another name is left to names_target().
bool names_keymap(const fs::path& changed, const fs::path& keymap) {
    // Compared as text; a name that is no valid text never matches.
    try {
        return changed.filename().u8string() == keymap.filename().u8string();
    } catch (...) {
        return false;
    }
}

// The flag lets one call of start_hot_reload_watcher() fill the two slots, which are not replaced
// afterwards.
std::once_flag watcher_once;
std::unique_ptr<velto_os::FileWatcher> watcher_slot;
std::shared_ptr<WatchContext> watcher_context;

}  // namespace

std::uint64_t file_mtime_secs(const fs::path& path) {
    const auto stamp = velto_os::file_stamp(path);
    if (!stamp) return 0;
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(stamp->modified.time_since_epoch())
            .count();
    // A negative count would wrap to a huge number in the unsigned cast, so it becomes 0.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    return velto_os::file_stamp(path);
}

std::optional<std::uint64_t> file_content_hash(const fs::path& path) {
    // Binary mode keeps line ends from being translated before hashing. An empty file still yields
    // a hash, which sets it apart from a file that cannot be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return std::nullopt;  // libstdc++ throws from a failed read (of a folder, say)
    }
    if (in.bad()) return std::nullopt;
    // std::hash is only promised to be stable within one run of the program, so the value suits
    // comparisons in memory, not storage.
    return std::hash<std::string_view>{}(bytes);
}

std::optional<FileStamp> WatchContext::exchange_last_seen(std::optional<FileStamp> stamp) {
    // Reading the old value and storing the new one is a single step under the lock. The first
    // call answers none, which hot_reload() treats as a change.
    std::lock_guard lock(mutex_);
    return std::exchange(last_seen_, stamp);
}

std::optional<std::uint64_t> WatchContext::exchange_last_content(
    std::optional<std::uint64_t> hash) {
    std::lock_guard lock(mutex_);
    return std::exchange(last_content_, hash);
}

void WatchContext::follow_target(velto_os::FileWatcher* watcher) {
    std::lock_guard lock(mutex_);
    // The pointer is borrowed: the watcher has to outlive every later update_target() call that
    // hands it folders.
    watcher_ = watcher;
    rewatch_ = true;  // the next update_target() watches the target's folder
}

fs::path WatchContext::update_target() {
    // The link is resolved before the lock is taken, so a slow file system does not hold up
    // names_target() or the exchanges.
    std::optional<fs::path> target = velto_os::final_path(keymap_path);
    std::lock_guard lock(mutex_);
    // A link whose target is gone for a moment (an editor's save) keeps the watch it had.
    if (!target) return target_.value_or(keymap_path);
    // For a plain file both sides are equal and target_ stays empty. If /a/keymap.jsonc links to
    // /b/k.jsonc, they differ, target_ becomes /b/k.jsonc and /b is the extra folder to watch.
    if (*target == fs::absolute(keymap_path).lexically_normal()) target.reset();
    if (target != target_ || rewatch_) {
        target_ = target;
        // Before follow_target() the target is only remembered. rewatch_ then forces the first
        // call with a watcher to pass the folder on, although target_ no longer differs.
        if (watcher_) {
            rewatch_ = false;
            std::vector<fs::path> folders;
            if (target) folders.push_back(target->parent_path());
            watcher_->watch_also(std::move(folders));
        }
    }
    return target.value_or(keymap_path);
}

bool WatchContext::names_target(const fs::path& changed) {
    std::lock_guard lock(mutex_);
    return target_ && changed.lexically_normal() == target_->lexically_normal();
}

std::string format_load_error(const KeymapLoadError& error) {
    // The message is the fallback twice over: when there is no structured cause, and when the
    // cause yields no report.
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
    for (const fs::path& changed : *batch) {
        relevant =
            relevant || names_keymap(changed, context.keymap_path) || context.names_target(changed);
    }
    if (!relevant) return;

    // A link's own stamp does not move when its target is saved; a retargeted link moves the
    // target watch.
    const fs::path target = context.update_target();
    // The stamp is taken before the file is loaded. A save landing in between then differs from
    // the recorded stamp, so its own batch reloads again instead of being skipped.
    const auto stamp = file_stamp(target);
    const auto previous = context.exchange_last_seen(stamp);
    // Two saves of one size within one tick of a coarse clock share a stamp: only the bytes
    // tell them apart.
    const auto content = file_content_hash(context.keymap_path);
    const auto previous_content = context.exchange_last_content(content);
    // Skipping needs both stamps present and equal as well as equal content. A missing stamp on
    // either side reloads, and so does a new stamp over the same bytes.
    if (stamp && previous && *stamp == *previous && content == previous_content) {
        VLOG_DEBUG(HOT_RELOAD_TARGET, "hot_reload: mtime unchanged, skipping reload");
        return;
    }

    // Both baselines are already updated here, so a file that fails to load is not tried again
    // until it changes. The failure path returns before the current config is replaced, which
    // leaves the previous keymap running.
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
    // Listeners are told after the state is set, so one that reads it back finds the new config.
    notify_config_reloaded();
    if (!loaded->warnings.empty()) notify_config_warning(render_warnings(loaded->warnings));
}

std::expected<std::unique_ptr<velto_os::FileWatcher>, velto_os::OsError> watch_keymap(
    const std::shared_ptr<WatchContext>& context, std::chrono::milliseconds debounce,
    std::function<void(const velto_os::FileWatchBatch&)> after_batch) {
    // Made absolute first because a bare relative name such as keymap.jsonc has an empty parent
    // path.
    const fs::path folder = fs::absolute(context->keymap_path).parent_path();
    auto watcher = velto_os::watch_folder(
        folder, debounce,
        [context, after = std::move(after_batch)](velto_os::FileWatchBatch batch) {
            // The captured shared pointer keeps the context alive as long as the callback.
            // hot_reload() returns normally for failed and irrelevant batches too, so `after` also
            // runs for those.
            hot_reload(*context, batch);
            if (after) after(batch);
        });
    if (!watcher) return std::unexpected(std::move(watcher.error()));
    context->follow_target(watcher->get());
    (void)context->update_target();
    return watcher;
}

namespace {

// The keymap file to watch: the one there is, or `keymap.jsonc` in a configuration folder that
// has none yet, so a keymap created later is loaded like a saved one.
std::optional<fs::path> keymap_to_watch(const fs::path& app_data_dir) {
    if (auto paths = resolve_config_paths(app_data_dir)) return paths->keymap_file;
    auto folder = config_dir(app_data_dir);
    std::error_code ec;
    // The error_code overload does not throw; a folder that cannot be examined counts as absent.
    if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
    return *folder / KEYMAP_FILE_NAME;
}

}  // namespace

void start_hot_reload_watcher(const fs::path& app_data_dir) {
    auto keymap_file = keymap_to_watch(app_data_dir);
    if (!keymap_file) return;
    auto context = std::make_shared<WatchContext>();
    context->keymap_path = *keymap_file;
    // The baselines are recorded before watching starts, so a first batch that changed nothing is
    // skipped.
    context->exchange_last_seen(file_stamp(context->update_target()));
    context->exchange_last_content(file_content_hash(context->keymap_path));
    auto watcher = watch_keymap(context, std::chrono::milliseconds(500));
    if (!watcher) {
        VLOG_WARN(HOT_RELOAD_TARGET, "F13: could not start hot-reload watcher: {}",
                  "failed to watch path: " + watcher.error().message);
        return;
    }
    VLOG_INFO(HOT_RELOAD_TARGET, "hot_reload: watching {} for changes",
              path_text(context->keymap_path));
    // Reached only with a working watcher: a failed start leaves the flag unused, and a later call
    // can still succeed.
    std::call_once(watcher_once, [&] {
        watcher_slot = std::move(*watcher);
        watcher_context = context;
    });
    VLOG_INFO(HOT_RELOAD_TARGET, "F13: hot-reload watcher started for {}",
              path_text(context->keymap_path));
}

}  // namespace velto_engine::config
