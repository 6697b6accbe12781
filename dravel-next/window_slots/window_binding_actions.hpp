// window_binding_actions.hpp -- the window slot actions: bind the foreground window to a slot, and
// bring a slot's window back (minimising it when it is in front already; another window of its
// program, or the program started again, when it closed). Tasks of the dispatcher, one action at
// a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dravel-next/dispatch/action_error.hpp"
#include "dravel-next/keyboard/scoped_override.hpp"
#include "velto-engine/key_action/window_binding_data.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-platform/os/clock.hpp"

namespace dravel_next::actual_actions {

using services::ActionResult;
using velto_engine::key_action::BindingWindow;
using velto_lib::async::Task;
using velto_lib::json::Json;
using velto_platform::window::Window;

// What the actions use of the window-binding service: its table, read under its lock, and
// saveBindingData, which takes the lock itself.
class WindowSlots {
  public:
    virtual ~WindowSlots() = default;
    // A copy of the slot's entry; none when the table has no entry for it.
    virtual Task<std::optional<BindingWindow>> entry(std::uint64_t binding_id) = 0;
    // The slot holds `window` from now on, and the table is saved.
    virtual Task<void> save_binding_data(Window window, std::uint64_t binding_id) = 0;
};

// The toasts the actions show, with the default duration; awaited before the action goes on.
class SlotToasts {
  public:
    virtual ~SlotToasts() = default;
    // Over the foreground window.
    virtual Task<void> show_in_active_window(std::string message) = 0;
    // On the monitor of the foreground window.
    virtual Task<void> show(std::string message) = 0;
};

struct WindowActionContext {
    WindowSlots& slots;
    SlotToasts& toasts;
    // Time for the wait on a started program's first window.
    velto_os::Clock& clock;
    std::function<Task<void>(std::chrono::milliseconds)> sleep;
};

// The engine's window-binding service (app.services.window_binding) and registered toasts, the
// system clock and real sleeps.
[[nodiscard]] WindowActionContext& window_action_context();

extern std::atomic<WindowActionContext*> window_action_context_override;

// Replaces the context for as long as it lives (tests; set before any action runs).
class ScopedWindowActionContext : services::ScopedOverride<WindowActionContext> {
  public:
    explicit ScopedWindowActionContext(WindowActionContext context)
        : ScopedOverride(window_action_context_override, std::move(context)) {}
};

// params[0]: a non-negative JSON integer, or a text of decimal digits that fits 64 bits.
[[nodiscard]] std::optional<std::uint64_t> binding_slot_of(const std::vector<Json>& params);

// InternalError when there is no foreground window.
Task<ActionResult> bind_window(std::vector<Json> params);
// InternalError when the slot's program cannot be started again or shows no window in time.
Task<ActionResult> activate_bound_window(std::vector<Json> params);

}  // namespace dravel_next::actual_actions
