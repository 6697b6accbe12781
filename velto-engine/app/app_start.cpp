/*
 * Carries an initialised App to a running engine and stays until the awaited tasks have ended.
 * start_app runs its steps one after another, from publishing the App through locale and keymap to
 * the file watcher, and then spawns the services as separate tasks. These meet through
 * AppStatusChanged events on the internal emitter: a ServiceReady from the local server releases
 * the settings saver, and together with the action controller's it lets watch_services_ready set
 * the status flag and emit AppReady. One-shot channels bring the end of the server, controller and
 * menu tasks back to start_app.
 */
#include "velto-engine/app/app_start.hpp"

#include <filesystem>
#include <optional>

#include "velto-engine/app/app_web_links.hpp"
#include "velto-engine/app/status_bar_menu_manager.hpp"
#include "velto-engine/config/config_notifications.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/first_start.hpp"
#include "velto-engine/config/hot_reload.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_warning.hpp"
#include "velto-engine/i18n/translation.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-engine/key_action/action_controller.hpp"
#include "velto-engine/key_action/window_binding.hpp"
#include "velto-engine/settings/user_settings_store.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-engine/socket_server/local_server.hpp"
#include "velto-engine/socket_server/request_handler/built_in_request/built_in_request.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/url/app_query.hpp"

