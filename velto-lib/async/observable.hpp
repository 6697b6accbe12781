// observable.hpp -- a value whose changes are announced on a broadcast channel: readers take the
// current value, watchers subscribe to the values set after they subscribed. A handle: copies
// share one value. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "velto-lib/async/broadcast.hpp"

namespace velto_lib::async {

template <typename T>
class Observable {
  public:
    explicit Observable(T initial = T(), std::size_t capacity = 16)
        : state_(std::make_shared<State>(std::move(initial), capacity)) {}

    [[nodiscard]] T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // Stores `value` and announces it to the current subscribers (none is fine). Announcements
    // keep the order of the sets.
    void set(T value) {
        std::lock_guard lock(state_->mutex);
        state_->value = value;
        (void)state_->sender.send(std::move(value));
    }

    [[nodiscard]] BroadcastReceiver<T> subscribe() const { return state_->sender.subscribe(); }

  private:
    struct State {
        State(T initial, std::size_t capacity)
            : value(std::move(initial)), sender(broadcast<T>(capacity).first) {}
        std::mutex mutex;  // guards `value` and orders the announcements
        T value;
        BroadcastSender<T> sender;
    };
    std::shared_ptr<State> state_;
};

}  // namespace velto_lib::async
