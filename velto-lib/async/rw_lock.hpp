// rw_lock.hpp -- an async reader-writer lock around a value. Fair: waiters are served in arrival
// order, so a reader that comes after a waiting writer waits behind it. Tasks take it; a guard
// may be released on any thread.
#pragma once

#include <optional>
#include <utility>

#include "velto-lib/async/detail/lock_core.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async {

// Hands out access to the value only through guards. A read or write first acquires the core,
// shared or exclusive, and then returns a guard that points back at this lock. The guard's
// destructor releases the core in the matching mode. Guards reach both value and core through that
// pointer, so the lock must outlive them.
template <typename T>
class RwLock {
  public:
    class ReadGuard {
      public:
        // Nulls the source so that only one of the two guards unlocks; a moved-from guard must not
        // be dereferenced.
        ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        ReadGuard& operator=(ReadGuard&&) = delete;
        ~ReadGuard() {
            if (lock_) lock_->core_.unlock_shared();
        }
        [[nodiscard]] const T& operator*() const { return lock_->value_; }
        [[nodiscard]] const T* operator->() const { return &lock_->value_; }

      private:
        friend class RwLock;
        explicit ReadGuard(const RwLock* lock) : lock_(lock) {}
        const RwLock* lock_;
    };

    class WriteGuard {
      public:
        WriteGuard(WriteGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        WriteGuard& operator=(WriteGuard&&) = delete;
        ~WriteGuard() {
            if (lock_) lock_->core_.unlock();
        }
        [[nodiscard]] T& operator*() const { return lock_->value_; }
        [[nodiscard]] T* operator->() const { return &lock_->value_; }

      private:
        friend class RwLock;
        explicit WriteGuard(RwLock* lock) : lock_(lock) {}
        RwLock* lock_;
    };

    explicit RwLock(T value = T()) : value_(std::move(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    Task<ReadGuard> read() const {
        // The guard is built only after the acquire completes; if the wait throws, no guard exists
        // and no unlock runs.
        co_await core_.lock_shared();
        co_return ReadGuard(this);
    }
    Task<WriteGuard> write() {
        co_await core_.lock();
        co_return WriteGuard(this);
    }
    [[nodiscard]] std::optional<ReadGuard> try_read() const {
        if (!core_.try_lock_shared()) return std::nullopt;
        return ReadGuard(this);
    }
    [[nodiscard]] std::optional<WriteGuard> try_write() {
        if (!core_.try_lock()) return std::nullopt;
        return WriteGuard(this);
    }

  private:
    // Mutable because the const read paths also change the lock's state, while value_ stays const
    // through them.
    mutable detail::LockCore core_;
    T value_;
};

}  // namespace velto_lib::async
