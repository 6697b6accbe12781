// owner_gate.hpp -- lets tasks that may outlive an object call into what it serves only until it
// ends, and its end wait for the calls in flight. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

namespace velto::utils {

// Closed by the object's end, which then waits for the passes still held.
class OwnerGate {
  public:
    // Held for the length of one call.
    class Pass {
      public:
        explicit Pass(OwnerGate& gate) : gate_(&gate) {}
        Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (gate_) gate_->leave();
        }

      private:
        OwnerGate* gate_;
    };

    // None once the gate is closed.
    std::optional<Pass> enter() {
        std::lock_guard lock(mutex_);
        if (closed_) return std::nullopt;
        ++inside_;
        return std::optional<Pass>(std::in_place, *this);
    }
    [[nodiscard]] bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // No pass is given from now on; how many are held still.
    std::size_t close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        return inside_;
    }
    // False when some are still held after `limit`.
    bool wait_empty(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return left_.wait_for(lock, limit, [this] { return inside_ == 0; });
    }

  private:
    void leave() {
        std::lock_guard lock(mutex_);
        --inside_;
        left_.notify_all();
    }

    mutable std::mutex mutex_;  // guards closed_ and inside_
    std::condition_variable left_;
    bool closed_ = false;
    std::size_t inside_ = 0;
};

}  // namespace velto::utils
