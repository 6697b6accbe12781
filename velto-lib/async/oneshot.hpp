// oneshot.hpp -- a channel for exactly one value. Dropping the sender unsent wakes the receiver
// with `closed`. The sender: any thread, also one with no runtime. The receiver: one task.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "velto-lib/async/detail/channel_end.hpp"
#include "velto-lib/async/detail/wait_queue.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async {

// The sender went away without sending.
struct OneshotClosed {
    friend bool operator==(const OneshotClosed&, const OneshotClosed&) = default;
};

template <typename T>
class OneshotSender;
template <typename T>
class OneshotReceiver;

template <typename T>
[[nodiscard]] std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot();

namespace detail {
template <typename T>
struct OneshotCore {
    void drop_sender() {
        std::unique_lock lock(waiters.mutex());
        sender_alive = false;
        waiters.wake_all();
    }
    void drop_receiver() {
        std::unique_lock lock(waiters.mutex());
        receiver_alive = false;
    }

    WaitQueue waiters;  // its mutex guards every field below
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class OneshotSender {
  public:
    // Hands `value` to the receiver; the sender is spent afterwards. Fails, giving the value
    // back, when the receiver is gone (or the sender was already spent).
    std::expected<void, T> send(T value) {
        auto* core = end_.get();
        if (!core) return std::unexpected(std::move(value));
        {
            std::unique_lock lock(core->waiters.mutex());
            if (!core->receiver_alive) {
                lock.unlock();
                end_.leave();
                return std::unexpected(std::move(value));
            }
            core->value.emplace(std::move(value));
        }
        end_.leave();  // wakes the receiver
        return {};
    }

    // True once the receiver is gone: a send would fail.
    [[nodiscard]] bool is_closed() const {
        auto* core = end_.get();
        if (!core) return true;
        std::unique_lock lock(core->waiters.mutex());
        return !core->receiver_alive;
    }

  private:
    using Core = detail::OneshotCore<T>;
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
    explicit OneshotSender(std::shared_ptr<Core> core) : end_(std::move(core)) {}

    detail::UniqueEnd<Core, &Core::drop_sender> end_;
};

template <typename T>
class OneshotReceiver {
  public:
    // The value, or `OneshotClosed` when the sender went away without sending (or the value was
    // already taken). Cancellable; a cancelled receive leaves the value for a later one.
    Task<std::expected<T, OneshotClosed>> recv() {
        for (;;) {
            co_await detail::throw_if_cancelled();
            std::unique_lock lock(end_.get()->waiters.mutex());
            if (auto got = take_locked()) co_return std::move(*got);
            co_await end_.get()->waiters.wait(lock);
        }
    }

    // The value when it is there; `OneshotClosed` when it never will be; nothing while the
    // sender may still send.
    [[nodiscard]] std::optional<std::expected<T, OneshotClosed>> try_recv() {
        std::unique_lock lock(end_.get()->waiters.mutex());
        return take_locked();
    }

  private:
    using Core = detail::OneshotCore<T>;
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
    explicit OneshotReceiver(std::shared_ptr<Core> core) : end_(std::move(core)) {}

    // With the mutex held.
    std::optional<std::expected<T, OneshotClosed>> take_locked() {
        auto& c = *end_.get();
        if (c.value) {
            std::expected<T, OneshotClosed> got(std::move(*c.value));
            c.value.reset();
            return got;
        }
        if (!c.sender_alive) return std::expected<T, OneshotClosed>(std::unexpect);
        return std::nullopt;
    }

    detail::UniqueEnd<Core, &Core::drop_receiver> end_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto core = std::make_shared<detail::OneshotCore<T>>();
    return {OneshotSender<T>(core), OneshotReceiver<T>(core)};
}

}  // namespace velto_lib::async
