// registry_ui_notifier.hpp -- the keymap notifications' way to the UI program over the server's
// session registry: its session, pushes, window requests, alerts and toasts. Calls come from
// tasks on `engine_runtime`.
#pragma once

#include <memory>

#include "velto-engine/config/ui_notifier.hpp"
#include "velto-engine/socket_server/session_registry.hpp"

namespace velto_engine::socket_server {

class RegistryUiNotifier final : public config::UiNotifier {
  public:
    explicit RegistryUiNotifier(std::shared_ptr<SessionRegistry> registry);

    [[nodiscard]] bool session_registered() override;
    velto_lib::async::Task<bool> wait_for_session(std::chrono::milliseconds limit) override;
    void send_request(std::string method, std::string path, velto_lib::json::Json data) override;
    velto_lib::async::Task<void> window_activate(std::string window,
                                                 velto_lib::json::Json data) override;
    velto_lib::async::Task<void> show_alert(std::string type, std::string title,
                                            std::string message) override;
    velto_lib::async::Task<void> show_toast(
        std::string text, std::optional<std::chrono::milliseconds> duration) override;

  private:
    std::shared_ptr<SessionRegistry> registry_;
};

// Makes the keymap notifications use the process's registry (the engine start does this once
// its server runs).
void install_ui_notifier();

}  // namespace velto_engine::socket_server
