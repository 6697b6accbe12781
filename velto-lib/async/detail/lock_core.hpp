// lock_core.hpp -- the fair shared/exclusive lock behind RwLock and Mutex: waiters are served in
// arrival order, and a release hands the lock straight to the next waiters, so a late arrival
// never overtakes them. Internal to velto-lib/async; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velto-lib/async/detail/wait_queue.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async::detail {

class LockCore {
  public:
    LockCore();
    LockCore(const LockCore&) = delete;
    LockCore& operator=(const LockCore&) = delete;

    // Return once held; a task cancelled while it waits throws operation_aborted and holds
    // nothing.
    Task<void> lock_shared();
    Task<void> lock();
    [[nodiscard]] bool try_lock_shared();
    [[nodiscard]] bool try_lock();
    // Any thread; the lock passes to the waiters at the front of the queue.
    void unlock_shared();
    void unlock();

  private:
    static void on_cancel(void* self);
    static void on_abandon(void* self, std::uint8_t tag);
    void grant_locked();  // with the queue's mutex held

    WaitQueue waiters_;  // its mutex guards the fields below
    std::size_t readers_ = 0;
    bool writer_ = false;
};

}  // namespace velto_lib::async::detail
