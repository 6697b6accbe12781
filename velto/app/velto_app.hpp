// velto_app.hpp -- the UI program put together on one window host: environment, router, page
// commands, engine link, the first request to the engine, the overlays it makes itself, and the
// rules of when the program may end. `run` on the main thread; it returns when the loop ends.
#pragma once

#include <chrono>
#include <memory>

#include "velto-lib/async/runtime.hpp"
#include "velto/environment/ui_environment.hpp"
#include "velto/socket_client/engine_link.hpp"
#include "velto/vl_host/window_host.hpp"

namespace velto::app {

// The overlays are made once the first window asked for has drawn, or after this when none is
// asked for.
inline constexpr std::chrono::steady_clock::duration OVERLAYS_IDLE = std::chrono::seconds(1);

struct AppOptions {
    std::shared_ptr<const environment::Environment> env;
    // Builds the environment for each new engine client; the process's by default.
    std::function<environment::Environment()> link_environment;
    socket_client::LinkTimings timings;
    std::chrono::steady_clock::duration overlays_idle = OVERLAYS_IDLE;
};

class VeltoApp {
  public:
    VeltoApp(velto_lib::async::Runtime& runtime, vl_host::WindowHost& host, AppOptions options);
    ~VeltoApp();
    VeltoApp(const VeltoApp&) = delete;
    VeltoApp& operator=(const VeltoApp&) = delete;

    // Configures the host, spawns the start-window and ws-connect tasks, and runs the host's
    // loop; gives its exit code.
    int run();

    // For tests.
    [[nodiscard]] socket_client::EngineLink& link();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The process's start: logging from the environment, the panic hook, then `VeltoApp::run`.
int velto_start(velto_lib::async::Runtime& runtime, vl_host::WindowHost& host);

}  // namespace velto::app
