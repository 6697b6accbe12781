// top_level_windows.hpp -- the top-level window facility: enumeration, text, style, rectangle,
// showing, placement and the foreground window. Any thread; each call is one quick system call.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// A window handle's value (HWND); 0 stands for none.
using WindowId = std::uintptr_t;

// Bits of a window's style (the WS_* values).
inline constexpr std::uint32_t WINDOW_STYLE_POPUP = 0x80000000;
inline constexpr std::uint32_t WINDOW_STYLE_CHILD = 0x40000000;
inline constexpr std::uint32_t WINDOW_STYLE_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WINDOW_STYLE_MINIMIZEBOX = 0x00020000;

// A rectangle in screen pixels as the system gives it (RECT): right and bottom are exclusive.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

enum class ShowCommand : std::uint8_t {
    restore,   // SW_RESTORE: un-minimise and activate
    minimize,  // SW_MINIMIZE
};
[[nodiscard]] std::string_view name(ShowCommand command);

class Windows {
  public:
    virtual ~Windows() = default;

    [[nodiscard]] virtual WindowId foreground_window() const = 0;

    // Every top-level window in the order EnumWindows reports them (top of the z-order first).
    // A failure of the walk keeps what was collected.
    [[nodiscard]] virtual std::vector<WindowId> top_level_windows() const = 0;

    [[nodiscard]] virtual bool is_window(WindowId window) const = 0;
    [[nodiscard]] virtual bool is_visible(WindowId window) const = 0;
    [[nodiscard]] virtual bool is_minimized(WindowId window) const = 0;
    // GWL_STYLE; 0 for a window that does not exist.
    [[nodiscard]] virtual std::uint32_t style(WindowId window) const = 0;

    // The window's text in UTF-8, invalid UTF-16 units replaced by U+FFFD; empty when it has none.
    [[nodiscard]] virtual std::string title(WindowId window) const = 0;

    // The id of the process that owns the window; 0 when there is none.
    [[nodiscard]] virtual std::uint32_t process_id(WindowId window) const = 0;

    [[nodiscard]] virtual std::expected<ScreenRect, OsError> rect(WindowId window) const = 0;

    // ShowWindow: true when the window was visible before.
    virtual bool show(WindowId window, ShowCommand command) = 0;
    // SetWindowPos to the top of the z-order, shown, position and size kept.
    virtual bool bring_to_top(WindowId window) = 0;
    // SetForegroundWindow: true when the system took the request.
    virtual bool set_foreground(WindowId window) = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated desktop.
[[nodiscard]] Windows& windows();

}  // namespace velto_os
