/*
 * Puts the process-wide records, the locale and the updater in place, then starts the tasks and
 * threads that use them and gives the main thread to the tray loop. The engine itself starts in a
 * task on the shell runtime, so the tray is not held up by it. When that start fails fatally,
 * start_engine catches the error and reports it through the message box, the tray and, where
 * possible, an alert.
 */
#include "dravel-next/startup/run_app.hpp"

#include <fmt/format.h>

#include <thread>

#include "dravel-next/clipboard/clipboard_reader.hpp"
#include "dravel-next/clipboard/clipboard_service.hpp"
#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/observer/windows_event_observer.hpp"
#include "dravel-next/shell/action_trigger_handler.hpp"
#include "dravel-next/shell/velto_events_handler.hpp"
#include "dravel-next/startup/device_info.hpp"
#include "dravel-next/startup/shell_runtime.hpp"
#include "dravel-next/startup/version.hpp"
#include "dravel-next/ui/toast_placement.hpp"
#include "dravel-next/ui/tray_loop.hpp"
#include "dravel-next/updater/engine_updater.hpp"
#include "dravel-next/updater/process_updater.hpp"
#include "velto-engine/app/app_start.hpp"
#include "velto-engine/app/init_app.hpp"
#include "velto-engine/environment/environment.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-engine/ui/toast.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/fatal/panic_hook.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-platform/os/clipboard.hpp"
#include "velto-platform/os/error_notice.hpp"

