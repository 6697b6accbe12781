#include "velto-lib/async/detail/wait_queue.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <deque>
#include <utility>

namespace velto_lib::async::detail {

namespace {
using Handler = asio::any_completion_handler<void(boost::system::error_code)>;

struct Waiter {
    std::uint64_t id;
    std::uint8_t tag;
    Handler handler;
    Executor executor;  // tracks work, so a runtime that is joined waits for the waiter
};

// Resumes on the waiter's own executor, never inline on the caller's thread.
void complete(Waiter waiter, boost::system::error_code ec) {
    auto executor = std::move(waiter.executor);
    asio::post(executor, asio::append(std::move(waiter.handler), ec));
}
}  // namespace

struct WaitQueue::Core {
    mutable std::mutex mutex;
    std::deque<Waiter> waiters;
    std::uint64_t next_id = 1;
    void (*on_cancel)(void*) = nullptr;
    void* owner = nullptr;
};

namespace {
// Installed in the waiting task's cancellation slot. Holds the queue weakly: a queue that is gone
// has already resumed all its waiters.
struct Canceller {
    std::weak_ptr<WaitQueue::Core> core;
    std::uint64_t id;

    void operator()(asio::cancellation_type type) const {
        if (type == asio::cancellation_type::none) return;
        auto c = core.lock();
        if (!c) return;
        std::unique_lock lock(c->mutex);
        auto it = std::find_if(c->waiters.begin(), c->waiters.end(),
                               [this](const Waiter& w) { return w.id == id; });
        if (it == c->waiters.end()) return;  // already woken; it resumes normally
        Waiter waiter = std::move(*it);
        c->waiters.erase(it);
        if (c->on_cancel) c->on_cancel(c->owner);
        lock.unlock();
        complete(std::move(waiter), asio::error::operation_aborted);
    }
};
}  // namespace

WaitQueue::WaitQueue() : core_(std::make_shared<Core>()) {}

WaitQueue::~WaitQueue() {
    std::deque<Waiter> left;
    {
        std::unique_lock lock(core_->mutex);
        left.swap(core_->waiters);
        core_->on_cancel = nullptr;
    }
    for (auto& waiter : left) complete(std::move(waiter), asio::error::operation_aborted);
}

std::mutex& WaitQueue::mutex() const noexcept {
    return core_->mutex;
}

Task<void> WaitQueue::wait(std::unique_lock<std::mutex>& held, std::uint8_t tag) {
    const Executor executor = co_await asio::this_coro::executor;
    auto token = asio::as_tuple(asio::use_awaitable);
    auto [ec] = co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [this, &held, &executor, tag](auto handler) {
            // Still under `held`: a wake or a cancellation on another thread waits for it, so
            // the waiter cannot be missed between the caller's check and this registration.
            const std::uint64_t id = core_->next_id++;
            Handler erased(std::move(handler));
            // The erased handler puts its own forwarder into the task's slot; ours goes behind it.
            auto slot = erased.get_cancellation_slot();
            if (slot.is_connected()) slot.template emplace<Canceller>(core_, id);
            core_->waiters.push_back(
                Waiter{id, tag, std::move(erased),
                       asio::prefer(executor, asio::execution::outstanding_work.tracked)});
            held.unlock();
        },
        token);
    if (ec) throw boost::system::system_error(ec);
}

bool WaitQueue::empty() const noexcept {
    return core_->waiters.empty();
}

std::uint8_t WaitQueue::front_tag() const noexcept {
    return core_->waiters.front().tag;
}

void WaitQueue::wake_front() {
    Waiter waiter = std::move(core_->waiters.front());
    core_->waiters.pop_front();
    complete(std::move(waiter), {});
}

void WaitQueue::wake_all() {
    while (!core_->waiters.empty()) wake_front();
}

void WaitQueue::set_on_cancel(void (*hook)(void*), void* owner) {
    std::unique_lock lock(core_->mutex);
    core_->on_cancel = hook;
    core_->owner = owner;
}

Task<void> throw_if_cancelled() {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace velto_lib::async::detail
