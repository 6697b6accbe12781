// monitors.hpp -- the monitor facility: which monitor a window is on and its rectangles. Any
// thread.
#pragma once

#include <cstdint>
#include <expected>

#include "velto-platform/os/os_error.hpp"
#include "velto-platform/os/top_level_windows.hpp"

namespace velto_os {

// A monitor handle's value (HMONITOR); 0 stands for none.
using MonitorId = std::uintptr_t;

struct MonitorInfo {
    ScreenRect monitor;  // the whole monitor
    ScreenRect work;     // without the task bar
    bool primary = false;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

class Monitors {
  public:
    virtual ~Monitors() = default;

    // The monitor that the window overlaps most, else the nearest one (MONITOR_DEFAULTTONEAREST).
    [[nodiscard]] virtual MonitorId nearest_to_window(WindowId window) const = 0;

    [[nodiscard]] virtual std::expected<MonitorInfo, OsError> info(MonitorId monitor) const = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated desktop.
[[nodiscard]] Monitors& monitors();

}  // namespace velto_os
