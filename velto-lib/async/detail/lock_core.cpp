#include "velto-lib/async/detail/lock_core.hpp"

#include <mutex>

namespace velto_lib::async::detail {

namespace {
constexpr std::uint8_t SHARED = 0;
constexpr std::uint8_t EXCLUSIVE = 1;
}  // namespace

LockCore::LockCore() {
    waiters_.set_hooks(this, &LockCore::on_cancel, &LockCore::on_abandon);
}

// A waiter that returns from wait() normally was handed the lock by grant_locked().
Task<void> LockCore::lock_shared() {
    std::unique_lock lock(waiters_.mutex());
    if (!writer_ && waiters_.empty()) {
        ++readers_;
        co_return;
    }
    co_await waiters_.wait(lock, SHARED);
}

Task<void> LockCore::lock() {
    std::unique_lock lock(waiters_.mutex());
    if (!writer_ && readers_ == 0 && waiters_.empty()) {
        writer_ = true;
        co_return;
    }
    co_await waiters_.wait(lock, EXCLUSIVE);
}

bool LockCore::try_lock_shared() {
    std::unique_lock lock(waiters_.mutex());
    if (writer_ || !waiters_.empty()) return false;
    ++readers_;
    return true;
}

bool LockCore::try_lock() {
    std::unique_lock lock(waiters_.mutex());
    if (writer_ || readers_ != 0 || !waiters_.empty()) return false;
    writer_ = true;
    return true;
}

void LockCore::unlock_shared() {
    std::unique_lock lock(waiters_.mutex());
    --readers_;
    grant_locked();
}

void LockCore::unlock() {
    std::unique_lock lock(waiters_.mutex());
    writer_ = false;
    grant_locked();
}

void LockCore::on_cancel(void* self) {
    static_cast<LockCore*>(self)->grant_locked();
}

void LockCore::on_abandon(void* self, std::uint8_t tag) {
    auto* core = static_cast<LockCore*>(self);
    if (tag == EXCLUSIVE) {
        core->writer_ = false;
    } else {
        --core->readers_;
    }
    core->grant_locked();
}

// Strictly in arrival order: the readers at the front are let in together; a writer at the front
// waits for the holders to leave and blocks everyone behind it.
void LockCore::grant_locked() {
    while (!waiters_.empty()) {
        if (waiters_.front_tag() == EXCLUSIVE) {
            if (writer_ || readers_ != 0) return;
            writer_ = true;
            waiters_.wake_front();
            return;
        }
        if (writer_) return;
        ++readers_;
        waiters_.wake_front();
    }
}

}  // namespace velto_lib::async::detail
