// sim_desktop.hpp -- a simulated Windows desktop in memory, deterministic on a manual clock (or on
// the system clocks, as the native program's backend).
//
// Keyboard: key events typed by a test and key events injected by the program enter one input
// queue, in order. With a hook installed, each is offered to the hooks (newest first) on the
// thread that installed the newest hook; what every hook passes reaches "the system", which keeps
// a record and a key state. Injected events carry KEY_FLAG_INJECTED, scan code 0 and their
// marker, as on Windows. Events are delivered at once when the calling thread is the hook's thread
// (after the event being handled, when called from inside a hook), else when that thread's message
// loop runs. Without a hook they reach the system at once.
//
// Time: `advance` moves the manual clock; each thread timer that came due ticks once on its thread
// (ticks do not pile up), delivered by that thread's message loop or by `pump`.
//
// Windows, processes and monitors live in memory. A foreground change, from the facilities or
// from `focus`, is reported to every observer window, as the WinEvent hook would. Notifications
// follow the delivery rule of key events, on the observer window's thread.
//
// Any thread. Handlers run without the desktop's lock held and may call back into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velto-platform/os/clock.hpp"
#include "velto-platform/os/desktop.hpp"
#include "velto-platform/os/input_injector.hpp"
#include "velto-platform/os/keyboard_hook.hpp"
#include "velto-platform/os/message_loop.hpp"
#include "velto-platform/os/monitors.hpp"
#include "velto-platform/os/sim/sim_clipboard.hpp"
#include "velto-platform/os/sim/sim_processes.hpp"
#include "velto-platform/os/system_events.hpp"
#include "velto-platform/os/top_level_windows.hpp"

namespace velto_os::sim {

enum class ClockMode : std::uint8_t { manual, system };

// What reached the system: a key event that every hook passed, or a mouse input.
struct SystemInput {
    enum class Kind : std::uint8_t { key, mouse };
    Kind kind = Kind::key;
    KeyEvent key;  // for `key`
    friend bool operator==(const SystemInput&, const SystemInput&) = default;
};

struct SimWindow {
    WindowId id = 0;  // 0: the next free id
    std::string title;
    ProcessId pid = 0;
    std::uint32_t style = WINDOW_STYLE_VISIBLE | WINDOW_STYLE_MINIMIZEBOX;  // an application window
    ScreenRect rect{0, 0, 800, 600};
    bool minimized = false;
};

class SimDesktop {
  public:
    explicit SimDesktop(ClockMode mode = ClockMode::manual);
    ~SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // The facilities, all backed by this desktop.
    [[nodiscard]] Clock& clock();
    [[nodiscard]] MessageLoop& message_loop();
    [[nodiscard]] KeyboardHook& keyboard_hook();
    [[nodiscard]] InputInjector& input_injector();
    [[nodiscard]] Windows& windows();
    [[nodiscard]] Monitors& monitors();
    [[nodiscard]] ObserverWindow& observer_window();
    [[nodiscard]] SimProcesses& processes();
    // Closing it after a change notifies every observer window, as `change_clipboard` does.
    [[nodiscard]] SimClipboard& clipboard();
    [[nodiscard]] Desktop desktop();

    // Time (manual clock only). Starts at an arbitrary fixed point.
    void advance(std::chrono::steady_clock::duration by);
    void set_wall_time(std::chrono::system_clock::time_point at);

    // The user's keyboard. The message is WM_SYSKEY* for Alt, F10 and keys pressed while the
    // system holds Alt without Ctrl, as on Windows.
    void key_down(std::uint16_t vk, std::uint32_t scan_code = 0);
    void key_up(std::uint16_t vk, std::uint32_t scan_code = 0);
    void tap(std::uint16_t vk);
    // An event exactly as given (its time is taken from the clock when 0).
    void type(KeyEvent event);

    // Serves the calling thread's queued input, notifications and timer ticks now, as its message
    // loop would; for tests that drive a thread without running the loop. Ticks wait for a pump
    // or loop that takes them.
    void pump(const std::function<void(TimerId)>& on_timer = {});
    // Waits, at most `limit`, until no thread has anything queued. False on time-out.
    [[nodiscard]] bool wait_idle(std::chrono::milliseconds limit);

    // What reached the system, oldest first (the latest 65536).
    [[nodiscard]] std::vector<SystemInput> system_inputs() const;
    // Only the key events of `system_inputs`.
    [[nodiscard]] std::vector<KeyEvent> system_keys() const;
    void clear_system_inputs();
    // The system's key state: a generic Shift, Ctrl or Alt key is down when either side is.
    [[nodiscard]] bool is_key_down(std::uint16_t vk) const;
    [[nodiscard]] bool caps_lock_on() const;
    // Hooks installed and not removed.
    [[nodiscard]] std::size_t hook_count() const;

    // Windows. A new window goes to the top of the z-order without becoming the foreground.
    WindowId add_window(SimWindow window);
    void close_window(WindowId id);
    void set_title(WindowId id, std::string title);
    void set_style(WindowId id, std::uint32_t style);
    void set_rect(WindowId id, ScreenRect rect);
    [[nodiscard]] std::optional<SimWindow> window(WindowId id) const;
    // The user brings `id` to the front (0: no foreground window).
    void focus(WindowId id);
    // While set, SetForegroundWindow is refused, as Windows refuses a process it does not let
    // take the foreground.
    void refuse_foreground(bool refuse);
    // Ends a process and closes its windows.
    void exit_process(ProcessId pid);

    // Monitors.
    MonitorId add_monitor(MonitorInfo info);

    // Notifications to every observer window.
    void lock_session();
    void unlock_session();
    void resume(std::uintptr_t power_event = POWER_RESUME_AUTOMATIC);
    void change_theme();
    void change_clipboard();
    void send_system_event(SystemEvent event);
    // Observer windows open now.
    [[nodiscard]] std::size_t observer_count() const;

  private:
    struct State;
    class Facilities;
    std::unique_ptr<State> state_;
    std::unique_ptr<Facilities> facilities_;
    SimProcesses processes_;
    SimClipboard clipboard_;
};

// The desktop that backs the native program's Windows-only facilities (system clocks).
[[nodiscard]] SimDesktop& shared_desktop();

}  // namespace velto_os::sim
