// tray_loop.hpp -- the main thread's tray loop: the notification-area icon following the light or
// dark theme, the menu the engine publishes, clicks turned into work on the shell's runtime, and
// the menu's Quit. Other threads reach the loop only through `send_tray_user_event`.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dravel-next/observer/windows_event_observer.hpp"
#include "velto-engine/event_emitter/status_bar_menu_model.hpp"
#include "velto-platform/os/registry.hpp"
#include "velto-platform/os/tray.hpp"

namespace dravel_next::ui {

using Theme = services::SystemTheme;

struct MenuUpdate {
    velto_engine::event_emitter::StatusBarMenu menu;
};
struct IconUpdate {
    Theme theme = Theme::light;
};
// The engine could not start: the tooltip says so.
struct StatusUpdate {
    std::string tooltip;
};
using TrayUserEvent = std::variant<MenuUpdate, IconUpdate, StatusUpdate>;

inline constexpr std::string_view TRAY_TOOLTIP = "Dravel";

// The icon for a theme: 28 by 28 pixels, a small keyboard of three rows of five squares.
[[nodiscard]] const velto_os::TrayImage& tray_icon_image(Theme theme);

// The Windows colour theme: dark when apps are told to use the dark theme.
[[nodiscard]] std::expected<Theme, std::string> system_theme(velto_os::Registry& registry);
[[nodiscard]] std::expected<Theme, std::string> system_theme();

// The loop's way in from other threads: the event is queued first, then the loop is woken, so a
// wake-up never arrives before its event. Events sent before the loop runs wait for its start.
// False (the event dropped) once the loop is gone.
class TrayProxy {
  public:
    explicit TrayProxy(velto_os::TrayLoop& loop) : loop_(loop) {}
    bool send(TrayUserEvent event);
    // The loop's window exists: from now on every send wakes it.
    void mark_started();
    // The queued events, oldest first; the queue is empty afterwards. The loop's thread.
    [[nodiscard]] std::vector<TrayUserEvent> take();

  private:
    velto_os::TrayLoop& loop_;
    std::mutex mutex_;
    bool started_ = false;              // guarded by mutex_
    std::vector<TrayUserEvent> queue_;  // guarded by mutex_
};

// The process's proxy, over the process's tray loop.
[[nodiscard]] TrayProxy& tray_proxy();

// Any thread.
bool send_tray_user_event(TrayUserEvent event);

// What a click starts (all but Quit); tests replace it.
using MenuAction = std::function<void(velto_engine::event_emitter::StatusBarMenuItemKind)>;
// What Quit starts before the loop ends: the exit notice to the UI program.
using QuitNotice = std::function<void()>;

// The handler of the loop's events; the loop's thread only.
class TrayHandler final : public velto_os::TrayLoopHandler {
  public:
    TrayHandler(velto_os::TrayLoop& loop, TrayProxy& proxy, MenuAction action, QuitNotice quit,
                std::function<std::expected<Theme, std::string>()> theme);
    void on_start() override;
    void on_wake() override;
    void on_menu_click(const std::string& id) override;
    void on_icon_event(velto_os::TrayIconEvent event) override;

  private:
    void handle(const TrayUserEvent& event);

    velto_os::TrayLoop& loop_;
    TrayProxy& proxy_;
    MenuAction action_;
    QuitNotice quit_;
    std::function<std::expected<Theme, std::string>()> theme_;
    bool icon_ = false;
};

// The main thread's loop; never returns: the process exits with the loop's code.
[[noreturn]] void run_tray_loop();

}  // namespace dravel_next::ui
