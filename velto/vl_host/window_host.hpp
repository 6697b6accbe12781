// window_host.hpp -- the web-view shell the UI program runs on: windows with one web view each,
// known by label; page commands with replies; events to one window's page; the main-thread run
// loop and posting to it. Backends: webkitgtk/ (GTK 3 + WebKitGTK 4.1) and sim/ (tests).
// Every window operation may be called from any thread: off the main thread it is carried out
// there and waited for; on the main thread it runs at once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/json/json.hpp"
#include "velto/vl_host/built_in_window.hpp"

namespace velto::vl_host {

using velto_lib::json::Json;

// `window_drawn`: a window asked for has drawn its page and may show, the first time for that
// window (the overlays, which show themselves, never tell).
enum class RunEvent : std::uint8_t { ready, exit_requested, window_drawn };

// An exit the shell is about to make; the handler may keep the loop running.
struct ExitRequest {
    std::optional<int> code;  // set when the program asked for it
    bool prevent = false;
};

// Main thread. `exit` is set for `exit_requested` only.
using RunEventHandler = std::function<void(RunEvent event, ExitRequest* exit)>;

// One page call: the calling window's label, the command and its named arguments.
struct CommandCall {
    std::string window_label;
    std::string command;
    Json args = Json::object();
};
using CommandResult = std::expected<Json, std::string>;
// Called once, from any thread.
using CommandReply = std::function<void(CommandResult result)>;
// Main thread; answers now or later through the reply.
using CommandHandler = std::function<void(CommandCall call, CommandReply reply)>;

using HostResult = std::expected<void, std::string>;
// Called once, from any thread.
using DeliveryReport = std::function<void(HostResult result)>;

// Physical pixels, as the system reports them.
struct PhysicalPoint {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};
struct PhysicalSize {
    std::int32_t width = 0, height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct Monitor {
    std::string name;
    PhysicalPoint position;
    PhysicalSize size;
    double scale_factor = 1;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

class WindowHost {
  public:
    virtual ~WindowHost() = default;

    // Before `run`. Calls that the permission set refuses never reach it.
    virtual void set_command_handler(CommandHandler handler) = 0;

    // Main thread: runs the loop; `setup` once it has started, then the Ready event. Returns the
    // exit code of the exit that the handler let through.
    virtual int run(std::function<void()> setup, RunEventHandler on_event) = 0;

    // Queues `work` for the main thread; false once the loop has ended (work is dropped).
    virtual bool post(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool on_main_thread() const = 0;

    // Main thread. Fails with the host's text (label already open, web view not made).
    // `on_destroyed` runs on the main thread when the window goes.
    virtual HostResult create_window(const WindowSpec& spec, const std::string& start_script,
                                     std::function<void()> on_destroyed) = 0;

    [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;

    virtual HostResult show(std::string_view label) = 0;
    virtual HostResult hide(std::string_view label) = 0;
    virtual HostResult set_focus(std::string_view label) = 0;
    virtual HostResult minimize(std::string_view label) = 0;
    virtual HostResult close(std::string_view label) = 0;
    virtual std::expected<bool, std::string> is_minimized(std::string_view label) = 0;
    virtual HostResult eval(std::string_view label, const std::string& script) = 0;
    // Fails for a name outside `valid_event_name`.
    virtual HostResult emit(std::string_view label, std::string_view event,
                            const Json& payload) = 0;
    // `eval` of `script`, then `emit` of `event`, as one, and `done` tells whether the page got
    // them: Ok once the page, ready for its events, ran them; else why not (no such window, the
    // window went, the page dropped them or was not ready in time), and then they never run.
    virtual void eval_emit_reported(std::string_view label, const std::string& script,
                                    std::string_view event, const Json& payload,
                                    DeliveryReport done) = 0;

    // Placement that never takes the keyboard from the foreground program.
    virtual HostResult show_no_activate(std::string_view label) = 0;
    virtual HostResult hide_no_activate(std::string_view label) = 0;
    virtual std::expected<double, std::string> scale_factor(std::string_view label) = 0;
    // Physical pixels; keeps the position and the stacking order.
    virtual HostResult resize_no_activate(std::string_view label, std::int32_t width,
                                          std::int32_t height) = 0;

    // The title bar's close and minimise; the window stays as it is otherwise.
    virtual HostResult set_closable(std::string_view label, bool closable) = 0;
    virtual HostResult set_minimizable(std::string_view label, bool minimizable) = 0;
    virtual std::expected<PhysicalSize, std::string> inner_size(std::string_view label) = 0;
    virtual std::expected<PhysicalPoint, std::string> outer_position(std::string_view label) = 0;
    // Physical pixels; the inner size (overlays have no frame, so it is the outer size too).
    virtual HostResult set_size(std::string_view label, std::int32_t width,
                                std::int32_t height) = 0;
    // Physical pixels: the window's top-left corner.
    virtual HostResult set_position(std::string_view label, std::int32_t x, std::int32_t y) = 0;
    virtual HostResult set_always_on_top(std::string_view label, bool on_top) = 0;
    // Pointer input passes through the window to what lies beneath.
    virtual HostResult set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    // The monitor the window is on; none when the system names none.
    virtual std::expected<std::optional<Monitor>, std::string> current_monitor(
        std::string_view label) = 0;
    // In the system's order.
    virtual std::expected<std::vector<Monitor>, std::string> available_monitors() = 0;

    // Hides every window and releases what the windows and pages hold.
    virtual void cleanup_before_exit() = 0;
    // Asks the loop to end with `code`; false when the loop is already gone.
    virtual bool request_exit(int code) = 0;
};

// Letters, digits, "-", "/", ":" and "_", at least one.
[[nodiscard]] bool valid_event_name(std::string_view name);

}  // namespace velto::vl_host