namespace dravel_next::startup {
namespace {

namespace async = velto_lib::async;
namespace ev = velto_engine::event_emitter;
namespace shell_info = velto_engine::shell_info;

constexpr std::string_view RUN_APP_TARGET = "dravel_next";

// Shows the failure where the user looks: a message box (standard error natively), the tray's
// tooltip, and an alert once the UI program can be started (it cannot when the engine never got
// as far as its server). The tray keeps its Quit, so the process can be ended, and with it the
// single-instance claim, before a start once the cause is mended.
void report_engine_start_failure(const std::string& reason) {
    velto_os::show_error_notice("Dravel", engine_start_failure_text(reason));
    (void)ui::send_tray_user_event(ui::StatusUpdate{engine_start_failure_tooltip(reason)});
    (void)ui::send_tray_user_event(ui::MenuUpdate{
        ev::StatusBarMenu{{ev::StatusBarMenuItem{ev::StatusBarMenuItemKind::Quit}}}});
    // Without an app there is nothing to show the alert through, so the message box and the tray
    // have to do.
    if (!velto_engine::app::try_app()) return;
    // The text is a parameter and not a capture: the lambda object is gone once this statement
    // ends, while a coroutine keeps its parameters in its own frame until the task finishes.
    shell_runtime().spawn(RUN_APP_TARGET, [](std::string text) -> async::Task<void> {
        (void)co_await velto_engine::ui::toast::show_alert(
            velto_engine::ui::toast::AlertType::error, "Dravel", std::move(text));
    }(reason));
}

void start_thread(void (*body)()) {
    try {
        // Detached, since nothing joins these threads: they run beside the tray loop for as long
        // as the process does. The function pointer is captured by value, so the thread needs
        // nothing from this frame.
        std::thread([body] { velto_lib::run_guarded(body); }).detach();
    } catch (const std::system_error& e) {
        // The std::thread constructor throws system_error when the system can give no thread; the
        // program does not go on without one of its services.
        velto_lib::fatal(fmt::format("failed to spawn thread: {}", e.what()));
    }
}

void observe_windows_events() {
    services::ObserverLinks links;
    // The links carry errors as plain text, so the clipboard's structured error is put into its
    // debug form here.
    links.read_clipboard = []() -> std::expected<services::ClipboardSnapshot, std::string> {
        auto snapshot = structs::from_memory(velto_os::clipboard());
        if (!snapshot) return std::unexpected(structs::debug_form(snapshot.error()));
        return std::move(*snapshot);
    };
    links.system_theme = [] { return ui::system_theme(); };
    links.update_tray_icon = [](services::SystemTheme theme) {
        (void)ui::send_tray_user_event(ui::IconUpdate{theme});
    };
    // Blocks for as long as the observer's loop runs, which is why it is given a thread and not
    // one of the runtime's two workers.
    services::run_windows_events_observer(services::observer_platform(), std::move(links));
}

}  // namespace

// With the reason "port in use" this reads "the engine did not start (port in use)", and the
// tooltip puts "Dravel: " before it.
std::string engine_start_failure_text(std::string_view reason) {
    return fmt::format("the engine did not start ({})", reason);
}

std::string engine_start_failure_tooltip(std::string_view reason) {
    return "Dravel: " + engine_start_failure_text(reason);
}

async::Task<void> start_engine() {
    VLOG_DEBUG(RUN_APP_TARGET, "dvn 0.1");
    auto& runtime = shell_runtime();
    // take_receiver is evaluated here, as an argument, and not inside the handler's task. All
    // three receivers are therefore taken before the engine is built below, however late a worker
    // picks the tasks up.
    runtime.spawn("dravel_next::velto_events_handler",
                  shell::handle_action_trigger(
                      ev::take_receiver(ev::emitter_external(), ev::EventKind::ActionTrigger)));
    runtime.spawn("dravel_next::velto_events_handler",
                  shell::handle_status_bar_menu_update(ev::take_receiver(
                      ev::emitter_external(), ev::EventKind::StatusBarMenuUpdate)));
    runtime.spawn(
        "dravel_next::velto_events_handler",
        shell::handle_call_fn(ev::take_receiver(ev::emitter_external(), ev::EventKind::CallFn)));

    std::optional<std::string> failure;
    try {
        auto env = velto_engine::environment::build_environment();
        // The host's version and build number have to be filled in before env is moved into
        // init_app.
        env.host_app_version = version_text();
        env.host_app_build_number = std::to_string(build_number());
        auto app = velto_engine::app::init_app(std::move(env), std::nullopt, runtime.executor());
        co_await velto_engine::app::start_app(std::move(app), runtime.executor());
    } catch (const velto_lib::FatalError& e) {
        failure = e.what();  // reported by the panic hook where it was raised
    }
    if (failure) {
        report_engine_start_failure(*failure);
        co_return;
    }
    VLOG_DEBUG(RUN_APP_TARGET, "dvn 0.2");
}

void run_app() {
    const SystemReport report = read_system_report();
    const shell_info::VarsFromDravel vars = derive_vars(report, version(), build_number());
    // The machine identifier is left out of the logged copy only; the record stored next is the
    // complete one.
    VLOG_INFO(RUN_APP_TARGET, "vars_from_dravel: {}",
              shell_info::VarsFromDravel{shell_info::without_machine_id(vars.device_info),
                                         vars.dravel_app_info});
    // Both records are set before start_engine is spawned, so the engine's start finds them
    // filled.
    shell_info::DEVICE_INFO.set(vars.device_info);
    shell_info::DRAVEL_APP_INFO.set(vars.dravel_app_info);
    // Before the engine's start, which sets it again: a start that fails before that still
    // titles the tray's Quit in the user's language.
    velto_engine::i18n::set_current_locale(
        std::string(shell_info::locale_text(vars.dravel_app_info.locale)));
    // Before the first task that uses it; its links follow the locale just set.
    updater::set_updater(updater::make_engine_updater(updater::program_updater_context()));

    ui::setup_relative_pos_toast();

    VLOG_DEBUG(RUN_APP_TARGET, "dvn 0");
    shell_runtime().spawn(RUN_APP_TARGET, start_engine());
    // The observer and the keyboard hook each run on a thread of their own, because their loops
    // would otherwise hold the runtime's workers.
    start_thread(&observe_windows_events);
    VLOG_DEBUG(RUN_APP_TARGET, "dvn 3");
    start_thread(&services::run_keyboard_hook_thread);
    shell_runtime().spawn("dravel_next::services::multi_clipboard_win",
                          services::setup_multi_clipboard());
    shell_runtime().spawn("dravel_next::updater", updater::updater().remove_update_temp_dir());
    VLOG_DEBUG(RUN_APP_TARGET, "dvn 301");
    shell_runtime().spawn("dravel_next::updater", updater::updater().auto_check());
    // This has to stay the last call: run_app is declared noreturn, and the language leaves it
    // undefined what happens if such a function returns.
    ui::run_tray_loop();
}

}  // namespace dravel_next::startup
