/*
 * Shows an error box on a detached thread, so the caller goes on without waiting for the user; if
 * either text cannot be widened, nothing is shown.
 */
#include <windows.h>

#include <string>
#include <thread>

#include "velto-platform/os/error_notice.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {

void show_error_notice(std::string_view title, std::string_view text) {
    auto wide_title = win32::widen(title);
    auto wide_text = win32::widen(text);
    if (!wide_title || !wide_text) return;
    try {
        // The thread owns both strings, since the caller's views may be gone while the box is
        // still open.
        std::thread([caption = std::move(*wide_title), body = std::move(*wide_text)] {
            MessageBoxW(nullptr, body.c_str(), caption.c_str(),
                        MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the box: the tray's tooltip still tells.
    }
}

}  // namespace velto_os
