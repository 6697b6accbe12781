// webkit_window_host.hpp -- the window host on GTK 3 and WebKitGTK 4.1: one GtkWindow with one
// WebKitWebView per window, all views sharing one web process, the embedded pages served from
// memory under the "dravelui" scheme with their CSP, and page commands through a script message
// handler with replies. GTK and WebKit are touched on the main thread only; calls from other
// threads are carried there with g_main_context_invoke and waited for.
#pragma once

#include <memory>

#include "velto/vl_host/app_context.hpp"
#include "velto/vl_host/window_host.hpp"

namespace velto::vl_host::webkitgtk {

class WebKitWindowHost final : public WindowHost {
  public:
    // Main thread, after gtk_init.
    explicit WebKitWindowHost(const AppContext& context);
    ~WebKitWindowHost() override;

    void set_command_handler(CommandHandler handler) override;
    int run(std::function<void()> setup, RunEventHandler on_event) override;
    bool post(std::function<void()> work) override;
    [[nodiscard]] bool on_main_thread() const override;
    HostResult create_window(const WindowSpec& spec, const std::string& start_script,
                             std::function<void()> on_destroyed) override;
    [[nodiscard]] bool has_window(std::string_view label) const override;
    HostResult show(std::string_view label) override;
    HostResult hide(std::string_view label) override;
    HostResult set_focus(std::string_view label) override;
    HostResult minimize(std::string_view label) override;
    HostResult close(std::string_view label) override;
    std::expected<bool, std::string> is_minimized(std::string_view label) override;
    HostResult eval(std::string_view label, const std::string& script) override;
    HostResult emit(std::string_view label, std::string_view event, const Json& payload) override;
    void eval_emit_reported(std::string_view label, const std::string& script,
                            std::string_view event, const Json& payload,
                            DeliveryReport done) override;
    HostResult show_no_activate(std::string_view label) override;
    HostResult hide_no_activate(std::string_view label) override;
    std::expected<double, std::string> scale_factor(std::string_view label) override;
    HostResult resize_no_activate(std::string_view label, std::int32_t width,
                                  std::int32_t height) override;
    HostResult set_closable(std::string_view label, bool closable) override;
    HostResult set_minimizable(std::string_view label, bool minimizable) override;
    std::expected<PhysicalSize, std::string> inner_size(std::string_view label) override;
    std::expected<PhysicalPoint, std::string> outer_position(std::string_view label) override;
    HostResult set_size(std::string_view label, std::int32_t width, std::int32_t height) override;
    HostResult set_position(std::string_view label, std::int32_t x, std::int32_t y) override;
    HostResult set_always_on_top(std::string_view label, bool on_top) override;
    HostResult set_ignore_cursor_events(std::string_view label, bool ignore) override;
    std::expected<std::optional<Monitor>, std::string> current_monitor(
        std::string_view label) override;
    std::expected<std::vector<Monitor>, std::string> available_monitors() override;
    void cleanup_before_exit() override;
    bool request_exit(int code) override;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace velto::vl_host::webkitgtk
