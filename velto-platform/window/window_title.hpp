// window_title.hpp -- window texts and which windows count as application windows. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velto-platform/os/desktop.hpp"

namespace velto_platform::window {

// The window's text; empty for a window without one. Invalid UTF-16 is replaced.
[[nodiscard]] std::string window_title(std::uint64_t id,
                                       const velto_os::Desktop& desktop = velto_os::desktop());

// Visible, with a minimise box, neither a pop-up nor a child.
[[nodiscard]] bool is_application_window(std::uint64_t id,
                                         const velto_os::Desktop& desktop = velto_os::desktop());

// Every application window, top of the z-order first.
[[nodiscard]] std::vector<std::uint64_t> application_windows(
    const velto_os::Desktop& desktop = velto_os::desktop());

}  // namespace velto_platform::window
