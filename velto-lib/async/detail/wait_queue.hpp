// wait_queue.hpp -- the tasks suspended on one primitive, in arrival order, and the mutex that
// guards that primitive's state. Internal to velto-lib/async; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async::detail {

class WaitQueue {
  public:
    WaitQueue();
    // Waiters still queued are resumed with a cancellation.
    ~WaitQueue();
    WaitQueue(const WaitQueue&) = delete;
    WaitQueue& operator=(const WaitQueue&) = delete;

    // Guards the queue and the owning primitive's state alike.
    [[nodiscard]] std::mutex& mutex() const noexcept;

    // `held` owns mutex(). Queues the calling task with `tag`, releases `held` and suspends until
    // a wake_* call resumes it. Returns with `held` unlocked. Throws
    // boost::system::system_error(operation_aborted) when the task is cancelled while queued;
    // the task is then no longer queued and the `on_cancel` hook has run.
    Task<void> wait(std::unique_lock<std::mutex>& held, std::uint8_t tag = 0);

    // The rest is called with mutex() held.
    [[nodiscard]] bool empty() const noexcept;
    [[nodiscard]] std::uint8_t front_tag() const noexcept;
    // Resumes the first waiter on its own executor (never inline, so a sender on any thread
    // never runs a receiver's code).
    void wake_front();
    void wake_all();
    // Set once, before the first wait. `on_cancel` runs, under mutex(), after a cancelled waiter
    // left the queue, so a lock can hand itself on to the waiters that were behind it.
    // `on_abandon` runs, under mutex(), for a waiter that was woken but whose task was destroyed
    // before it resumed (its runtime ended), so a lock takes back what it handed to that waiter.
    void set_hooks(void* owner, void (*on_cancel)(void* owner),
                   void (*on_abandon)(void* owner, std::uint8_t tag));

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

// Takes every task of `context` still suspended on a queue out of it and destroys it: a task
// frame then posts its unwinding to its strand, which destroys it when the context is shut down.
// With the context's threads stopped, before the context itself is destroyed.
void destroy_suspended_tasks(asio::execution_context& context);

// Throws operation_aborted when the calling task has been cancelled. A channel checks it before
// it takes an item, so a select never consumes an item for a branch that already lost.
Task<void> throw_if_cancelled();

}  // namespace velto_lib::async::detail
