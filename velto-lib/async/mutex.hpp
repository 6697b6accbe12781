// mutex.hpp -- an async mutual-exclusion lock around a value, served in arrival order. Tasks take
// it; a guard may be released on any thread.
// The engine's local server guards its session registry with one.
#pragma once

#include <optional>
#include <utility>

#include "velto-lib/async/detail/lock_core.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_lib::async {

template <typename T>
class Mutex {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_) lock_->core_.unlock();
        }
        [[nodiscard]] T& operator*() const { return lock_->value_; }
        [[nodiscard]] T* operator->() const { return &lock_->value_; }

      private:
        friend class Mutex;
        explicit Guard(Mutex* lock) : lock_(lock) {}
        Mutex* lock_;
    };

    explicit Mutex(T value = T()) : value_(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    Task<Guard> lock() {
        co_await core_.lock();
        co_return Guard(this);
    }
    [[nodiscard]] std::optional<Guard> try_lock() {
        if (!core_.try_lock()) return std::nullopt;
        return Guard(this);
    }

  private:
    detail::LockCore core_;
    T value_;
};

}  // namespace velto_lib::async
