// unbounded_channel.hpp -- a multi-producer, single-consumer queue without a bound: a send never
// waits. Senders: any thread, also one with no runtime. The receiver: one task at a time.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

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
    WaitQueue waiters;  // its mutex guards every field below
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class UnboundedSender {
  public:
    UnboundedSender(const UnboundedSender& other) : core_(other.core_) { add_sender(); }
    UnboundedSender(UnboundedSender&&) noexcept = default;
    UnboundedSender& operator=(UnboundedSender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~UnboundedSender() { release(); }

    // Queues `value`. Fails, giving it back, when the receiver is gone.
    std::expected<void, T> send(T value) const {
        std::unique_lock lock(core_->waiters.mutex());
        if (!core_->receiver_alive) return std::unexpected(std::move(value));
        core_->items.push_back(std::move(value));
        core_->waiters.wake_all();
        return {};
    }

    [[nodiscard]] bool is_closed() const {
        std::unique_lock lock(core_->waiters.mutex());
        return !core_->receiver_alive;
    }

  private:
    friend std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel<T>();
    explicit UnboundedSender(std::shared_ptr<detail::UnboundedCore<T>> core)
        : core_(std::move(core)) {
        add_sender();
    }
    void add_sender() {
        std::unique_lock lock(core_->waiters.mutex());
        ++core_->senders;
    }
    void release() {
        if (!core_) return;
        std::unique_lock lock(core_->waiters.mutex());
        if (--core_->senders == 0) core_->waiters.wake_all();
    }

    std::shared_ptr<detail::UnboundedCore<T>> core_;
};

template <typename T>
class UnboundedReceiver {
  public:
    UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
    UnboundedReceiver& operator=(UnboundedReceiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    UnboundedReceiver(const UnboundedReceiver&) = delete;
    UnboundedReceiver& operator=(const UnboundedReceiver&) = delete;
    ~UnboundedReceiver() { release(); }

    // The oldest queued value, or nothing once every sender is gone and the queue is empty.
    // Cancellable; a cancelled receive consumes nothing.
    Task<std::optional<T>> recv() {
        for (;;) {
            co_await detail::throw_if_cancelled();
            std::unique_lock lock(core_->waiters.mutex());
            if (!core_->items.empty()) {
                T value = std::move(core_->items.front());
                core_->items.pop_front();
                co_return value;
            }
            if (core_->senders == 0) co_return std::nullopt;
            co_await core_->waiters.wait(lock);
        }
    }

    // The oldest queued value, if any, at once.
    [[nodiscard]] std::optional<T> try_recv() {
        std::unique_lock lock(core_->waiters.mutex());
        if (core_->items.empty()) return std::nullopt;
        T value = std::move(core_->items.front());
        core_->items.pop_front();
        return value;
    }

  private:
    friend std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel<T>();
    explicit UnboundedReceiver(std::shared_ptr<detail::UnboundedCore<T>> core)
        : core_(std::move(core)) {}
    void release() {
        if (!core_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        std::unique_lock lock(core_->waiters.mutex());
        core_->receiver_alive = false;
        dropped.swap(core_->items);
        lock.unlock();
        core_.reset();
    }

    std::shared_ptr<detail::UnboundedCore<T>> core_;
};

template <typename T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
    auto core = std::make_shared<detail::UnboundedCore<T>>();
    UnboundedSender<T> sender(core);
    return {std::move(sender), UnboundedReceiver<T>(std::move(core))};
}

}  // namespace velto_lib::async
