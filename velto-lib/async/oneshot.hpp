// oneshot.hpp -- a channel for exactly one value. Dropping the sender unsent wakes the receiver
// with `closed`. The sender: any thread, also one with no runtime. The receiver: one task.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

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
    WaitQueue waiters;  // its mutex guards every field below
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class OneshotSender {
  public:
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;
    ~OneshotSender() { release(); }

    // Hands `value` to the receiver; the sender is spent afterwards. Fails, giving the value
    // back, when the receiver is gone (or the sender was already spent).
    std::expected<void, T> send(T value) {
        if (!core_) return std::unexpected(std::move(value));
        auto core = std::move(core_);
        std::unique_lock lock(core->waiters.mutex());
        core->sender_alive = false;
        if (!core->receiver_alive) return std::unexpected(std::move(value));
        core->value.emplace(std::move(value));
        core->waiters.wake_all();
        return {};
    }

    // True once the receiver is gone: a send would fail.
    [[nodiscard]] bool is_closed() const {
        if (!core_) return true;
        std::unique_lock lock(core_->waiters.mutex());
        return !core_->receiver_alive;
    }

  private:
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
    explicit OneshotSender(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}
    void release() {
        if (!core_) return;
        std::unique_lock lock(core_->waiters.mutex());
        core_->sender_alive = false;
        core_->waiters.wake_all();
        lock.unlock();
        core_.reset();
    }

    std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <typename T>
class OneshotReceiver {
  public:
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    OneshotReceiver(const OneshotReceiver&) = delete;
    OneshotReceiver& operator=(const OneshotReceiver&) = delete;
    ~OneshotReceiver() { release(); }

    // The value, or `OneshotClosed` when the sender went away without sending (or the value was
    // already taken). Cancellable; a cancelled receive leaves the value for a later one.
    Task<std::expected<T, OneshotClosed>> recv() {
        for (;;) {
            co_await detail::throw_if_cancelled();
            std::unique_lock lock(core_->waiters.mutex());
            if (core_->value) {
                T value = std::move(*core_->value);
                core_->value.reset();
                co_return value;
            }
            if (!core_->sender_alive) co_return std::unexpected(OneshotClosed{});
            co_await core_->waiters.wait(lock);
        }
    }

    // The value when it is there; `OneshotClosed` when it never will be; nothing while the
    // sender may still send.
    [[nodiscard]] std::optional<std::expected<T, OneshotClosed>> try_recv() {
        std::unique_lock lock(core_->waiters.mutex());
        if (core_->value) {
            T value = std::move(*core_->value);
            core_->value.reset();
            return std::expected<T, OneshotClosed>(std::move(value));
        }
        if (!core_->sender_alive) return std::expected<T, OneshotClosed>(std::unexpect);
        return std::nullopt;
    }

  private:
    friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotCore<T>> core)
        : core_(std::move(core)) {}
    void release() {
        if (!core_) return;
        std::unique_lock lock(core_->waiters.mutex());
        core_->receiver_alive = false;
        lock.unlock();
        core_.reset();
    }

    std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto core = std::make_shared<detail::OneshotCore<T>>();
    return {OneshotSender<T>(core), OneshotReceiver<T>(core)};
}

}  // namespace velto_lib::async
