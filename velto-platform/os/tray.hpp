// tray.hpp -- the notification-area icon with its context menu, and the main thread's event loop
// that serves it (Windows: a hidden window, Shell_NotifyIcon, a popup menu). Everything but
// `post_wake` runs on the thread that created the loop; `post_wake` from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct TrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    friend bool operator==(const TrayImage&, const TrayImage&) = default;
};

struct TrayMenuEntry {
    std::string id;    // unique within the process; what a click reports
    std::string text;  // empty for a separator
    bool separator = false;
    friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

enum class TrayIconEvent : std::uint8_t { left_click, right_click, double_click };
[[nodiscard]] std::string_view name(TrayIconEvent event);

// What the loop calls, always on its own thread.
class TrayLoopHandler {
  public:
    virtual ~TrayLoopHandler() = default;
    virtual void on_start() = 0;  // once, before anything else
    virtual void on_wake() = 0;   // a wake-up posted by `post_wake`
    virtual void on_menu_click(const std::string& id) = 0;
    virtual void on_icon_event(TrayIconEvent event) = 0;
};

class TrayLoop {
  public:
    virtual ~TrayLoop() = default;

    // Makes the loop's hidden window on the calling thread, which becomes the loop's thread.
    [[nodiscard]] virtual std::expected<void, OsError> create() = 0;
    // Any thread: queues a wake-up for the loop; false when the loop's window is gone.
    virtual bool post_wake() = 0;
    // Serves messages until the handler calls `end`; gives the code given there. Sleeps while
    // nothing arrives.
    virtual int run(TrayLoopHandler& handler) = 0;
    virtual void end(int exit_code) = 0;

    // The icon, with the menu that opens when the right button is released over it.
    [[nodiscard]] virtual std::expected<void, OsError> add_icon(std::string_view tooltip,
                                                                const TrayImage& image) = 0;
    [[nodiscard]] virtual std::expected<void, OsError> set_icon_image(const TrayImage& image) = 0;
    [[nodiscard]] virtual std::expected<void, OsError> set_tooltip(std::string_view tooltip) = 0;
    virtual void remove_icon() = 0;
    // Replaces every entry of the menu.
    [[nodiscard]] virtual std::expected<void, OsError> set_menu(
        const std::vector<TrayMenuEntry>& entries) = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated tray.
[[nodiscard]] TrayLoop& tray_loop();

}  // namespace velto_os
