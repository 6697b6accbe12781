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
#include <vector>

namespace velto_lib::async::detail {

namespace {
using Handler = asio::any_completion_handler<void(boost::system::error_code)>;

struct Waiter {
    std::uint64_t id;
    std::uint8_t tag;
    Handler handler;
    Executor executor;  // tracks work, so a runtime that is joined waits for the waiter
    const asio::execution_context* context;  // the executor's
    bool* woken;  // in the waiting frame, which lives as long as the handler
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
    void (*on_abandon)(void*, std::uint8_t) = nullptr;
    void* owner = nullptr;
    // The contexts whose SuspendedTasks know this queue. A context that ends removes itself from
    // every queue still alive, so an address here never belongs to a context that is gone.
    std::vector<const asio::execution_context*> known_to;
};

namespace {
// One per execution context: every queue that has held a waiter of the context, so the context's
// suspended tasks can be taken out of them and destroyed when it ends. A waiter left behind would
// own its task for ever (leaking it, often in a cycle through the channel its frame holds), and a
// later wake-up would post to a context that is gone.
class SuspendedTasks final : public asio::execution_context::service {
  public:
    static inline asio::execution_context::id id;

    explicit SuspendedTasks(asio::execution_context& context) : service(context) {}

    // With `core`'s mutex held (queue, then this registry: never the other way round).
    void add(const std::shared_ptr<WaitQueue::Core>& core) {
        std::lock_guard lock(mutex_);
        if (queues_.size() >= prune_at_) {
            std::erase_if(queues_, [](const auto& queue) { return queue.expired(); });
            prune_at_ = std::max<std::size_t>(64, 2 * queues_.size());
        }
        queues_.push_back(core);
    }

    // Takes this context's waiters out of every queue and destroys them, each outside its
    // queue's mutex. With the context's threads stopped: a destroyed task posts its unwinding
    // to its own strand, which keeps it until the context is shut down. Queues of other contexts
    // keep their waiters.
    void destroy_all() {
        std::vector<std::weak_ptr<WaitQueue::Core>> queues;
        {
            std::lock_guard lock(mutex_);
            queues.swap(queues_);
        }
        const asio::execution_context* self = &context();
        for (const auto& weak : queues) {
            const auto core = weak.lock();
            if (!core) continue;
            std::vector<Waiter> doomed;
            {
                std::unique_lock lock(core->mutex);
                std::erase(core->known_to, self);
                for (auto it = core->waiters.begin(); it != core->waiters.end();) {
                    if (it->context != self) {
                        ++it;
                        continue;
                    }
                    doomed.push_back(std::move(*it));
                    it = core->waiters.erase(it);
                }
                // As for a cancelled waiter: a lock hands itself on to those that were behind.
                if (!doomed.empty() && core->on_cancel) core->on_cancel(core->owner);
            }
        }
    }

  private:
    void shutdown() override { destroy_all(); }

    std::mutex mutex_;
    std::vector<std::weak_ptr<WaitQueue::Core>> queues_;
    std::size_t prune_at_ = 64;
};

// With `core`'s mutex held.
const asio::execution_context* register_waiter_context(const std::shared_ptr<WaitQueue::Core>& core,
                                                       const Executor& executor) {
    asio::execution_context& context = asio::query(executor, asio::execution::context);
    if (std::find(core->known_to.begin(), core->known_to.end(), &context) == core->known_to.end()) {
        asio::use_service<SuspendedTasks>(context).add(core);
        core->known_to.push_back(&context);
    }
    return &context;
}
}  // namespace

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

// Not make_shared: the registries' weak references would keep the whole Core's memory.
WaitQueue::WaitQueue() : core_(new Core) {}

WaitQueue::~WaitQueue() {
    std::deque<Waiter> left;
    {
        std::unique_lock lock(core_->mutex);
        left.swap(core_->waiters);
        core_->on_cancel = nullptr;
        core_->on_abandon = nullptr;
    }
    for (auto& waiter : left) complete(std::move(waiter), asio::error::operation_aborted);
}

std::mutex& WaitQueue::mutex() const noexcept {
    return core_->mutex;
}

namespace {
// In the waiting frame. A waiter that was woken but whose task is destroyed before it resumes
// (its runtime ended in between) hands back what the wake gave it.
struct Abandonment {
    std::weak_ptr<WaitQueue::Core> core;
    std::uint8_t tag;
    bool woken = false;
    bool resumed = false;

    Abandonment(std::weak_ptr<WaitQueue::Core> core, std::uint8_t tag)
        : core(std::move(core)), tag(tag) {}
    Abandonment(const Abandonment&) = delete;
    Abandonment& operator=(const Abandonment&) = delete;
    ~Abandonment() {
        if (!woken || resumed) return;
        const auto c = core.lock();
        if (!c) return;
        std::lock_guard lock(c->mutex);
        if (c->on_abandon) c->on_abandon(c->owner, tag);
    }
};
}  // namespace

Task<void> WaitQueue::wait(std::unique_lock<std::mutex>& held, std::uint8_t tag) {
    const Executor executor = co_await asio::this_coro::executor;
    Abandonment abandonment(core_, tag);
    auto token = asio::as_tuple(asio::use_awaitable);
    auto [ec] = co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [this, &held, &executor, &abandonment, tag](auto handler) {
            // Still under `held`: a wake or a cancellation on another thread waits for it, so
            // the waiter cannot be missed between the caller's check and this registration.
            const std::uint64_t id = core_->next_id++;
            const auto* context = register_waiter_context(core_, executor);
            Handler erased(std::move(handler));
            // The erased handler puts its own forwarder into the task's slot; ours goes behind it.
            auto slot = erased.get_cancellation_slot();
            if (slot.is_connected()) slot.template emplace<Canceller>(core_, id);
            core_->waiters.push_back(
                Waiter{id, tag, std::move(erased),
                       asio::prefer(executor, asio::execution::outstanding_work.tracked), context,
                       &abandonment.woken});
            held.unlock();
        },
        token);
    abandonment.resumed = true;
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
    *waiter.woken = true;
    complete(std::move(waiter), {});
}

void WaitQueue::wake_all() {
    while (!core_->waiters.empty()) wake_front();
}

void WaitQueue::set_hooks(void* owner, void (*on_cancel)(void*),
                          void (*on_abandon)(void*, std::uint8_t)) {
    std::unique_lock lock(core_->mutex);
    core_->owner = owner;
    core_->on_cancel = on_cancel;
    core_->on_abandon = on_abandon;
}

void destroy_suspended_tasks(asio::execution_context& context) {
    if (asio::has_service<SuspendedTasks>(context))
        asio::use_service<SuspendedTasks>(context).destroy_all();
}

Task<void> throw_if_cancelled() {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace velto_lib::async::detail
