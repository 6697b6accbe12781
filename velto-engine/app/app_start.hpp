// app_start.hpp -- the engine start after its initialisation: the App published, the locale, the
// keymap loaded or written for a first start, the hot-reload watcher, the services spawned in
// their order and the settings saved once the server listens; readiness once the server and the
// action controller reported; the welcome window on the first launch. Tasks of the shell's
// runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "velto-engine/app/app.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_engine::app {

inline constexpr std::string_view SERVICE_SOCKET_SERVER = "socket_server";
inline constexpr std::string_view SERVICE_ACTION_CONTROLLER = "action_controller";
inline constexpr auto WELCOME_DELAY = std::chrono::seconds(3);

// App::start: returns once the server, the action controller and the tray-menu manager have
// ended. `executor` is where the services are spawned (the shell's runtime).
velto_lib::async::Task<void> start_app(std::shared_ptr<App> app,
                                       velto_lib::async::Executor executor);

// Marks the status ready and emits AppReady on `bus` once every name of `required` came as
// ServiceReady on `stream`; ends then, or when the stream closes.
velto_lib::async::Task<void> watch_services_ready(
    std::set<std::string, std::less<>> required,
    std::shared_ptr<velto_lib::async::RwLock<AppStatus>> status, event_emitter::EventEmitter& bus,
    event_emitter::EventStream stream);

// After WELCOME_DELAY: on the first launch (`launched_times` 0 or 1) asks for the welcome window
// with the tutorial link.
velto_lib::async::Task<void> show_welcome_window(std::uint64_t launched_times,
                                                 std::chrono::milliseconds delay = WELCOME_DELAY);

// The tutorial link of the welcome window: the app query, then ref=app-welcome.
[[nodiscard]] std::string welcome_tutorial_url();

}  // namespace velto_engine::app
