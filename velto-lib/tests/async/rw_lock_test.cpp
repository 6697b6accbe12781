/*
 * Checks the order and sharing rules of RwLock and the exclusion of Mutex. The RwLock tests hold a
 * guard on the test's thread, queue tasks behind it in a known order, release it and compare the
 * journal the tasks wrote. They use one worker and call settle between steps, because the order of
 * spawning then fixes the order in the queue. The Mutex test uses four workers to let tasks really
 * collide.
 */
#include "velto-lib/async/rw_lock.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "velto-lib/async/mutex.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/select.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::test_support::await_future;
using velto_lib::async::test_support::run;

// Tasks add entries on a worker thread under the mutex. The tests read entries directly, so they
// do it only after settle or after waiting for the tasks.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(e));
    }
};

// The guard lives until the coroutine ends, so the entry is written while the lock is held. Lock
// and journal are references and must outlive the task.
Task<void> reader(RwLock<int>& lock, Journal& journal, std::string name) {
    auto guard = co_await lock.read();
    journal.add(name);
}

Task<void> writer(RwLock<int>& lock, Journal& journal, std::string name) {
    auto guard = co_await lock.write();
    // Counts the writers let in, which the final value of the lock reveals.
    ++*guard;
    journal.add(name);
}

// With one worker, spawned tasks run in spawn order up to their first suspension, so once this
// has run every task spawned before it is queued on the lock.
void settle(Runtime& runtime) {
    // Waiting for an empty task is enough, as it runs after those spawned earlier.
    run(runtime, []() -> Task<void> { co_return; }());
}

TEST(RwLock, ServesWaitersInArrivalOrder) {
    Runtime runtime(1);
    RwLock<int> lock(0);
    Journal journal;
    // This read guard keeps w1 out and so makes the tasks spawned later queue up behind it.
    auto held = lock.try_read();
    ASSERT_TRUE(held);

    std::vector<std::future<void>> tasks;
    tasks.push_back(runtime.spawn_future(writer(lock, journal, "w1")));
    settle(runtime);
    EXPECT_FALSE(lock.try_read()) << "a reader may not overtake a waiting writer";
    tasks.push_back(runtime.spawn_future(reader(lock, journal, "r2")));
    tasks.push_back(runtime.spawn_future(reader(lock, journal, "r3")));
    tasks.push_back(runtime.spawn_future(writer(lock, journal, "w4")));
    tasks.push_back(runtime.spawn_future(reader(lock, journal, "r5")));
    settle(runtime);
    EXPECT_TRUE(journal.entries.empty()) << "nobody gets in while the first reader holds it";

    held.reset();
    for (auto& t : tasks) await_future(t);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"w1", "r2", "r3", "w4", "r5"}));
    // Started at 0 and raised once each by w1 and w4. One star opens the optional, the other the
    // guard.
    EXPECT_EQ(**lock.try_read(), 2);
}

TEST(RwLock, ReadersShareAndAWriterWaitsForThemAll) {
    Runtime runtime(1);
    RwLock<int> lock(5);
    // The guard leaves the task as its result, so the lock stays held on the test's thread after
    // the task has ended.
    auto first = run(runtime, lock.read());
    auto second = lock.try_read();
    ASSERT_TRUE(second) << "readers share the lock";
    // Both guards read the same 5 at once.
    EXPECT_EQ(*first + **second, 10);
    EXPECT_FALSE(lock.try_write());
    Journal journal;
    // The writer needs both readers gone: the first is released in the block below, the second
    // only after the journal was seen empty.
    auto pending = runtime.spawn_future(writer(lock, journal, "w"));
    { auto done = std::move(first); }
    settle(runtime);
    EXPECT_TRUE(journal.entries.empty()) << "one reader still holds it";
    second.reset();
    await_future(pending);
    EXPECT_EQ(journal.entries, std::vector<std::string>{"w"});
}

TEST(RwLock, ACancelledWaitingWriterLetsTheReadersBehindItIn) {
    Runtime runtime(1);
    RwLock<int> lock(0);
    Journal journal;
    auto held = lock.try_read();
    auto [cancel, cancelled] = oneshot<int>();
    auto gave_up =
        runtime.spawn_future([](RwLock<int>& lock, OneshotReceiver<int> stop) -> Task<std::size_t> {
            // The write request and the stop signal race; index 0 would mean the lock was won, 1
            // that the signal came first.
            auto first = co_await select(lock.write(), stop.recv());
            co_return first.index();
        }(lock, std::move(cancelled)));
    // The writer has to be queued before the reader is spawned, or the reader would simply share
    // the lock and nothing would be tested.
    settle(runtime);
    auto behind = runtime.spawn_future(reader(lock, journal, "r"));
    settle(runtime);
    EXPECT_TRUE(journal.entries.empty());

    ASSERT_TRUE(cancel.send(1).has_value());
    EXPECT_EQ(await_future(gave_up), 1u);
    // Finishing here shows that the reader was woken by the writer's withdrawal, since no guard
    // has been released yet.
    await_future(behind);  // while the first reader still holds the lock
    EXPECT_EQ(journal.entries, std::vector<std::string>{"r"});
    held.reset();
    EXPECT_TRUE(lock.try_write()) << "the cancelled writer holds nothing";
}

// Eight tasks add 1 two hundred times each, so the counter must end at 1600.
TEST(Mutex, KeepsConcurrentTasksApart) {
    constexpr int TASKS = 8;
    constexpr int ROUNDS = 200;
    Runtime runtime(4);
    Mutex<int> counter(0);
    std::vector<std::future<void>> tasks;
    for (int t = 0; t < TASKS; ++t) {
        tasks.push_back(runtime.spawn_future([](Mutex<int>& m) -> Task<void> {
            for (int i = 0; i < ROUNDS; ++i) {
                // The guard is scoped to one round, so the lock is released and contended for
                // again in the next.
                auto guard = co_await m.lock();
                // Reading and writing back are separate steps: without the lock two tasks could
                // both see 5 and both store 6, losing one addition.
                const int seen = *guard;
                *guard = seen + 1;
            }
        }(counter)));
    }
    for (auto& t : tasks) await_future(t);
    EXPECT_EQ(**counter.try_lock(), TASKS * ROUNDS);
}

}  // namespace
