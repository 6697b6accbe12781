// sim_tray.hpp -- the simulated notification area: the loop serves a queue of messages (wake-ups,
// clicks, icon events) on the thread that runs it; tests and the native program's console click
// entries from any thread and read what the icon shows.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "velto-platform/os/tray.hpp"

namespace velto_os::sim {

class SimTray final : public TrayLoop {
  public:
    [[nodiscard]] std::expected<void, OsError> create() override;
    bool post_wake() override;
    int run(TrayLoopHandler& handler) override;
    void end(int exit_code) override;
    [[nodiscard]] std::expected<void, OsError> add_icon(std::string_view tooltip,
                                                        const TrayImage& image) override;
    [[nodiscard]] std::expected<void, OsError> set_icon_image(const TrayImage& image) override;
    [[nodiscard]] std::expected<void, OsError> set_tooltip(std::string_view tooltip) override;
    void remove_icon() override;
    [[nodiscard]] std::expected<void, OsError> set_menu(
        const std::vector<TrayMenuEntry>& entries) override;

    // Any thread: a click on the menu entry with this title; false when no entry has it.
    bool click_title(std::string_view title);
    void click_id(std::string id);
    // Any thread: makes the window "gone", so wake-ups fail.
    void destroy_window();

    struct View {
        bool icon = false;
        std::string tooltip;
        TrayImage image;
        std::vector<TrayMenuEntry> menu;
    };
    [[nodiscard]] View view() const;

  private:
    using Message = std::variant<std::monostate, std::string, TrayIconEvent>;  // wake, click, icon

    void push(Message message);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Message> queue_;
    bool window_ = false;
    std::optional<int> ended_;
    View view_;
};

// The process's simulated tray (native build).
[[nodiscard]] SimTray& shared_tray();

}  // namespace velto_os::sim
