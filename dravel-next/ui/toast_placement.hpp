// toast_placement.hpp -- the engine program's toast placement: over the active window, or on the
// whole monitor of the foreground window. Registered once at start-up (`setup_relative_pos_toast`);
// its operations run in the caller's task.
#pragma once

#include "velto-engine/ui/toast.hpp"
#include "velto-platform/os/desktop.hpp"

namespace dravel_next::ui {

class DVToast final : public velto_engine::ui::toast::ToastPlatform {
  public:
    explicit DVToast(velto_os::Desktop desktop = velto_os::desktop()) : desktop_(desktop) {}

    [[nodiscard]] std::string_view debug_name() const override { return "DVToast"; }
    velto_lib::async::Task<velto_engine::ui::toast::Delivery> show_in_active_window(
        std::string message, std::optional<std::uint32_t> duration_ms) override;
    velto_lib::async::Task<velto_engine::ui::toast::Delivery> show(
        std::string message, std::optional<std::uint32_t> duration_ms) override;

  private:
    velto_os::Desktop desktop_;
};

// Logs DEBUG "setup_relative_pos_toast 0" and registers DVToast; a second call stops the
// program with "Toast is already initialized".
void setup_relative_pos_toast();

}  // namespace dravel_next::ui
