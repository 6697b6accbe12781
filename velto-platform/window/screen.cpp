/*
 * Looks up a monitor's rectangle by its handle, giving nothing when the handle is unusable or the
 * query fails.
 */
#include "velto-platform/window/screen.hpp"

#include "velto-lib/log/log.hpp"

namespace velto_platform::window {
namespace {

constexpr std::string_view SCREEN_TARGET = "dravel_next::structs::screen";

}  // namespace

std::optional<Rect> get_screen_rect_by_id(velto_os::MonitorId monitor,
                                          const velto_os::Desktop& desktop) {
    // 0 and the all-ones value are turned away before the system is asked and without a log line;
    // a failed query is logged.
    if (monitor == 0 || monitor == static_cast<velto_os::MonitorId>(-1)) return std::nullopt;
    const auto info = desktop.monitors.info(monitor);
    if (!info) {
        VLOG_ERROR(SCREEN_TARGET, "get_screen_rect_by_id: GetMonitorInfoW failed for hmonitor {}",
                   monitor);
        return std::nullopt;
    }
    return rect_from(info->monitor);
}

}  // namespace velto_platform::window
