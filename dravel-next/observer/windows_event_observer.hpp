// windows_event_observer.hpp -- the observer thread and its hidden window: foreground changes feed
// the engine's pending application and the foreground snapshot; lock, unlock and resume reset the
// hook thread's state; clipboard changes become snapshots on their channel; accent colour changes
// reach the tray. The observer object lives on the observer thread, which alone calls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "dravel-next/clipboard/clipboard_snapshot.hpp"
#include "velto-platform/os/keyboard_layout.hpp"
#include "velto-platform/os/message_loop.hpp"
#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/system_events.hpp"
#include "velto-platform/os/top_level_windows.hpp"

namespace dravel_next::services {

enum class SystemTheme : std::uint8_t { light, dark };
[[nodiscard]] std::string_view name(SystemTheme theme);

// What the observer hands its notifications to beyond the process-wide slots and flags. Each is
// called on the observer thread; an empty one leaves that notification with its log line only.
struct ObserverLinks {
    // Reads the whole system clipboard; its error text is logged.
    std::function<std::expected<ClipboardSnapshot, std::string>()> read_clipboard;
    // The Windows colour theme, or why it could not be read.
    std::function<std::expected<SystemTheme, std::string>()> system_theme;
    // Hands the tray an icon update for the theme; must return at once.
    std::function<void(SystemTheme)> update_tray_icon;
};

// The facilities the observer thread works on.
struct ObserverPlatform {
    velto_os::ObserverWindow& window;
    velto_os::MessageLoop& loop;
    velto_os::Windows& windows;
    velto_os::Processes& processes;
    velto_os::KeyboardLayout& layout;
};

// How often the observer thread looks at the foreground keyboard layout; a change maps the
// punctuation keys again, so the hook thread never has to.
inline constexpr std::chrono::milliseconds LAYOUT_CHECK_PERIOD{250};
// The process's backends.
[[nodiscard]] ObserverPlatform observer_platform();

// The names of this system's own programs, lower-case: their windows leave the foreground
// snapshot alone.
[[nodiscard]] bool is_own_executable(std::string_view file_name);

class WindowsEventObserver final : public velto_os::SystemEventHandler {
  public:
    WindowsEventObserver(velto_os::Windows& windows, velto_os::Processes& processes,
                         ObserverLinks links = {})
        : windows_(windows), processes_(processes), links_(std::move(links)) {}
    void on_system_event(const velto_os::SystemEvent& event) noexcept override;
    // Records the window's application: the engine's pending foreground application and, for
    // programs other than our own, the foreground snapshot.
    void foreground_change(velto_os::WindowId window);

  private:
    void clipboard_change() noexcept;
    void theme_change();

    velto_os::Windows& windows_;
    velto_os::Processes& processes_;
    ObserverLinks links_;
};

// The observer thread's body: opens the hidden window and serves the thread's messages until a
// quit is posted to the thread. Returns at once, logged, when the window cannot be created.
void run_windows_events_observer(ObserverPlatform platform, ObserverLinks links);
void run_windows_events_observer();

}  // namespace dravel_next::services
