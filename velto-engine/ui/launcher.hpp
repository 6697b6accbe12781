// launcher.hpp -- starting the UI program `DravelUI` when something has to be shown and it is not
// connected: wait until the engine is ready, start it with its environment and wait for its
// session. Every wait is bounded. At most one caller launches at a time; a caller that finds a
// launch in progress is told so at once (its request is not queued). Tasks only.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "velto-engine/socket_server/session_registry.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-platform/os/program_launch.hpp"

namespace velto_engine::ui::launcher {

// How long a window request waits for the UI program it started. Its start (the program loaded,
// its windows made) took 29 s on a loaded machine, where a shorter wait dropped the first start's
// welcome; a request that comes during the wait is dropped, and a longer wait spares a second
// launch.
inline constexpr auto SESSION_WAIT = std::chrono::milliseconds(60000);
// Longer than any engine start; only a start that failed (its server could not bind) reaches it.
inline constexpr auto ENGINE_READY_WAIT = std::chrono::milliseconds(30000);

inline constexpr std::string_view LAUNCHING_ELSEWHERE = "velto is launching";
inline constexpr std::string_view SESSION_FAILED = "session connected FAIL";
inline constexpr std::string_view ENGINE_NOT_READY = "velto engine is not ready";
inline constexpr std::string_view BAD_APP_DIR = "velto_app_url should be a valid dir path";

class UiLauncher {
  public:
    struct Options {
        std::shared_ptr<socket_server::SessionRegistry> registry;
        // The UI program's file, or BAD_APP_DIR.
        std::function<std::expected<std::filesystem::path, velto_lib::Error>()> program;
        // True once the engine is ready, false when the limit passed first.
        std::function<velto_lib::async::Task<bool>(std::chrono::milliseconds)> engine_ready;
        // Read after the engine is ready (the port is known then).
        std::function<velto_os::EnvironmentAdditions()> environment;
        std::chrono::milliseconds engine_ready_wait = ENGINE_READY_WAIT;
        std::chrono::milliseconds session_wait = SESSION_WAIT;
    };

    explicit UiLauncher(Options options);

    // Success when the UI program's session is registered, at once or after a launch; otherwise
    // the reason (LAUNCHING_ELSEWHERE, SESSION_FAILED, ENGINE_NOT_READY, BAD_APP_DIR).
    velto_lib::async::Task<std::expected<void, velto_lib::Error>> run_velto_if_not();

    [[nodiscard]] bool is_launching() const { return launching_.load(); }
    [[nodiscard]] const std::shared_ptr<socket_server::SessionRegistry>& registry() const {
        return options_.registry;
    }

  private:
    Options options_;
    std::atomic<bool> launching_{false};
};

// The process's launcher: the process's registry, the folder `velto_app_dir` of DRAVEL_APP_INFO,
// the application object's readiness and `ui_environment`.
[[nodiscard]] UiLauncher& ui_launcher();

velto_lib::async::Task<std::expected<void, velto_lib::Error>> run_velto_if_not();

// Returns once the application object exists and reports its services ready: true, or false
// when `limit` passes first.
velto_lib::async::Task<bool> wait_for_engine_ready(std::chrono::milliseconds limit);

// SOCKET_PORT, SOCKET_TOKEN, LOCALE ("zh-CN" or "en-US") and HOST_APP_VERSION.
[[nodiscard]] velto_os::EnvironmentAdditions ui_environment();

// Starts the program and logs the outcome; nothing waits for it.
void launch_ui_program(const std::filesystem::path& path,
                       const velto_os::EnvironmentAdditions& environment);

}  // namespace velto_engine::ui::launcher
