// A runtime destroyed while its tasks are suspended on channels, oneshots, locks and selects
// destroys those tasks (also those whose frames own the channel they wait on) and leaves the
// waiters of other runtimes to carry on.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <utility>

#include "velto-lib/async/mutex.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/rw_lock.hpp"
#include "velto-lib/async/select.hpp"
#include "velto-lib/async/unbounded_channel.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::test_support::await_future;
using velto_lib::async::test_support::run;

constexpr auto TARGET = "velto_lib::async::tests";

// Counts its destruction; moved-from copies count nothing.
struct Counted {
    explicit Counted(std::atomic<int>& count) : count(&count) {}
    Counted(Counted&& other) noexcept : count(std::exchange(other.count, nullptr)) {}
    ~Counted() {
        if (count) ++*count;
    }
    std::atomic<int>* count;
};

// Destroys the runtime from another thread, so a teardown that hangs fails the test.
void destroy(std::unique_ptr<Runtime>& runtime) {
    auto ended = std::async(std::launch::async, [&runtime] { runtime.reset(); });
    await_future(ended);
}

// One worker: once this has run, every task spawned before it has run up to its suspension.
void settle(Runtime& runtime) {
    run(runtime, []() -> Task<void> { co_return; }());
}

TEST(RuntimeTeardown, DestroysTheTasksSuspendedOnItsChannelsAndLeavesOtherRuntimesWaiters) {
    std::atomic<int> destroyed{0};
    Runtime survivor(1);
    auto doomed = std::make_unique<Runtime>(1);

    // A task that owns the channel it waits on: a cycle only the runtime can break.
    doomed->spawn(TARGET, [](Counted) -> Task<void> {
        auto [tx, rx] = unbounded_channel<int>();
        (void)co_await rx.recv();
    }(Counted(destroyed)));
    // The same through a select, whose branches run as tasks of their own.
    doomed->spawn(TARGET, [](Counted) -> Task<void> {
        auto [tx_a, rx_a] = unbounded_channel<int>();
        auto [tx_b, rx_b] = oneshot<int>();
        (void)co_await select(rx_a.recv(), rx_b.recv());
    }(Counted(destroyed)));
    // Two tasks that each hold the sender the other waits on.
    auto [tx_a, rx_a] = unbounded_channel<int>();
    auto [tx_b, rx_b] = unbounded_channel<int>();
    auto each_waits = [](Counted, UnboundedReceiver<int> rx, UnboundedSender<int>) -> Task<void> {
        (void)co_await rx.recv();
    };
    doomed->spawn(TARGET, each_waits(Counted(destroyed), std::move(rx_a), std::move(tx_b)));
    doomed->spawn(TARGET, each_waits(Counted(destroyed), std::move(rx_b), std::move(tx_a)));
    // One waits on a channel the test still sends on afterwards.
    auto [tx_late, rx_late] = unbounded_channel<int>();
    doomed->spawn(TARGET, [](Counted, UnboundedReceiver<int> rx) -> Task<void> {
        (void)co_await rx.recv();
    }(Counted(destroyed), std::move(rx_late)));
    // A task of the other runtime waits on a sender a doomed task holds.
    auto [tx_out, rx_out] = oneshot<int>();
    auto closed = survivor.spawn_future([](OneshotReceiver<int> rx) -> Task<bool> {
        co_return !(co_await rx.recv()).has_value();
    }(std::move(rx_out)));
    doomed->spawn(TARGET, [](Counted, OneshotSender<int>) -> Task<void> {
        auto [tx, rx] = oneshot<int>();
        (void)co_await rx.recv();
    }(Counted(destroyed), std::move(tx_out)));
    // A lock the test holds: a doomed waiter queued before a survivor's must not keep it.
    Mutex<int> lock(7);
    auto held = lock.try_lock();
    doomed->spawn(TARGET, [](Counted, Mutex<int>& lock) -> Task<void> {
        auto guard = co_await lock.lock();
    }(Counted(destroyed), lock));
    settle(*doomed);
    auto taken = survivor.spawn_future([](Mutex<int>& lock) -> Task<int> {
        auto guard = co_await lock.lock();
        co_return *guard;
    }(lock));
    settle(survivor);

    destroy(doomed);
    EXPECT_EQ(destroyed.load(), 7);
    EXPECT_FALSE(tx_late.send(1).has_value()) << "its receiver went with its task";
    EXPECT_TRUE(await_future(closed));
    held.reset();
    EXPECT_EQ(await_future(taken), 7);
}

// A lock hands itself on past doomed waiters: those still queued leave the queue, and one that
// was handed the lock after its runtime stopped, but never resumed, gives it back.
TEST(RuntimeTeardown, ALockPassesOverTheWaitersOfADestroyedRuntime) {
    Runtime survivor(1);
    auto doomed = std::make_unique<Runtime>(1);
    RwLock<int> lock(3);

    // Readers in, a doomed writer queued, a survivor's reader behind it.
    auto reading = lock.try_read();
    doomed->spawn(
        TARGET, [](RwLock<int>& lock) -> Task<void> { auto guard = co_await lock.write(); }(lock));
    settle(*doomed);
    auto read = survivor.spawn_future([](RwLock<int>& lock) -> Task<int> {
        auto guard = co_await lock.read();
        co_return *guard;
    }(lock));
    settle(survivor);
    destroy(doomed);
    EXPECT_EQ(await_future(read), 3) << "let in beside the reader that still holds the lock";
    reading.reset();

    // A doomed writer handed the lock while its runtime's workers are stopped.
    doomed = std::make_unique<Runtime>(1);
    auto writing = lock.try_write();
    doomed->spawn(
        TARGET, [](RwLock<int>& lock) -> Task<void> { auto guard = co_await lock.write(); }(lock));
    settle(*doomed);
    auto written = survivor.spawn_future([](RwLock<int>& lock) -> Task<int> {
        auto guard = co_await lock.write();
        co_return ++*guard;
    }(lock));
    settle(survivor);
    doomed->stop();
    doomed->join();
    writing.reset();  // to the doomed writer, which never runs again
    destroy(doomed);
    EXPECT_EQ(await_future(written), 4);
}

}  // namespace
