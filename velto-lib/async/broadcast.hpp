// broadcast.hpp -- a multi-producer, multi-consumer channel with a fixed ring: every receiver
// gets its own copy of each value sent after it subscribed. A send never waits: it overwrites the
// oldest value, and a receiver that fell behind gets one lag notice and continues with the
// oldest value still held. Senders: any thread, also one with no runtime. Each receiver: one task
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto-lib/async/detail/channel_end.hpp"
#include "velto-lib/async/detail/wait_queue.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async {

// Why a receive gave no value.
struct RecvError {
    enum class Kind : std::uint8_t { closed, lagged };
    Kind kind = Kind::closed;
    // For `lagged`: how many values were overwritten before this receiver read them.
    std::uint64_t missed = 0;

    [[nodiscard]] static RecvError closed() { return {Kind::closed, 0}; }
    [[nodiscard]] static RecvError lagged(std::uint64_t n) { return {Kind::lagged, n}; }
    friend bool operator==(const RecvError&, const RecvError&) = default;
};
// "closed" or "lagged".
[[nodiscard]] std::string_view name(RecvError::Kind kind);
// "channel closed", "channel lagged by 3": the text log lines show.
[[nodiscard]] std::string display(const RecvError& error);

// A send with no live receiver; hands the value back.
template <typename T>
struct SendError {
    T value;
};

template <typename T>
class BroadcastSender;
template <typename T>
class BroadcastReceiver;

// A channel with room for `capacity` values (at least 1). The receiver that creation gives may
// simply be dropped; `subscribe` makes new ones.
template <typename T>
[[nodiscard]] std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity);

namespace detail {
template <typename T>
struct BroadcastCore {
    explicit BroadcastCore(std::size_t cap) : capacity(cap < 1 ? 1 : cap), ring(capacity) {}

    void add_sender() {
        std::unique_lock lock(waiters.mutex());
        ++senders;
    }
    void drop_sender() {
        std::unique_lock lock(waiters.mutex());
        if (--senders == 0) waiters.wake_all();  // receivers drain, then see closed
    }
    // Gives the position the new receiver starts at: the current end.
    std::uint64_t add_receiver() {
        std::unique_lock lock(waiters.mutex());
        ++receivers;
        return tail;
    }
    void drop_receiver() {
        std::unique_lock lock(waiters.mutex());
        --receivers;
    }

    WaitQueue waiters;  // its mutex guards every field below
    const std::size_t capacity;
    std::vector<std::optional<T>> ring;  // position p lives in ring[p % capacity]
    std::uint64_t tail = 0;              // position of the next send
    std::size_t receivers = 0;
    std::size_t senders = 0;
};
}  // namespace detail

template <typename T>
class BroadcastSender {
  public:
    // Stores `value` for every live receiver and wakes them. Never waits. Fails, handing the
    // value back, when there is no live receiver; nothing is stored then. Gives the number of
    // receivers otherwise.
    std::expected<std::size_t, SendError<T>> send(T value) const {
        auto& c = *end_.get();
        std::unique_lock lock(c.waiters.mutex());
        if (c.receivers == 0) return std::unexpected(SendError<T>{std::move(value)});
        c.ring[c.tail % c.capacity] = std::move(value);
        ++c.tail;
        c.waiters.wake_all();
        return c.receivers;
    }

    // A receiver that gets the values sent from now on.
    [[nodiscard]] BroadcastReceiver<T> subscribe() const;

    [[nodiscard]] std::size_t receiver_count() const {
        std::unique_lock lock(end_.get()->waiters.mutex());
        return end_.get()->receivers;
    }

  private:
    using Core = detail::BroadcastCore<T>;
    friend std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast<T>(std::size_t);
    explicit BroadcastSender(std::shared_ptr<Core> core) : end_(std::move(core)) {}

    detail::SharedEnd<Core, &Core::add_sender, &Core::drop_sender> end_;
};

template <typename T>
class BroadcastReceiver {
  public:
    // The next value, or a lag notice (then the following receive gives the oldest value still
    // held), or `closed` once every sender is gone and everything held was read. Cancellable;
    // a cancelled receive consumes nothing.
    Task<std::expected<T, RecvError>> recv() {
        for (;;) {
            co_await detail::throw_if_cancelled();
            std::unique_lock lock(end_.get()->waiters.mutex());
            if (auto item = take_locked()) co_return std::move(*item);
            co_await end_.get()->waiters.wait(lock);
        }
    }

    // Like `recv`, but gives nothing at once when no value is waiting.
    [[nodiscard]] std::optional<std::expected<T, RecvError>> try_recv() {
        std::unique_lock lock(end_.get()->waiters.mutex());
        return take_locked();
    }

  private:
    using Core = detail::BroadcastCore<T>;
    friend class BroadcastSender<T>;
    friend std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast<T>(std::size_t);
    explicit BroadcastReceiver(std::shared_ptr<Core> core)
        : end_(std::move(core)), next_(end_.get()->add_receiver()) {}

    // With the mutex held.
    std::optional<std::expected<T, RecvError>> take_locked() {
        auto& c = *end_.get();
        if (next_ < c.tail) {
            const std::uint64_t oldest = c.tail > c.capacity ? c.tail - c.capacity : 0;
            if (next_ < oldest) {
                const std::uint64_t missed = oldest - next_;
                next_ = oldest;
                return std::expected<T, RecvError>(std::unexpect, RecvError::lagged(missed));
            }
            return std::expected<T, RecvError>(*c.ring[next_++ % c.capacity]);
        }
        if (c.senders == 0) return std::expected<T, RecvError>(std::unexpect, RecvError::closed());
        return std::nullopt;
    }

    detail::UniqueEnd<Core, &Core::drop_receiver> end_;
    std::uint64_t next_ = 0;  // position of the next value this receiver reads
};

template <typename T>
BroadcastReceiver<T> BroadcastSender<T>::subscribe() const {
    return BroadcastReceiver<T>(end_.shared());
}

template <typename T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity) {
    auto core = std::make_shared<detail::BroadcastCore<T>>(capacity);
    BroadcastSender<T> sender(core);
    return {std::move(sender), BroadcastReceiver<T>(std::move(core))};
}

}  // namespace velto_lib::async
