/*
 * Shows, hides and resizes a window without activating it, through one shared SetWindowPos call
 * that differs only in flags, stacking position and size.
 */
#include <windows.h>

#include "velto-platform/os/win32/win32_text.hpp"
#include "velto/vl_host/win32/native_placement.hpp"

namespace velto::vl_host::win32 {

// The header spells the flags as plain numbers, without windows.h; these checks stop the build if
// one differs from the system's constants.
static_assert(SHOW_NO_ACTIVATE_FLAGS ==
              (SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW));
static_assert(HIDE_NO_ACTIVATE_FLAGS ==
              (SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_HIDEWINDOW));
static_assert(RESIZE_NO_ACTIVATE_FLAGS ==
              (SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER));

namespace {
// The position passed is 0, 0 and is ignored, since the three flag sets all contain SWP_NOMOVE.
std::expected<void, std::string> place(std::uintptr_t window, HWND after, int width, int height,
                                       unsigned flags) {
    if (!SetWindowPos(reinterpret_cast<HWND>(window), after, 0, 0, width, height, flags))
        return std::unexpected(velto_os::win32::last_error().message);
    return {};
}
}  // namespace

std::expected<void, std::string> show_no_activate(std::uintptr_t window) {
    return place(window, HWND_TOPMOST, 0, 0, SHOW_NO_ACTIVATE_FLAGS);
}

std::expected<void, std::string> hide_no_activate(std::uintptr_t window) {
    return place(window, nullptr, 0, 0, HIDE_NO_ACTIVATE_FLAGS);
}

std::expected<void, std::string> resize_no_activate(std::uintptr_t window, std::int32_t width,
                                                    std::int32_t height) {
    // SWP_NOZORDER makes the null `after` ignored, so the stacking order stays.
    return place(window, nullptr, width, height, RESIZE_NO_ACTIVATE_FLAGS);
}

}  // namespace velto::vl_host::win32
