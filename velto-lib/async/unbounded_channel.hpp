// unbounded_channel.hpp -- a multi-producer, single-consumer queue without a bound: a send never
// waits. Senders: any thread, also one with no runtime. The receiver: one task at a time.
// The engine's local server queues each session's outgoing messages in one.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "velto-lib/async/detail/channel_end.hpp"
#include "velto-lib/async/detail/wait_queue.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async {

template <typename T>
class UnboundedSender;
template <typename T>
class UnboundedReceiver;

template <typename T>
[[nodiscard]] std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel();

namespace detail {
template <typename T>
struct UnboundedCore {
    void add_sender() {
        std::unique_lock lock(waiters.mutex());
        ++senders;
    }
    void drop_sender() {
        std::unique_lock lock(waiters.mutex());
        if (--senders == 0) waiters.wake_all();
    }
    void drop_receiver() {
        std::deque<T> dropped;  // destroyed outside the lock
        std::unique_lock lock(waiters.mutex());
        receiver_alive = false;
        dropped.swap(items);
    }

    WaitQueue waiters;  // its mutex guards every field below
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class UnboundedSender {
  public:
    // Queues `value`. Fails, giving it back, when the receiver is gone.
    std::expected<void, T> send(T value) const {
        auto& c = *end_.get();
        std::unique_lock lock(c.waiters.mutex());
        if (!c.receiver_alive) return std::unexpected(std::move(value));
        c.items.push_back(std::move(value));
        c.waiters.wake_all();
        return {};
    }

    [[nodiscard]] bool is_closed() const {
        std::unique_lock lock(end_.get()->waiters.mutex());
        return !end_.get()->receiver_alive;
    }

  private:
    using Core = detail::UnboundedCore<T>;
    friend std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel<T>();
    explicit UnboundedSender(std::shared_ptr<Core> core) : end_(std::move(core)) {}

    detail::SharedEnd<Core, &Core::add_sender, &Core::drop_sender> end_;
};

template <typename T>
class UnboundedReceiver {
  public:
    // The oldest queued value, or nothing once every sender is gone and the queue is empty.
    // Cancellable; a cancelled receive consumes nothing.
    Task<std::optional<T>> recv() {
        for (;;) {
            co_await detail::throw_if_cancelled();
            std::unique_lock lock(end_.get()->waiters.mutex());
            if (auto value = pop_locked()) co_return value;
            if (end_.get()->senders == 0) co_return std::nullopt;
            co_await end_.get()->waiters.wait(lock);
        }
    }

    // The oldest queued value, if any, at once.
    [[nodiscard]] std::optional<T> try_recv() {
        std::unique_lock lock(end_.get()->waiters.mutex());
        return pop_locked();
    }

  private:
    using Core = detail::UnboundedCore<T>;
    friend std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel<T>();
    explicit UnboundedReceiver(std::shared_ptr<Core> core) : end_(std::move(core)) {}

    // With the mutex held.
    std::optional<T> pop_locked() {
        auto& items = end_.get()->items;
        if (items.empty()) return std::nullopt;
        std::optional<T> value(std::move(items.front()));
        items.pop_front();
        return value;
    }

    detail::UniqueEnd<Core, &Core::drop_receiver> end_;
};

template <typename T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
    auto core = std::make_shared<detail::UnboundedCore<T>>();
    UnboundedSender<T> sender(core);
    return {std::move(sender), UnboundedReceiver<T>(std::move(core))};
}

}  // namespace velto_lib::async
