// app.hpp -- the process-wide application object: the environment, the status, the live settings,
// the services and the store. Filled once by the engine start; any thread reads it afterwards,
// and its status and settings change only under their async locks (tasks only).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "velto-engine/environment/environment.hpp"
#include "velto-engine/settings/live_settings.hpp"
#include "velto-engine/store/store.hpp"
#include "velto-lib/async/observable.hpp"
#include "velto-lib/async/rw_lock.hpp"

namespace velto_engine::key_action {
class ActionController;
class WindowBinding;
}  // namespace velto_engine::key_action

namespace velto_engine::app {

inline constexpr std::string_view APP_NOT_INITIALIZED =
    "App is not initialized, call App::start() or App::start_with_arg_in_json() first";

struct AppStatus {
    // The identifier of the application in the foreground, none while unknown.
    velto_lib::async::Observable<std::optional<std::string>> active_app;
    bool is_services_ready = false;  // set once both services reported ready
};

struct AppServices {
    std::shared_ptr<key_action::WindowBinding> window_binding;
};

struct App {
    environment::Environment env;
    std::shared_ptr<velto_lib::async::RwLock<AppStatus>> status;
    std::shared_ptr<settings::LiveSettings> settings;
    AppServices services;
    std::shared_ptr<key_action::ActionController> action_controller;
    std::shared_ptr<store::Store> store;
};

// Makes `app` the process-wide App; a second call stops the program ("App already set").
void set_app(std::shared_ptr<App> app);

// The process-wide App; stops the program with APP_NOT_INITIALIZED while it is not set.
[[nodiscard]] App& app_accessor();

// The App when it is set, else null: for waits on the engine start.
[[nodiscard]] std::shared_ptr<App> try_app() noexcept;

}  // namespace velto_engine::app
