// window_ops.hpp -- the engine program's window operations: the foreground window, bringing a
// window forward or minimising it, window rectangles and a process's windows (log target
// dravel_next::structs::window). Any thread; blocking but quick system calls; no state.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "velto-lib/error/error.hpp"
#include "velto-platform/os/desktop.hpp"
#include "velto-platform/window/window.hpp"

namespace velto_platform::window {

// The foreground window and not minimised.
[[nodiscard]] bool is_window_active(std::uint64_t id,
                                    const velto_os::Desktop& desktop = velto_os::desktop());

[[nodiscard]] std::expected<Window, velto_lib::Error> get_active_window(
    const velto_os::Desktop& desktop = velto_os::desktop());

// Restores a minimised window, else brings it to the front; failures are logged only.
void activate_window(const Window& window, const velto_os::Desktop& desktop = velto_os::desktop());

void minimize_window(const Window& window, const velto_os::Desktop& desktop = velto_os::desktop());

// "Get window rect fail" when the window cannot be read.
[[nodiscard]] std::expected<Rect, velto_lib::Error> get_window_rect(
    std::uint64_t id, const velto_os::Desktop& desktop = velto_os::desktop());

// The process's application windows, top of the z-order first.
[[nodiscard]] std::vector<std::uint64_t> windows_of_process(
    std::int64_t pid, const velto_os::Desktop& desktop = velto_os::desktop());

}  // namespace velto_platform::window
