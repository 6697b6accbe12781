// observable.hpp -- a value whose changes are announced on a broadcast channel: readers take the
// current value, watchers subscribe to the values set after they subscribed. Any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

#include "velto-lib/async/broadcast.hpp"

namespace velto_lib::async {

template <typename T>
class Observable {
  public:
    explicit Observable(T initial = T(), std::size_t capacity = 16)
        : value_(std::move(initial)), sender_(broadcast<T>(capacity).first) {}

    [[nodiscard]] T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Stores `value` and announces it to the current subscribers (none is fine). Announcements
    // keep the order of the sets.
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = value;
        (void)sender_.send(std::move(value));
    }

    [[nodiscard]] BroadcastReceiver<T> subscribe() const { return sender_.subscribe(); }

  private:
    mutable std::mutex mutex_;  // guards value_ and orders the announcements
    T value_;
    BroadcastSender<T> sender_;
};

}  // namespace velto_lib::async
