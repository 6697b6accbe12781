/*
 * Checks how a Runtime treats tasks that throw and tasks spawned from foreign threads, and how an
 * Observable reports its changes. A plain spawn turns an exception into a log message, whereas
 * spawn_future stores it for whoever calls get.
 */
#include "velto-lib/async/runtime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "velto-lib/async/observable.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::test_support::await_future;
using velto_lib::async::test_support::run;

TEST(Runtime, AFailingTaskEndsAloneAndTheRuntimeGoesOn) {
    // Declared before the runtime, so it is destroyed after it and still captures what the worker
    // logs while shutting down.
    velto_lib::log::CaptureLogs logs(velto_lib::log::Level::debug);
    Runtime runtime(1);
    runtime.spawn("velto_lib::async::tests", []() -> Task<void> {
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine. Without it the throw would happen in
        // the call itself, on the test's thread, before spawn gets a task.
        co_return;
    }());
    runtime.spawn("velto_lib::async::tests", []() -> Task<void> {
        // Throws a FatalError, which is logged as "task stopped" where other exceptions give "task
        // failed".
        velto_lib::fatal("impossible state");
        co_return;
    }());
    auto [tx, rx] = oneshot<int>();
    runtime.spawn("velto_lib::async::tests", [](OneshotSender<int> tx) -> Task<void> {
        (void)tx.send(42);
        co_return;
    }(std::move(tx)));
    // The value comes from a third task on the same single worker, so receiving 42 shows that the
    // worker survived both exceptions.
    EXPECT_EQ(run(runtime, rx.recv()), (std::expected<int, OneshotClosed>(42)));
    // One worker: once this has run, so have the failure reports queued before it.
    run(runtime, []() -> Task<void> { co_return; }());
    EXPECT_EQ(logs.messages("velto_lib::async::tests"),
              (std::vector<std::string>{"task failed: boom", "task stopped: impossible state"}));
}

TEST(Runtime, SpawnFutureCarriesTheException) {
    Runtime runtime(1);
    auto failing = runtime.spawn_future([]() -> Task<int> {
        velto_lib::fatal("stop here");
        co_return 1;
    }());
    EXPECT_THROW(await_future(failing), velto_lib::FatalError);
}

TEST(Runtime, SpawnsFromThreadsWithoutARuntime) {
    Runtime runtime(2);
    std::future<std::thread::id> ran_on;
    std::thread([&] {
        // The spawning thread is joined before the future is read, so the task can't depend on
        // that thread living on.
        ran_on = runtime.spawn_future(
            []() -> Task<std::thread::id> { co_return std::this_thread::get_id(); }());
    }).join();
    EXPECT_NE(await_future(ran_on), std::this_thread::get_id());
}

TEST(Observable, AnnouncesEachSetToItsSubscribers) {
    Runtime runtime(1);
    Observable<std::optional<std::string>> active;
    EXPECT_EQ(active.get(), std::nullopt);
    // Subscribed before the first set, so both changes are delivered.
    auto changes = active.subscribe();
    active.set("com.example.editor");
    // The value is back where it began, yet both steps are announced; the subscriber gets a
    // history, not just the latest state.
    active.set(std::nullopt);
    EXPECT_EQ(active.get(), std::nullopt);
    using Item = std::expected<std::optional<std::string>, RecvError>;
    EXPECT_EQ(run(runtime, changes.recv()), Item("com.example.editor"));
    EXPECT_EQ(run(runtime, changes.recv()), Item(std::nullopt));
}

}  // namespace
