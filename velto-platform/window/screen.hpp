// screen.hpp -- a monitor's rectangle (log target dravel_next::structs::screen). Any thread.
#pragma once

#include <optional>

#include "velto-platform/os/desktop.hpp"
#include "velto-platform/window/window.hpp"

namespace velto_platform::window {

// The whole monitor (not its work area); none for a null or -1 handle, or when the system cannot
// read it (logged).
[[nodiscard]] std::optional<Rect> get_screen_rect_by_id(
    velto_os::MonitorId monitor, const velto_os::Desktop& desktop = velto_os::desktop());

}  // namespace velto_platform::window
