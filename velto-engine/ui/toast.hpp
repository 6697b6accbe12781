// toast.hpp -- short notices (toasts) and alert dialogs shown in windows of the UI program. The
// placement of a toast is the platform's (`ToastPlatform`, registered once at start-up); sending
// it is common: make sure the UI program runs, then one request to its session, whose answer is
// never read. The show operations run in the caller's task, any number at once.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velto-engine/socket_server/send_request.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-platform/window/window.hpp"

namespace velto_engine::ui::toast {

using velto_platform::window::Rect;

inline constexpr std::uint32_t DEFAULT_DURATION_MS = 3500;

// Whether the toast reached the UI program's session: an error names why it was dropped (the UI
// program could not be started, another caller was starting it, or it had no session). Callers
// may ignore it; the drop is logged either way.
using socket_server::Delivery;

class ToastPlatform {
  public:
    virtual ~ToastPlatform() = default;
    // The debug form ("DVToast").
    [[nodiscard]] virtual std::string_view debug_name() const = 0;
    // Placed over the active window; none: the default duration.
    virtual velto_lib::async::Task<Delivery> show_in_active_window(
        std::string message, std::optional<std::uint32_t> duration_ms) = 0;
    // Placed on the whole monitor of the foreground window.
    virtual velto_lib::async::Task<Delivery> show(std::string message,
                                                  std::optional<std::uint32_t> duration_ms) = 0;
};

// Registers the process's placement, once, before any task shows toasts; a second call stops
// the program with "Toast is already initialized".
void set_relative_shared(std::unique_ptr<ToastPlatform> platform);
// The registered placement; before registration stops the task with "set_relative_shared must
// be called before".
[[nodiscard]] ToastPlatform& relative_shared();
// Null before registration: for callers that may run without a shell (tests, the hook host).
[[nodiscard]] ToastPlatform* try_relative_shared() noexcept;

// The `data` of "/vlb/toast/show": {"window": "Toast", "data": {"message", "duration",
// "container_rect"}}, in this order; 3500 without a duration; null without a container.
[[nodiscard]] velto_lib::json::Json toast_request_data(const std::string& message,
                                                       std::optional<std::uint32_t> duration_ms,
                                                       const std::optional<Rect>& container);

// The common sender of both placements: PUT "/vlb/toast/show", queued for the UI program
// (started when needed); done once queued, so its caller never waits for the UI program.
velto_lib::async::Task<Delivery> show_by_rect(std::string message,
                                              std::optional<std::uint32_t> duration_ms,
                                              std::optional<Rect> container);

enum class AlertType : std::uint8_t { info = 0, warning = 1, error = 2 };
[[nodiscard]] std::string_view name(AlertType type);  // "info", "warning", "error"

// The "Alert" window with {"type", "title", "message"}, through `window_activate`.
velto_lib::async::Task<Delivery> show_alert(AlertType type, std::string title, std::string message);

}  // namespace velto_engine::ui::toast
