// ui_notifier.hpp -- what the keymap notifications need of the UI program: its session, pushes,
// the alert window and toasts. The engine server provides the real implementation; until one is
// set, notifications reach only the log and the event bus. Calls come from tasks on
// `engine_runtime`.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_engine::config {

class UiNotifier {
  public:
    virtual ~UiNotifier() = default;

    // Whether the UI program's session ("velto_backend") is registered.
    [[nodiscard]] virtual bool session_registered() = 0;
    // True once the session registers, false when `limit` passes first.
    virtual velto_lib::async::Task<bool> wait_for_session(std::chrono::milliseconds limit) = 0;
    // A request to the UI program's session, not awaited; dropped when there is no session.
    virtual void send_request(std::string method, std::string path, velto_lib::json::Json data) = 0;
    // PUT "/vlb/window/activate" with `window` and `data`; starts the UI program when needed.
    virtual velto_lib::async::Task<void> window_activate(std::string window,
                                                         velto_lib::json::Json data) = 0;
    // The alert window with a type, title and message; starts the UI program when needed.
    virtual velto_lib::async::Task<void> show_alert(std::string type, std::string title,
                                                    std::string message) = 0;
    // A toast on the monitor of the foreground window; none: the toast's own duration.
    virtual velto_lib::async::Task<void> show_toast(
        std::string text, std::optional<std::chrono::milliseconds> duration) = 0;
};

void set_ui_notifier(std::shared_ptr<UiNotifier> notifier);
[[nodiscard]] std::shared_ptr<UiNotifier> ui_notifier();

}  // namespace velto_engine::config
