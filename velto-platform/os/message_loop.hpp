// message_loop.hpp -- a thread's message loop with periodic thread timers (Windows: GetMessageW,
// SetTimer with no window). The keyboard hook and the observer window are served by the loop of
// the thread that installed them. Calling thread only, except `post_quit`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// A thread id as the system numbers them (GetCurrentThreadId).
using ThreadId = std::uint32_t;
// A thread timer's id (SetTimer's result); never 0.
using TimerId = std::uintptr_t;

class MessageLoop {
  public:
    virtual ~MessageLoop() = default;

    // The calling thread's id; from this call on, `post_quit` reaches the thread even before it
    // enters `run`.
    [[nodiscard]] virtual ThreadId current_thread() const = 0;

    // A periodic timer of the calling thread; its ticks are delivered by `run` on this thread.
    [[nodiscard]] virtual std::expected<TimerId, OsError> start_timer(
        std::chrono::milliseconds period) = 0;
    [[nodiscard]] virtual std::expected<void, OsError> stop_timer(TimerId timer) = 0;

    // Serves the calling thread's messages until a quit is posted to it: key events of its hooks,
    // notifications of its observer window, and `on_timer` for each tick of its timers (ticks of
    // one timer do not pile up: a late loop sees one). Allocates nothing per message.
    virtual void run(const std::function<void(TimerId)>& on_timer) = 0;

    // Any thread: makes `run` on `thread` return once it has served what is already queued.
    // False when that thread cannot be reached.
    virtual bool post_quit(ThreadId thread) = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated desktop.
[[nodiscard]] MessageLoop& message_loop();

}  // namespace velto_os
