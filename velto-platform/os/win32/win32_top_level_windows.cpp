// win32_top_level_windows.cpp -- top-level windows: EnumWindows, window text and style, ShowWindow,
// SetWindowPos, SetForegroundWindow; and the monitors (MonitorFromWindow, GetMonitorInfoW).
#include <windows.h>

#include <vector>

#include "velto-platform/os/monitors.hpp"
#include "velto-platform/os/top_level_windows.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

// A bare cast with no check: the window may have closed since its id was obtained, and each Win32
// call reports that in its own way.
HWND as_hwnd(WindowId id) {
    return reinterpret_cast<HWND>(id);
}

// As in RECT, right and bottom lie just outside the area, so the width is right - left.
// Coordinates can be negative on monitors left of or above the primary one.
ScreenRect from_rect(const RECT& r) {
    return ScreenRect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
                      static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)};
}

// EnumWindows passes its LPARAM through unchanged, which is how the vector gets here. Returning
// FALSE would end the enumeration early.
BOOL CALLBACK collect_window(HWND window, LPARAM context) {
    reinterpret_cast<std::vector<WindowId>*>(context)->push_back(
        reinterpret_cast<WindowId>(window));
    return TRUE;
}

class Win32Windows final : public Windows {
  public:
    [[nodiscard]] WindowId foreground_window() const override {
        // Can be a null handle, for instance while activation is moving between windows.
        return reinterpret_cast<WindowId>(GetForegroundWindow());
    }

    [[nodiscard]] std::vector<WindowId> top_level_windows() const override {
        std::vector<WindowId> ids;
        (void)EnumWindows(collect_window, reinterpret_cast<LPARAM>(&ids));
        return ids;
    }

    [[nodiscard]] bool is_window(WindowId window) const override {
        return IsWindow(as_hwnd(window)) != 0;
    }
    [[nodiscard]] bool is_visible(WindowId window) const override {
        return IsWindowVisible(as_hwnd(window)) != 0;
    }
    [[nodiscard]] bool is_minimized(WindowId window) const override {
        return IsIconic(as_hwnd(window)) != 0;
    }
    [[nodiscard]] std::uint32_t style(WindowId window) const override {
        // Zero also stands for failure, such as a window that is gone. The style bits fit in 32
        // bits, so the cast loses none of them.
        return static_cast<std::uint32_t>(GetWindowLongPtrW(as_hwnd(window), GWL_STYLE));
    }

    [[nodiscard]] std::string title(WindowId window) const override {
        // May be larger than the real text, so it just sizes the buffer. Zero covers both an
        // untitled window and a failure.
        const int length = GetWindowTextLengthW(as_hwnd(window));
        if (length <= 0) return {};
        // One more for the NUL that GetWindowTextW writes: a title of 4 characters needs 5.
        std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
        const int copied = GetWindowTextW(as_hwnd(window), buffer.data(), length + 1);
        if (copied <= 0) return {};
        // copied leaves out the NUL, so this trims the terminator and any surplus from the
        // estimate.
        buffer.resize(static_cast<std::size_t>(copied));
        return win32::narrow_lossy(buffer);
    }

    [[nodiscard]] std::uint32_t process_id(WindowId window) const override {
        // Stays 0 if the window does not exist.
        DWORD pid = 0;
        (void)GetWindowThreadProcessId(as_hwnd(window), &pid);
        return static_cast<std::uint32_t>(pid);
    }

    [[nodiscard]] std::expected<ScreenRect, OsError> rect(WindowId window) const override {
        RECT r{};
        if (!GetWindowRect(as_hwnd(window), &r)) return std::unexpected(win32::last_error());
        return from_rect(r);
    }

    bool show(WindowId window, ShowCommand command) override {
        // Also the choice for a value outside the enumerators.
        int how = SW_RESTORE;
        switch (command) {
            case ShowCommand::restore:
                how = SW_RESTORE;
                break;
            case ShowCommand::minimize:
                how = SW_MINIMIZE;
                break;
        }
        // ShowWindow returns whether the window was visible before, not whether the command
        // worked. Do not read false as failure.
        return ShowWindow(as_hwnd(window), how) != 0;
    }

    bool bring_to_top(WindowId window) override {
        // The zeros are ignored because NOMOVE and NOSIZE keep the position and size. SHOWWINDOW
        // also makes a hidden window visible.
        return SetWindowPos(as_hwnd(window), HWND_TOP, 0, 0, 0, 0,
                            SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE) != 0;
    }

    bool set_foreground(WindowId window) override {
        // Windows restricts which processes may take the foreground, so false is an ordinary
        // result.
        return SetForegroundWindow(as_hwnd(window)) != 0;
    }
};

class Win32Monitors final : public Monitors {
  public:
    [[nodiscard]] MonitorId nearest_to_window(WindowId window) const override {
        // With this flag a window that touches no monitor still yields the closest one instead of
        // null.
        return reinterpret_cast<MonitorId>(
            MonitorFromWindow(as_hwnd(window), MONITOR_DEFAULTTONEAREST));
    }

    [[nodiscard]] std::expected<MonitorInfo, OsError> info(MonitorId monitor) const override {
        MONITORINFO mi{};
        // GetMonitorInfoW uses this size to tell MONITORINFO from the longer MONITORINFOEXW.
        mi.cbSize = sizeof(MONITORINFO);  // 40: the plain record, no device name
        if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &mi))
            return std::unexpected(win32::last_error());
        // rcWork is the monitor's area without the taskbar and docked bars.
        return MonitorInfo{from_rect(mi.rcMonitor), from_rect(mi.rcWork),
                           (mi.dwFlags & MONITORINFOF_PRIMARY) != 0};
    }
};

}  // namespace

Windows& windows() {
    static Win32Windows instance;
    return instance;
}

Monitors& monitors() {
    static Win32Monitors instance;
    return instance;
}

}  // namespace velto_os
