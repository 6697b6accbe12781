// hot_reload.cpp -- the reload on file change, the failure report and the UI notifications.
#include "velto-engine/config/hot_reload.hpp"

#include <chrono>
#include <system_error>

#include "velto-engine/app/engine_runtime.hpp"
#include "velto-engine/config/config_error_cause.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_warning.hpp"
#include "velto-engine/config/ui_notifier.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::config {
namespace fs = std::filesystem;
namespace ev = velto_engine::event_emitter;
using velto_lib::async::Task;
using velto_lib::json::Json;

namespace {

constexpr std::string_view HOT_RELOAD_TARGET = "velto_engine::config::hot_reload";
constexpr std::string_view NOTIFY_TARGET = "velto_engine::config::notification";

std::mutex ui_mutex;
std::shared_ptr<UiNotifier> ui_instance;

std::mutex layer_mutex;
std::vector<std::string> layer_snapshot;

// Coroutine bodies log through these: GCC 12 miscompiles format literals inside coroutines.
void log_debug(std::string_view text) {
    VLOG_DEBUG(NOTIFY_TARGET, "{}", text);
}
void log_warn(std::string_view text) {
    VLOG_WARN(NOTIFY_TARGET, "{}", text);
}

constexpr std::string_view WAITING = "notify_config_error: backend not connected, waiting…";
constexpr std::string_view TIMED_OUT = "notify_config_error: timed out waiting for backend session";
constexpr std::string_view CONNECTED = "notify_config_error: backend connected, showing alert";

std::string translated(std::string_view key) {
    const auto text = i18n::translate(i18n::current_locale(), key);
    return std::string(text ? *text : key);
}

// The requests, built outside the coroutines for the same reason.
void push_reloaded(UiNotifier& ui) {
    ui.send_request("POST", "/vlf/config/reloaded", Json{{"window", "Preferences"}});
}
Task<void> activate_error_alert(UiNotifier& ui, const std::string& kind,
                                const std::string& details) {
    return ui.window_activate("Alert", Json{{"type", "error"}, {"kind", kind}, {"cause", details}});
}
void push_error(UiNotifier& ui, const std::string& kind, const std::string& details) {
    ui.send_request("POST", "/vlf/config/error",
                    Json{{"window", "Preferences"}, {"kind", kind}, {"cause", details}});
}
Task<void> warning_alert(UiNotifier& ui, const std::string& text) {
    return ui.show_alert("warning", translated("config.warning_title"), text);
}
void push_warning(UiNotifier& ui, const std::string& text) {
    ui.send_request("POST", "/vlf/config/warning",
                    Json{{"window", "Preferences"}, {"message", text}});
}
void push_layer(UiNotifier& ui, const std::vector<std::string>& stack, const std::string& name) {
    ui.send_request("POST", "/vlf/layer/changed",
                    Json{{"window", "Preferences"}, {"stack", stack}, {"active_name", name}});
}
Task<void> reloaded_toast(UiNotifier& ui) {
    return ui.show_toast(translated("config.reloaded"), std::nullopt);
}
Task<void> layer_toast(UiNotifier& ui, std::string text) {
    return ui.show_toast(std::move(text), std::chrono::milliseconds(1500));
}
constexpr auto SESSION_WAIT = std::chrono::milliseconds(120'000);
constexpr auto SETTLE = std::chrono::milliseconds(500);

Task<void> notify_config_reloaded() {
    auto ui = ui_notifier();
    if (!ui) co_return;
    co_await reloaded_toast(*ui);
    push_reloaded(*ui);
}

Task<void> notify_config_error(std::string kind, std::string details) {
    auto ui = ui_notifier();
    if (!ui) co_return;
    if (!ui->session_registered()) {
        log_debug(WAITING);
        if (!co_await ui->wait_for_session(SESSION_WAIT)) {
            log_warn(TIMED_OUT);
            co_return;
        }
        log_debug(CONNECTED);
        co_await velto_lib::async::sleep_for(SETTLE);
    }
    co_await activate_error_alert(*ui, kind, details);
    push_error(*ui, kind, details);
}

Task<void> show_config_warning(std::string text) {
    auto ui = ui_notifier();
    if (!ui) co_return;
    co_await warning_alert(*ui, text);
    push_warning(*ui, text);
}

Task<void> push_layer_changed(std::vector<std::string> stack, std::string name) {
    auto ui = ui_notifier();
    if (!ui) co_return;
    push_layer(*ui, stack, name);
}

Task<void> toast_layer_changed(std::string text) {
    auto ui = ui_notifier();
    if (!ui) co_return;
    co_await layer_toast(*ui, std::move(text));
}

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

void set_ui_notifier(std::shared_ptr<UiNotifier> notifier) {
    std::lock_guard lock(ui_mutex);
    ui_instance = std::move(notifier);
}

std::shared_ptr<UiNotifier> ui_notifier() {
    std::lock_guard lock(ui_mutex);
    return ui_instance;
}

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

void report_config_load_failure(std::string_view kind, const std::string& details) {
    set_config_error(details);
    set_config_error_details(ConfigErrorDetails{std::string(kind), details});
    if (get_config_source() == "user_keymap") set_config_source("last_good_user_keymap");
    ev::emit(ev::emitter_internal(),
             ev::Event{ev::ConfigError{details}, ev::EventKind::ConfigError});
    app::engine_runtime().spawn(NOTIFY_TARGET, notify_config_error(std::string(kind), details));
    VLOG_WARN(NOTIFY_TARGET, "F13: config error [{}] — {}", kind, details);
}

void notify_config_warning(const std::string& text) {
    ev::emit(ev::emitter_internal(),
             ev::Event{ev::ConfigWarning{text}, ev::EventKind::ConfigWarning});
    app::engine_runtime().spawn(NOTIFY_TARGET, show_config_warning(text));
    VLOG_WARN(NOTIFY_TARGET, "F13: config warning — {}", text);
}

void notify_layer_changed(const std::vector<std::string>& stack, const std::string& active_name) {
    std::string toast = "🗂️ " + active_name;
    VLOG_DEBUG(NOTIFY_TARGET, "Layer changed → {}", active_name);
    {
        std::lock_guard lock(layer_mutex);
        layer_snapshot = stack;
    }
    ev::emit(ev::emitter_external(), ev::Event{ev::LayerStack{stack}, ev::EventKind::LayerChanged});
    app::engine_runtime().spawn(NOTIFY_TARGET, push_layer_changed(stack, active_name));
    app::engine_runtime().spawn(NOTIFY_TARGET, toast_layer_changed(std::move(toast)));
}

std::vector<std::string> layer_stack_snapshot() {
    std::lock_guard lock(layer_mutex);
    return layer_snapshot;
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
        report_config_load_failure(RELOAD_FAILED, details);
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
    ev::emit(ev::emitter_internal(),
             ev::Event{ev::ConfigReloaded{}, ev::EventKind::ConfigReloaded});
    app::engine_runtime().spawn(NOTIFY_TARGET, notify_config_reloaded());
    VLOG_INFO(NOTIFY_TARGET, "F13: config reloaded — notified all channels");
    if (!loaded->warnings.empty()) {
        std::string text;
        for (const KeymapWarning& warning : loaded->warnings) {
            if (!text.empty()) text += "\n\n";
            text += render_warning(warning);
        }
        notify_config_warning(text);
    }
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
