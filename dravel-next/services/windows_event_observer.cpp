/*
 * Turns system events into shared state that other code picks up. Resume and unlock clear the
 * modifier masks and raise the flags for a session reset and a hook reinstall; lock does the same
 * without the reinstall. A foreground change, and also an unlock, resolves the window to its
 * executable's file name and puts that in the engine's pending slot.
 */
#include "dravel-next/services/windows_event_observer.hpp"

#include "dravel-next/services/keyboard_events_handler_win.hpp"
#include "dravel-next/services/modifier_masks.hpp"
#include "velto-engine/input_engine/foreground_app_slot.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* LOG_TARGET = "dravel_next::services::windows_event_observer";

// The countdown is cleared before the flag is raised, so that whoever sees the request does not
// meet an old count.
void request_reinstall() {
    hook_reinstall_countdown.store(0);
    hook_reinstall_requested.store(true);
}

}  // namespace

void WindowsEventObserver::on_system_event(const velto_os::SystemEvent& event) noexcept {
    using velto_os::SystemEventKind;
    switch (event.kind) {
        case SystemEventKind::foreground_changed:
            foreground_change(event.window);
            break;
        case SystemEventKind::power:
            if (event.wparam == velto_os::POWER_RESUME_SUSPEND ||
                event.wparam == velto_os::POWER_RESUME_AUTOMATIC) {
                VLOG_INFO(LOG_TARGET, "[power] resume ({}) — reinstalling keyboard hook",
                          event.wparam);
                // Key releases during sleep may never reach the hook, so a modifier held at
                // suspend could otherwise stay set.
                reset_modifier_state();
                session_reset_requested.store(true);
                request_reinstall();
            }
            break;
        case SystemEventKind::session:
            if (event.wparam == velto_os::SESSION_LOCK) {
                VLOG_DEBUG(LOG_TARGET, "screen locked");
                reset_modifier_state();
                session_reset_requested.store(true);
            } else if (event.wparam == velto_os::SESSION_UNLOCK) {
                VLOG_DEBUG(LOG_TARGET, "screen unlocked");
                reset_modifier_state();
                session_reset_requested.store(true);
                request_reinstall();
                // The window in front after an unlock is read directly instead of waiting for a
                // change event; 0 means there is none.
                if (auto fg = windows_.foreground_window(); fg != 0) foreground_change(fg);
            } else {
                VLOG_DEBUG(LOG_TARGET, "unhandled session changed event");
            }
            break;
        default:
            break;
    }
}

// Goes from window to process id to image path to file name. A step that fails returns early and
// leaves the pending slot as it was.
void WindowsEventObserver::foreground_change(velto_os::WindowId window) {
    const std::uint32_t pid = windows_.process_id(window);
    if (pid == 0) return;
    auto process = processes_.open(pid, velto_os::ProcessAccess::query_limited);
    if (!process) {
        VLOG_DEBUG(LOG_TARGET, "foreground_change: OpenProcess failed for pid {}", pid);
        return;
    }
    auto image = processes_.full_image_name(*process);
    (void)processes_.close(std::move(*process));
    if (!image) {
        VLOG_DEBUG(LOG_TARGET, "foreground_change: QueryFullProcessImageNameW failed for pid {}",
                   pid);
        return;
    }
    if (!image->valid_unicode) return;
    const std::string& path = image->text;
    // Either slash ends the folder part: C:\Apps\edit.exe gives edit.exe, and a path without a
    // slash is used whole.
    const auto cut = path.find_last_of("\\/");
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
    if (file.empty()) return;
    VLOG_DEBUG(LOG_TARGET, "foreground app: {}", file);
    velto_engine::input_engine::pending_foreground_app().put(std::move(file));
}

}  // namespace dravel_next::services
