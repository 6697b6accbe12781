// one_place_slot.hpp -- a slot holding at most one value, for handing values to the hook thread:
// any thread puts (a newer value replaces one not yet taken), the hook thread takes.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace velto_engine::input_engine {

template <typename T>
class OnePlaceSlot {
  public:
    void put(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        filled_.store(true, std::memory_order_release);
    }

    // Whether a value waits: one relaxed load, for the checks made on every key event and tick.
    [[nodiscard]] bool filled() const noexcept { return filled_.load(std::memory_order_relaxed); }

    // The value left since the last take, leaving the slot empty. Never waits: a slot being
    // written at this moment counts as empty, and its value is taken the next time.
    [[nodiscard]] std::optional<T> take() {
        if (!filled_.load(std::memory_order_acquire)) return std::nullopt;
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        filled_.store(false, std::memory_order_relaxed);
        return std::exchange(value_, std::nullopt);
    }

  private:
    std::atomic<bool> filled_{false};  // lets `take` skip the lock on every key event
    std::mutex mutex_;                 // guards `value_`
    std::optional<T> value_;
};

}  // namespace velto_engine::input_engine
