/*
 * Builds the App record in stages that depend on each other. The environment supplies the paths
 * for the log and the database, the database must be open before settings can be read from it, and
 * the migrations run on both sides of that read. The chosen settings then become one live object,
 * which the App, the action controller and the store share, so that a change made through one is
 * seen by the others.
 */
#include "velto-engine/app/init_app.hpp"

#include <fmt/format.h>

#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-engine/key_action/action_controller.hpp"
#include "velto-engine/key_action/window_binding.hpp"
#include "velto-engine/key_action/window_binding_data.hpp"
#include "velto-engine/settings/launch_history.hpp"
#include "velto-engine/settings/sequence_trace_flag.hpp"
#include "velto-engine/settings/user_settings_store.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-engine/startup_migrations/scheme_migration_handler.hpp"
#include "velto-engine/store/store.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/log/log_setup.hpp"

namespace velto_engine::app {
namespace {

constexpr std::string_view INIT_APP_TARGET = "velto_engine::app";
constexpr std::string_view LOG_NAME = "velto_engine";

std::string optional_env(const std::optional<environment::Environment>& env) {
    return env ? fmt::format("Some({})", *env) : std::string("None");
}

}  // namespace

std::string loggable_device_info() {
    return shell_info::debug_string(shell_info::without_machine_id(shell_info::DEVICE_INFO.get()));
}

std::shared_ptr<App> init_app(std::optional<environment::Environment> fallback_env,
                              std::optional<settings::UserSettings> fallback_settings,
                              velto_lib::async::Executor executor) {
    environment::Environment env = fallback_env ? *fallback_env : environment::build_environment();

    // Checks the folder and the level (both fatal); a log file that cannot be opened is logged
    // nowhere but is no reason to stop.
    if (auto logged = velto_lib::log::init_log(env.log_level, env.log_dir, LOG_NAME); !logged) {
        VLOG_ERROR(INIT_APP_TARGET, "velto logger init error -> {}", logged.error().message);
    }

    // Opened after logging is set up and before the first migration, since the settings below are
    // loaded from SQL.
    db::shared_init(env.db_dir);

    // The environment is logged this late because the logger itself needs its level and folder
    // first.
    VLOG_INFO(INIT_APP_TARGET, "fallback_env -> {}", optional_env(fallback_env));
    VLOG_INFO(INIT_APP_TARGET, "env -> {}", env);
    VLOG_INFO(INIT_APP_TARGET, "fallback_settings.is_some(): {}", fallback_settings.has_value());
    VLOG_INFO(INIT_APP_TARGET, "device_info -> {}", loggable_device_info());

    startup_migrations::run_pre_settings_migrations();

    // Starts with the defaults, which stay in place when neither the store nor the caller supplies
    // settings.
    settings::UserSettings settings;
    if (auto loaded = settings::new_from_sql()) {
        VLOG_DEBUG(INIT_APP_TARGET, "use settings: sql");
        settings = std::move(*loaded);
    } else if (fallback_settings) {
        VLOG_DEBUG(INIT_APP_TARGET, "use settings: dravel");
        settings = std::move(*fallback_settings);
    } else {
        VLOG_DEBUG(INIT_APP_TARGET, "use settings: default");
    }
    // Updates the copy in memory, whichever source it came from; start_app saves the settings
    // later, once the server is ready.
    settings::record_launch(settings.meta, env);
    VLOG_DEBUG(INIT_APP_TARGET, "settings working -> {}", settings);
    // Relaxed order is enough for a lone flag that does not publish other data.
    settings::SEQUENCE_TRACE_SHOW_MENU.store(settings.hud.sequence_trace_show_menu,
                                             std::memory_order_relaxed);

    // Runs while env and settings still hold their values; both are moved into the App below and
    // must not be read after that.
    startup_migrations::run_post_settings_migrations(
        env.app_data_dir, config::process_config_dir_inputs(),
        startup_migrations::hotkey_settings_to_migrate(settings::user_settings_store(),
                                                       settings.hotkey));

    auto app = std::make_shared<App>();
    app->env = std::move(env);
    app->status = std::make_shared<velto_lib::async::RwLock<AppStatus>>();
    app->settings = settings::make_live_settings(std::move(settings));
    // Without stored binding data the service starts with an empty record.
    app->services.window_binding = std::make_shared<key_action::WindowBinding>(
        key_action::load_window_binding_data().value_or(key_action::WindowBindingData{}));
    // Filled through a local pointer before it is handed to the App, so the App does not hold a
    // half-wired controller.
    auto controller = std::make_shared<key_action::ActionController>();
    controller->user_settings = app->settings;
    controller->app_status = app->status;
    controller->executor = std::move(executor);
    app->action_controller = std::move(controller);
    app->store = std::make_shared<store::Store>(store::SettingsStore{app->settings});
    return app;
}

}  // namespace velto_engine::app
