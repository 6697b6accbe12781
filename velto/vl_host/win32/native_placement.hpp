// native_placement.hpp -- the Win32 calls behind the overlay commands of a Windows web-view
// host: show, hide and resize a window without activating it, so the foreground program keeps
// the keyboard. Windows build only (the GTK host has its own equivalents); the window's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace velto::vl_host::win32 {

// SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW, inserted after HWND_TOPMOST.
inline constexpr unsigned SHOW_NO_ACTIVATE_FLAGS = 0x0053;
// SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_HIDEWINDOW.
inline constexpr unsigned HIDE_NO_ACTIVATE_FLAGS = 0x0093;
// SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER: one resize, no repaint of a
// hide and show.
inline constexpr unsigned RESIZE_NO_ACTIVATE_FLAGS = 0x0216;

// `window` is an HWND. Failures carry the system's text.
[[nodiscard]] std::expected<void, std::string> show_no_activate(std::uintptr_t window);
[[nodiscard]] std::expected<void, std::string> hide_no_activate(std::uintptr_t window);
[[nodiscard]] std::expected<void, std::string> resize_no_activate(std::uintptr_t window,
                                                                  std::int32_t width,
                                                                  std::int32_t height);

}  // namespace velto::vl_host::win32
