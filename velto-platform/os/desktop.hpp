// desktop.hpp -- the facilities that the window and program helpers work on, passed as one value
// so that tests can hand in a simulated desktop. Any thread.
#pragma once

#include "velto-platform/os/input_injector.hpp"
#include "velto-platform/os/monitors.hpp"
#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/top_level_windows.hpp"

namespace velto_os {

struct Desktop {
    Windows& windows;
    Monitors& monitors;
    Processes& processes;
    InputInjector& input;
};

// The process's backends.
[[nodiscard]] Desktop desktop();

}  // namespace velto_os
