// keyboard_lock.hpp -- held while the program injects synthetic keys; while held, the hook
// swallows unmarked events with scan code 554. Each holder counts once, so one holder letting go
// never frees the lock under another (the hook thread's batches and the dispatcher's
// release/restore bracket overlap).
#pragma once

#include <atomic>
#include <cstdint>

namespace dravel_next::services {

class KeyboardLock {
  public:
    void acquire() noexcept { owners_.fetch_add(1, std::memory_order_acq_rel); }
    // Gives back one hold; a lock with no owner stays free.
    void release() noexcept {
        std::uint32_t n = owners_.load(std::memory_order_acquire);
        while (n > 0 && !owners_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
        }
    }
    [[nodiscard]] bool held() const noexcept { return owners_.load(std::memory_order_acquire) > 0; }
    [[nodiscard]] std::uint32_t owners() const noexcept {
        return owners_.load(std::memory_order_acquire);
    }
    // Wall-clock milliseconds since the epoch at which the modifiers were last stored; 0 = never.
    std::atomic<std::int64_t> lock_time_ms{0};
    // Whether release_and_store_modifiers_holding holds one of the counts.
    std::atomic<bool> modifiers_stored{false};

  private:
    std::atomic<std::uint32_t> owners_{0};
};

extern KeyboardLock keyboard_lock;

}  // namespace dravel_next::services
