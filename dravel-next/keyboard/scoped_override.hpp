// scoped_override.hpp -- a process-wide set of facilities that a test replaces for a scope: the
// accessor gives the replacement while one lives, else the process's own. Set it before any
// thread uses the facilities.
#pragma once

#include <atomic>
#include <utility>

namespace dravel_next::services {

template <typename T>
class ScopedOverride {
  public:
    ScopedOverride(std::atomic<T*>& slot, T value)
        : slot_(slot), value_(std::move(value)), previous_(slot.exchange(&value_)) {}
    ~ScopedOverride() { slot_.store(previous_); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

  private:
    std::atomic<T*>& slot_;
    T value_;
    T* previous_;
};

}  // namespace dravel_next::services
