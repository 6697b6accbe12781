// sim_window_host.hpp -- a window host in memory for tests: windows are records of what was done
// to them (shown, focused, scripts run, events emitted), the run loop is a queue of posted work
// on the thread that calls `run`, and tests play the page side (`call_command`) and the user
// (`user_closed_last_window`). Any thread, like every host.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "velto/vl_host/window_host.hpp"

namespace velto::vl_host::sim {

struct SimEvent {
    std::string name;
    Json payload;
};

struct SimWindow {
    WindowSpec spec;
    std::string start_script;
    bool visible = false;
    bool drawn = false;  // told as drawn: the first time it showed (overlays never are)
    bool minimized = false;
    bool focused = false;
    bool topmost = false;
    bool closable = true, minimizable = true;
    bool ignores_cursor = false;
    // In pixels: the window's width and height in logical units times the scale when it was
    // created, or the size last set in pixels.
    std::int32_t physical_width = 0, physical_height = 0;
    std::int32_t physical_x = 0, physical_y = 0;
    std::vector<std::string> scripts;  // evaluated, in order
    std::vector<SimEvent> events;      // emitted, in order
};

class SimWindowHost final : public WindowHost {
  public:
    SimWindowHost();
    ~SimWindowHost() override;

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
    // A simulated page is always ready: `done` hears at once.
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

    // -- the test's side ---------------------------------------------------------------------
    // A page of `label` calls `command`; the host's permission check comes first.
    std::future<CommandResult> call_command(std::string label, std::string command, Json args);
    // The shell's exit request after the user closed the last window (no exit code).
    void user_closed_last_window();
    // A copy of the window's record; none when not open.
    [[nodiscard]] std::optional<SimWindow> window(std::string_view label) const;
    // Labels in creation order, closed ones included.
    [[nodiscard]] std::vector<std::string> created() const;
    void set_scale_factor(double scale);
    // One 1920 x 1080 monitor at (0, 0) until set.
    void set_monitors(std::vector<Monitor> monitors);
    // Makes the next `create_window` fail, as a web view that cannot be made.
    void fail_next_create();
    [[nodiscard]] bool cleaned_up() const;

  private:
    HostResult on_main(std::function<HostResult()> op);
    HostResult make_window(const WindowSpec& spec, const std::string& start_script,
                           std::function<void()> on_destroyed);
    // Tells the run-event handler, on the main thread, that a window has drawn.
    void tell_drawn();
    [[nodiscard]] RunEventHandler run_event_handler() const;
    template <typename F>
    HostResult with_window(std::string_view label, F&& f);

    mutable std::mutex mutex_;  // guards every field below
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool ended_ = false;
    std::optional<int> exit_code_;
    std::thread::id main_thread_;
    CommandHandler handler_;
    RunEventHandler on_event_;
    std::map<std::string, SimWindow, std::less<>> windows_;
    std::map<std::string, std::function<void()>, std::less<>> on_destroyed_;
    std::vector<std::string> created_;
    double scale_ = 1.0;
    std::vector<Monitor> monitors_{Monitor{"sim", {0, 0}, {1920, 1080}, 1.0}};
    bool fail_next_create_ = false;
    bool cleaned_up_ = false;
};

}  // namespace velto::vl_host::sim
