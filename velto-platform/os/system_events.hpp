// system_events.hpp -- the observer window: a hidden window that receives clipboard changes (as a
// clipboard viewer), session lock and unlock, power events, accent colour changes and every change
// of the foreground window. Open and close it on the thread that runs its message loop
// (message_loop.hpp); the handler is called on that thread, one event at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "velto-platform/os/os_error.hpp"
#include "velto-platform/os/top_level_windows.hpp"

namespace velto_os {

enum class SystemEventKind : std::uint8_t {
    clipboard_changed,   // WM_DRAWCLIPBOARD; passing it along the viewer chain is done already
    theme_changed,       // WM_DWMCOLORIZATIONCOLORCHANGED
    power,               // WM_POWERBROADCAST, `wparam` the PBT_* event
    session,             // WM_WTSSESSION_CHANGE, `wparam` the WTS_* event
    foreground_changed,  // EVENT_SYSTEM_FOREGROUND, `window` the new foreground window
    other,               // any other message of the window (the viewer chain's own included)
};
[[nodiscard]] std::string_view name(SystemEventKind kind);

// PBT_* and WTS_* values of `SystemEvent::wparam`.
inline constexpr std::uintptr_t POWER_RESUME_SUSPEND = 7;     // PBT_APMRESUMESUSPEND
inline constexpr std::uintptr_t POWER_RESUME_AUTOMATIC = 18;  // PBT_APMRESUMEAUTOMATIC
inline constexpr std::uintptr_t SESSION_LOCK = 7;             // WTS_SESSION_LOCK
inline constexpr std::uintptr_t SESSION_UNLOCK = 8;           // WTS_SESSION_UNLOCK

// Window messages of the events (also the `message` of `other` events the system sends).
inline constexpr std::uint32_t MESSAGE_DWMCOLORIZATIONCOLORCHANGED = 0x320;
inline constexpr std::uint32_t MESSAGE_POWERBROADCAST = 0x218;
inline constexpr std::uint32_t MESSAGE_WTSSESSION_CHANGE = 0x2B1;
inline constexpr std::uint32_t MESSAGE_DRAWCLIPBOARD = 0x308;
inline constexpr std::uint32_t MESSAGE_CHANGECBCHAIN = 0x30D;

// One notification. Window messages carry the four values the window procedure got; a foreground
// change comes from the WinEvent hook, not the window procedure: its `message` is 0.
struct SystemEvent {
    SystemEventKind kind = SystemEventKind::other;
    WindowId window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    friend bool operator==(const SystemEvent&, const SystemEvent&) = default;
};

class SystemEventHandler {
  public:
    virtual ~SystemEventHandler() = default;
    virtual void on_system_event(const SystemEvent& event) noexcept = 0;
};

class ObserverWindow {
  public:
    virtual ~ObserverWindow() = default;

    // Creates the hidden window (class "windows_events_observer", no title, style 0, never shown)
    // on the calling thread, joins the clipboard viewer chain and registers for this session's
    // notifications and for foreground changes of every process. Only a failure to create the
    // window is an error; the registrations are best effort. One observer window per thread.
    // The window procedure answers power events with 1, the viewer chain as the chain requires,
    // theme and session events with 0, and everything else as the default procedure does.
    [[nodiscard]] virtual std::expected<void, OsError> open(SystemEventHandler& handler) = 0;

    // Leaves the viewer chain, unregisters and destroys the window of the calling thread.
    virtual void close() = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated desktop.
[[nodiscard]] ObserverWindow& observer_window();

}  // namespace velto_os
