/*
 * Chooses the rectangle a toast is placed in and passes it with the message to the engine's toast
 * code. One operation uses the active window's rectangle, the other the monitor nearest to the
 * foreground window. setup_relative_pos_toast registers the object that offers both.
 */
#include "dravel-next/ui/toast_placement.hpp"

#include "velto-lib/log/log.hpp"
#include "velto-platform/window/screen.hpp"
#include "velto-platform/window/window_ops.hpp"

namespace dravel_next::ui {

namespace {
constexpr std::string_view TOAST_PLACEMENT_TARGET = "dravel_next::ui::toast_win";
namespace toast = velto_engine::ui::toast;
using velto_platform::window::Rect;

void log_show(std::string_view operation, const std::string& message) {
    VLOG_DEBUG(TOAST_PLACEMENT_TARGET, "{}, message -> {}", operation, message);
}

// No active window and an unreadable rectangle end alike: no rectangle is returned and the reason
// is dropped.
std::optional<Rect> active_window_rect(const velto_os::Desktop& desktop) {
    auto window = velto_platform::window::get_active_window(desktop);
    if (!window) return std::nullopt;
    auto rect = velto_platform::window::get_window_rect(window->id, desktop);
    if (!rect) return std::nullopt;
    return *rect;
}

std::optional<Rect> foreground_monitor_rect(const velto_os::Desktop& desktop) {
    const auto monitor = desktop.monitors.nearest_to_window(desktop.windows.foreground_window());
    return velto_platform::window::get_screen_rect_by_id(monitor, desktop);
}
}  // namespace

// Not a coroutine: the window is measured during the call itself, before the returned task is
// awaited, so a focus change in between doesn't move the toast.
velto_lib::async::Task<toast::Delivery> DVToast::show_in_active_window(
    std::string message, std::optional<std::uint32_t> duration_ms) {
    log_show("show_in_active_window", message);
    auto container = active_window_rect(desktop_);
    return toast::show_by_rect(std::move(message), duration_ms, std::move(container));
}

velto_lib::async::Task<toast::Delivery> DVToast::show(std::string message,
                                                      std::optional<std::uint32_t> duration_ms) {
    log_show("show", message);
    auto container = foreground_monitor_rect(desktop_);
    return toast::show_by_rect(std::move(message), duration_ms, std::move(container));
}

void setup_relative_pos_toast() {
    VLOG_DEBUG(TOAST_PLACEMENT_TARGET, "setup_relative_pos_toast 0");
    toast::set_relative_shared(std::make_unique<DVToast>());
}

}  // namespace dravel_next::ui
