// app_windows.hpp -- the platform library's window operations behind the window routes: the
// foreground window, the list of application windows and bringing a window forward by id or by
// program name (log target velto_platform::window::windows). Any thread; blocking but quick
// system calls; no state.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-platform/os/desktop.hpp"
#include "velto-platform/window/window.hpp"

namespace velto_platform::window::app_windows {

[[nodiscard]] std::expected<AppWindowInfo, velto_lib::Error> foreground_app_info(
    const velto_os::Desktop& desktop = velto_os::desktop());

// The platform library's copy of the window text.
[[nodiscard]] std::string window_title(std::uint64_t id,
                                       const velto_os::Desktop& desktop = velto_os::desktop());

// One entry per application window, top of the z-order first. A program that cannot be read
// gives an empty name and pid 0; one without a description is named "??".
[[nodiscard]] std::vector<AppWindowInfo> list_app_windows(
    const velto_os::Desktop& desktop = velto_os::desktop());

// True when the window is in front afterwards (a minimised one is restored).
[[nodiscard]] bool activate_window(std::uint64_t id,
                                   const velto_os::Desktop& desktop = velto_os::desktop());

// true, or "Window {id} not found or could not be activated".
[[nodiscard]] std::expected<bool, velto_lib::Error> activate_window_by_id(
    std::uint64_t id, const velto_os::Desktop& desktop = velto_os::desktop());

// The window of the program named `name` (in any letter case: equal name, then a name containing
// it, then a title containing it); true without doing anything when that program is in front
// already. "No window found matching '{name}'" when none matches.
[[nodiscard]] std::expected<bool, velto_lib::Error> activate_app_window(
    std::string_view name, const velto_os::Desktop& desktop = velto_os::desktop());

}  // namespace velto_platform::window::app_windows
