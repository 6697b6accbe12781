// channel_end.hpp -- one end of a channel: a reference to the shared state that tells the state
// when it goes away, so the other end can learn that it is closed. Internal to velto-lib/async;
// each end is used by one owner at a time.
#pragma once

#include <memory>
#include <utility>

namespace velto_lib::async::detail {

// Move-only: `Leave` runs once, when the end is destroyed or assigned over (a moved-from end
// holds nothing and leaves nothing).
template <typename Core, void (Core::*Leave)()>
class UniqueEnd {
  public:
    UniqueEnd() = default;
    explicit UniqueEnd(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    UniqueEnd(UniqueEnd&&) noexcept = default;
    UniqueEnd& operator=(UniqueEnd&& other) noexcept {
        if (this != &other) {
            leave();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~UniqueEnd() { leave(); }

    [[nodiscard]] Core* get() const noexcept { return core_.get(); }
    [[nodiscard]] const std::shared_ptr<Core>& shared() const noexcept { return core_; }

    // Leaves now, before the destructor would.
    void leave() {
        if (!core_) return;
        (core_.get()->*Leave)();
        core_.reset();
    }

  private:
    std::shared_ptr<Core> core_;
};

// Copyable: `Join` runs for every new end (the first included), `Leave` as for UniqueEnd.
template <typename Core, void (Core::*Join)(), void (Core::*Leave)()>
class SharedEnd {
  public:
    explicit SharedEnd(std::shared_ptr<Core> core) : end_(std::move(core)) {
        (end_.get()->*Join)();
    }
    SharedEnd(const SharedEnd& other) : SharedEnd(other.end_.shared()) {}
    SharedEnd(SharedEnd&&) noexcept = default;
    SharedEnd& operator=(SharedEnd other) noexcept {
        end_ = std::move(other.end_);
        return *this;
    }

    [[nodiscard]] Core* get() const noexcept { return end_.get(); }
    [[nodiscard]] const std::shared_ptr<Core>& shared() const noexcept { return end_.shared(); }

  private:
    UniqueEnd<Core, Leave> end_;
};

}  // namespace velto_lib::async::detail