namespace velto_engine::app {
namespace {

namespace async = velto_lib::async;
namespace ev = event_emitter;
using velto_lib::layer_schema::Config;

constexpr std::string_view TARGET = "velto_engine::app";
constexpr std::string_view WELCOME_TARGET = "velto_engine::socket_server::built_in_request::alert";

// The keymap the start loads: the user's file, the one just written, or none.
std::optional<Config> settle_keymap(const App& app, std::size_t custom_scheme_count) {
    const auto inputs = config::process_config_dir_inputs();
    // The result is a variant: the first two outcomes are tested below, and whatever else it holds
    // falls through to the last return and leaves the engine without a keymap.
    auto to_load =
        config::find_or_initialise_keymap(app.env.app_data_dir, inputs, custom_scheme_count);
    if (auto* existing = std::get_if<config::ExistingKeymap>(&to_load)) {
        auto loaded = config::load_keymap(existing->paths.keymap_file);
        if (!loaded) {
            // A keymap that does not load does not stop the start: the error is reported, and the
            // empty result makes start_app skip both calls that would install a keymap.
            VLOG_ERROR(TARGET, "F13: keymap load failed at startup: {}", loaded.error().message());
            config::report_config_load_failure(config::ERROR_KIND_LOAD_FAILED,
                                               config::format_load_error(loaded.error()));
            return std::nullopt;
        }
        VLOG_INFO(TARGET, "F13: keymap loaded OK");
        config::set_config_error(std::nullopt);
        config::set_config_source(std::string(config::SOURCE_USER_KEYMAP));
        // Warnings do not reject the keymap; they are passed on and the config is still returned.
        if (!loaded->warnings.empty()) {
            config::notify_config_warning(config::render_warnings(loaded->warnings));
        }
        // The move is written out because a member of a local object is not moved implicitly on
        // return.
        return std::move(loaded->config);
    }
    if (auto* written = std::get_if<config::InitialisedKeymap>(&to_load)) {
        return config::load_initialised_keymap(
            written->config_dir, [](std::string text) { config::notify_config_warning(text); });
    }
    return std::nullopt;
}

// Runs `task` and tells `done` when it ended, however it ended.
async::Task<void> reporting_end(async::Task<void> task, async::OneshotSender<bool> done) {
    try {
        co_await std::move(task);
    } catch (...) {
        // Sent before the rethrow, so the waiter in start_app wakes with false while the exception
        // still travels on to whatever runs this task.
        done.send(false);
        throw;
    }
    // Stands outside the try block, so an exception thrown here could not enter the handler and
    // report a second end.
    done.send(true);
}

// Saves the settings once the local server has reported itself ready, so that no database write
// lies on the way to the port; ends without saving when the stream closes before that.
async::Task<void> save_settings_once_serving(std::shared_ptr<settings::LiveSettings> live,
                                             ev::EventStream stream) {
    for (;;) {
        auto item = co_await stream.recv();
        if (!item) {
            if (item.error().kind == async::RecvError::Kind::closed) co_return;
            break;  // lagged: the report may be among what was lost
        }
        const auto* ready = std::get_if<ev::ServiceReady>(&*item);
        if (ready != nullptr && ready->name == SERVICE_SOCKET_SERVER) break;
    }
    // The read guard lives to the end of the coroutine, so no writer can change the settings while
    // they are saved. They are read now and not at spawn time, so changes made during the start
    // are included.
    auto settings = co_await live->read();
    settings::save_user_settings(*settings);
}

}  // namespace

async::Task<void> start_app(std::shared_ptr<App> app, async::Executor executor) {
    VLOG_INFO(TARGET, "velto engine START!");
    // Comes before the first spawn, so a task that looks up the published App finds it set.
    set_app(app);

    const std::string locale(shell_info::locale_text(shell_info::DRAVEL_APP_INFO.get().locale));
    VLOG_INFO(TARGET, "locale -> {}", locale);
    // Must precede the menu task, whose titles are looked up in the current locale.
    i18n::set_current_locale(locale);

    std::size_t custom_schemes = 0;
    {
        // The inner block drops the read guard before the keymap work, so file access does not
        // hold up a writer of the settings.
        auto settings = co_await app->settings->read();
        custom_schemes = settings->hotkey.custom_key_schemes.size();
    }
    if (auto keymap = settle_keymap(*app, custom_schemes)) {
        // Has to come before the next line, which moves the keymap away.
        config::set_current_config(*keymap);
        input_engine::put_initial_keymap(std::move(*keymap));
    }

    // Starts after the first load, so the watcher is not yet running while a first start writes
    // its keymap. It also starts when no keymap was loaded.
    config::start_hot_reload_watcher(app->env.app_data_dir);

    std::uint64_t launched_times = 0;
    {
        auto settings = co_await app->settings->read();
        launched_times = settings->meta.launched_times;
    }
    // The stream is an argument of this call, so it is taken before the server is spawned below.
    async::spawn(executor, TARGET,
                 save_settings_once_serving(
                     app->settings,
                     ev::take_receiver(ev::emitter_internal(), ev::EventKind::AppStatusChanged)));

    async::spawn(executor, TARGET,
                 watch_services_ready(
                     {std::string(SERVICE_SOCKET_SERVER), std::string(SERVICE_ACTION_CONTROLLER)},
                     app->status, ev::emitter_internal(),
                     ev::take_receiver(ev::emitter_internal(), ev::EventKind::AppStatusChanged)));

    auto [server_done, server_ended] = async::oneshot<bool>();
    async::spawn(executor, "velto_engine::socket_server",
                 reporting_end(socket_server::start_socket_server(ev::emitter_internal()),
                               std::move(server_done)));

    // A member coroutine by itself keeps only a reference to its object; this local shares
    // ownership of the binding for as long as start_app runs.
    auto binding = app->services.window_binding;
    VLOG_DEBUG("velto_engine::key_action::window_binding", "handle_events START");
    async::spawn(executor, "velto_engine::key_action::window_binding",
                 binding->handle_events(
                     ev::take_receiver(ev::emitter_internal(), ev::EventKind::AppStatusChanged)));

    auto [controller_done, controller_ended] = async::oneshot<bool>();
    async::spawn(executor, "velto_engine::key_action::action_controller",
                 reporting_end(key_action::run_action_controller(app->action_controller),
                               std::move(controller_done)));

    auto [menu_done, menu_ended] = async::oneshot<bool>();
    async::spawn(executor, "velto_engine::app::status_bar_menu_manager",
                 reporting_end(rebuild_status_bar_menu(), std::move(menu_done)));

    // Not awaited, so its delay does not hold back the end of start_app.
    async::spawn(executor, WELCOME_TARGET, show_welcome_window(launched_times));

    // A task that throws sends false, and a channel that delivers no value also counts as false;
    // both stop the program. The server is awaited first, so its failure is noticed while the
    // controller is still running.
    if (!(co_await server_ended.recv()).value_or(false))
        velto_lib::fatal("the local server did not start");
    (void)co_await controller_ended.recv();
    (void)co_await menu_ended.recv();
    VLOG_DEBUG(TARGET, "velto END");
}

async::Task<void> watch_services_ready(std::set<std::string, std::less<>> required,
                                       std::shared_ptr<async::RwLock<AppStatus>> status,
                                       ev::EventEmitter& bus, ev::EventStream stream) {
    VLOG_DEBUG(TARGET, "emitter_internal get AppReady event START");
    for (;;) {
        auto item = co_await stream.recv();
        if (!item) {
            if (item.error().kind == async::RecvError::Kind::closed) break;
            VLOG_ERROR(TARGET, "emitter_internal get AppReady event -> {}",
                       async::display(item.error()));
            continue;
        }
        const auto* ready = std::get_if<ev::ServiceReady>(&*item);
        if (ready == nullptr) continue;
        VLOG_DEBUG(TARGET, "emitter_internal get ServiceReady event -> {}", ready->name);
        // With both services required, "socket_server" leaves one name and the loop goes on, a
        // repeated "socket_server" finds nothing to erase, and "action_controller" empties the
        // set. Names outside the set change nothing.
        if (auto found = required.find(ready->name); found != required.end()) required.erase(found);
        if (!required.empty()) continue;
        VLOG_DEBUG(TARGET, "App is ready cause all the services are ready");
        {
            // The flag is set and the write lock released before AppReady goes out, so a listener
            // that reads the status on that event finds it ready and unlocked.
            auto guard = co_await status->write();
            guard->is_services_ready = true;
        }
        ev::emit(bus, {ev::AppReady{}, ev::EventKind::AppStatusChanged});
        break;
    }
    VLOG_DEBUG(TARGET, "emitter_internal get AppReady event END");
}

std::string welcome_tutorial_url() {
    const auto& info = shell_info::DRAVEL_APP_INFO.get();
    return velto_lib::url::append_query_pair(
        velto_lib::url::with_app_query(app_web_links().tutorial, info.version), "ref",
        "app-welcome");
}

async::Task<void> show_welcome_window(std::uint64_t launched_times,
                                      std::chrono::milliseconds delay) {
    // The delay comes before the launch test, so the task sleeps on later launches too and then
    // ends without a window.
    co_await async::sleep_for(delay);
    if (launched_times > 1) co_return;
    VLOG_INFO(TARGET, "is first time launch dravel");
    VLOG_DEBUG(WELCOME_TARGET, "show_welcome_window 0");
    velto_lib::json::Json data = velto_lib::json::Json::object();
    data["tutorial_url"] = welcome_tutorial_url();
    (void)co_await socket_server::built_in_request::window_activate("AlertWelcome",
                                                                    std::move(data));
}

}  // namespace velto_engine::app
