/*
 * Carries each keymap outcome out of the engine. The public functions run on the caller's thread:
 * they emit an event, start UI tasks on the engine runtime and write a log line, and a load
 * failure is also stored in the config state first. Each task fetches the notifier and ends
 * quietly when there is none. Error, warning and reload tasks wait for the visible alert or toast
 * before they send the matching request to the UI program. A layer change keeps a copy of the
 * stack for later queries and uses two independent tasks, so its request does not wait for its
 * toast.
 */
#include "velto-engine/config/config_notifications.hpp"

#include <chrono>
#include <mutex>
#include <optional>

#include "velto-engine/app/engine_runtime.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/ui_notifier.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_engine::config {
namespace ev = velto_engine::event_emitter;
using velto_lib::async::Task;
using velto_lib::json::Json;

namespace {

constexpr std::string_view NOTIFY_TARGET = "velto_engine::config::notification";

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

// Falls back to the key itself when the current locale has no text for it, so an alert or toast is
// never left without words.
std::string translated(std::string_view key) {
    const auto text = i18n::translate(i18n::current_locale(), key);
    return std::string(text ? *text : key);
}

// The requests, built outside the coroutines for the same reason.
// The keymap editor follows reloads as well: a clean editor shows the new text.
void push_reloaded(UiNotifier& ui) {
    // One request per window, because each body names a single window as its receiver.
    for (const char* window : {"Preferences", "EditKeymap"})
        ui.send_request("POST", "/vlf/config/reloaded", Json{{"window", window}});
}
// A plain function, not a coroutine: the Json is built here and the notifier's task is handed back
// for the caller to await.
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
// Two minutes for the UI program to register its session, then half a second before the first
// alert is sent to it.
constexpr auto SESSION_WAIT = std::chrono::milliseconds(120'000);
constexpr auto SETTLE = std::chrono::milliseconds(500);

Task<void> show_config_reloaded() {
    auto ui = ui_notifier();
    if (!ui) co_return;
    co_await reloaded_toast(*ui);
    push_reloaded(*ui);
}

// Takes its strings by value so that the coroutine frame owns them: the task may stay suspended
// for two minutes, long after the caller's `kind` view and `details` reference have ended.
Task<void> notify_config_error(std::string kind, std::string details) {
    auto ui = ui_notifier();
    if (!ui) co_return;
    if (!ui->session_registered()) {
        log_debug(WAITING);
        // On a timeout neither the alert nor the request goes out. The error can still be read
        // from the config state, where report_config_load_failure put it before starting this
        // task.
        if (!co_await ui->wait_for_session(SESSION_WAIT)) {
            log_warn(TIMED_OUT);
            co_return;
        }
        log_debug(CONNECTED);
        // Only a session that had to be waited for gets this pause; one already registered goes
        // straight to the alert.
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

// Owns copies of the stack and name for the same reason as notify_config_error. Nothing is
// awaited, but the `co_return` still makes it a coroutine that can be spawned.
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

}  // namespace

void report_config_load_failure(std::string_view kind, const std::string& details) {
    // Both state slots are filled before the event goes out, so a listener that reads the config
    // state on ConfigError finds this failure there.
    set_config_error(details);
    set_config_error_details(ConfigErrorDetails{std::string(kind), details});
    // Only a label of "user_keymap" is changed. If the very first load fails the label stays
    // "unknown", and a second failure in a row leaves "last_good_user_keymap" as it is.
    if (get_config_source() == "user_keymap") set_config_source("last_good_user_keymap");
    ev::emit(ev::emitter_internal(),
             ev::Event{ev::ConfigError{details}, ev::EventKind::ConfigError});
    app::engine_runtime().spawn(NOTIFY_TARGET, notify_config_error(std::string(kind), details));
    VLOG_WARN(NOTIFY_TARGET, "F13: config error [{}] — {}", kind, details);
}

// Leaves the config state alone: a stored error, its details and the source label are not cleared
// here.
void notify_config_reloaded() {
    ev::emit(ev::emitter_internal(),
             ev::Event{ev::ConfigReloaded{}, ev::EventKind::ConfigReloaded});
    app::engine_runtime().spawn(NOTIFY_TARGET, show_config_reloaded());
    VLOG_INFO(NOTIFY_TARGET, "F13: config reloaded — notified all channels");
}

void notify_config_warning(const std::string& text) {
    ev::emit(ev::emitter_internal(),
             ev::Event{ev::ConfigWarning{text}, ev::EventKind::ConfigWarning});
    app::engine_runtime().spawn(NOTIFY_TARGET, show_config_warning(text));
    VLOG_WARN(NOTIFY_TARGET, "F13: config warning — {}", text);
}

namespace {
std::mutex layer_stack_mutex;  // guards `stored_layer_stack`, held only for the copy
std::optional<std::vector<std::string>> stored_layer_stack;
}  // namespace

// Returns a copy, so the caller needs no lock afterwards. An empty vector means that the last
// change reported an empty stack, which differs from none.
std::optional<std::vector<std::string>> layer_stack_snapshot() {
    std::lock_guard lock(layer_stack_mutex);
    return stored_layer_stack;
}

void notify_layer_changed(const std::vector<std::string>& stack, const std::string& active_name) {
    {
        // The inner block frees the mutex before the event is emitted. A listener may call
        // layer_stack_snapshot from its handler; with this non-recursive mutex still held, that
        // call would deadlock.
        std::lock_guard lock(layer_stack_mutex);
        stored_layer_stack = stack;
    }
    std::string toast = "🗂️ " + active_name;
    VLOG_DEBUG(NOTIFY_TARGET, "Layer changed → {}", active_name);
    // Goes to the external emitter, unlike the config events above, which go to the internal one.
    ev::emit(ev::emitter_external(), ev::Event{ev::LayerStack{stack}, ev::EventKind::LayerChanged});
    app::engine_runtime().spawn(NOTIFY_TARGET, push_layer_changed(stack, active_name));
    app::engine_runtime().spawn(NOTIFY_TARGET, toast_layer_changed(std::move(toast)));
}

}  // namespace velto_engine::config
