/*
 * Exercises the bounded broadcast channel: what a receiver reads after falling behind, what a send
 * returns with and without receivers, and when the channel closes. Receivers are read either
 * directly with try_recv or through recv run as a task on a Runtime. Results of tasks are
 * collected with a time limit, so a missed wake-up aborts the program instead of blocking it.
 */
#include "velto-lib/async/broadcast.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::test_support::await_future;
using velto_lib::async::test_support::run;

using Item = std::expected<int, RecvError>;

// Reads everything the receiver holds right now, a lag notice as -missed.
std::vector<int> drain(BroadcastReceiver<int>& rx) {
    std::vector<int> out;
    // The outer optional is empty when nothing is waiting, which ends the loop; the inner expected
    // holds a value or a notice.
    while (auto item = rx.try_recv()) {
        if (*item) {
            out.push_back(**item);
        } else if (item->error().kind == RecvError::Kind::lagged) {
            // The tests send positive numbers here, so a negative entry can only be a lag notice:
            // 38 missed values show as -38.
            out.push_back(-static_cast<int>(item->error().missed));
        } else {
            // A closed channel ends the reading too.
            break;
        }
    }
    return out;
}

// Both ends are included; a start above the end gives an empty vector.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

TEST(Broadcast, SlowReceiverGetsOneLagNoticeThenTheOldestHeld) {
    struct Case {
        int sent;
        std::vector<int> expected;
    };
    const auto with_lag = [](int missed, std::vector<int> rest) {
        rest.insert(rest.begin(), -missed);
        return rest;
    };
    // The channel holds 32 values. Of 70 sent, 70 - 32 = 38 are overwritten, so the receiver reads
    // -38 and then 39 to 70. With 33 sent it reads -1 and then 2 to 33, while 32 just fit and
    // cause no notice.
    const Case cases[] = {
        {1, {1}},
        {32, range(1, 32)},
        {33, with_lag(1, range(2, 33))},
        {70, with_lag(38, range(39, 70))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sent << " sent");
        auto [tx, rx] = broadcast<int>(32);
        for (int i = 1; i <= c.sent; ++i) ASSERT_TRUE(tx.send(i).has_value());
        EXPECT_EQ(drain(rx), c.expected);
    }
}

TEST(Broadcast, AsyncReceiveSeesLagThenValues) {
    Runtime runtime(2);
    auto [tx, rx] = broadcast<int>(32);
    for (int i = 1; i <= 33; ++i) ASSERT_TRUE(tx.send(i).has_value());
    auto first = run(runtime, rx.recv());
    EXPECT_EQ(first, Item(std::unexpect, RecvError::lagged(1)));
    EXPECT_EQ(run(runtime, rx.recv()), Item(2));
    EXPECT_EQ(name(first.error().kind), "lagged");
}

TEST(Broadcast, SendWithoutReceiverFailsAndIsLost) {
    // Moving rx into a local of the inner block destroys the only receiver at the closing brace,
    // while tx lives on.
    auto [tx, rx] = broadcast<std::string>(4);
    { auto dropped = std::move(rx); }
    auto sent = tx.send("early");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().value, "early");  // handed back, not stored

    auto late = tx.subscribe();
    EXPECT_FALSE(late.try_recv().has_value()) << "a later subscriber sees nothing from before";
    // A successful send returns the number of receivers reached. It is 1 here: the moved-from rx
    // no longer counts.
    ASSERT_EQ(tx.send("after").value(), 1u);
    auto got = late.try_recv();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, "after");
}

TEST(Broadcast, EverySubscriberGetsEachValueInOrder) {
    Runtime runtime(2);
    auto [tx, first] = broadcast<int>(8);
    auto second = tx.subscribe();
    ASSERT_EQ(tx.send(1).value(), 2u);
    ASSERT_TRUE(tx.send(2).has_value());
    for (auto* rx : {&first, &second}) {
        // Both values were sent before these reads, so each receiver must keep its own position:
        // reading through the first takes nothing from the second.
        EXPECT_EQ(run(runtime, rx->recv()), Item(1));
        EXPECT_EQ(run(runtime, rx->recv()), Item(2));
    }
}

TEST(Broadcast, ReceiversTakenOnSeveralThreadsAllGetLaterSends) {
    constexpr int THREADS = 8;
    constexpr int VALUES = 20;
    Runtime runtime(4);
    // Capacity 32 exceeds the 20 values sent, so even a task that has not started reading can't
    // lag. The extra receiver stays alive to the end of the test and is part of the count below.
    auto [tx, unused] = broadcast<int>(32);
    std::vector<std::future<std::vector<int>>> results(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The index is captured by value because the loop changes it while the threads run. Each
        // thread writes only its own element of results, so the vector needs no lock.
        threads.emplace_back([&, t, sender = tx] {
            // Subscribing happens on this thread, not in the task; once the threads are joined all
            // subscriptions exist and no later send can be missed.
            auto rx = sender.subscribe();
            // The receiver is passed as a parameter, which the coroutine frame keeps. A capture
            // would live in the temporary lambda and be gone once the task resumes.
            results[t] =
                runtime.spawn_future([](BroadcastReceiver<int> rx) -> Task<std::vector<int>> {
                    std::vector<int> seen;
                    while (seen.size() < VALUES) {
                        auto item = co_await rx.recv();
                        // An error ends the task early; the shorter vector then fails the
                        // comparison below instead of looping on.
                        if (!item) break;
                        seen.push_back(*item);
                    }
                    co_return seen;
                }(std::move(rx)));
        });
    }
    // Joined rather than counted down on a std::latch: the MinGW libstdc++ latch can miss its
    // wake-up and leave the waiter asleep for good.
    for (auto& t : threads) t.join();
    // Eight subscriptions plus the receiver made with the channel.
    EXPECT_EQ(tx.receiver_count(), THREADS + 1);
    // Sent from a thread that runs no runtime, as the keyboard hook thread does.
    std::thread sender([&] {
        for (int i = 0; i < VALUES; ++i) ASSERT_TRUE(tx.send(i).has_value());
    });
    sender.join();
    for (int t = 0; t < THREADS; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(await_future(results[t]), range(0, VALUES - 1));
    }
}

TEST(Broadcast, ClosesAfterTheLastSenderOnceDrained) {
    Runtime runtime(1);
    auto [tx, rx] = broadcast<int>(4);
    auto copy = tx;
    ASSERT_TRUE(tx.send(7).has_value());
    { auto gone = std::move(tx); }
    ASSERT_TRUE(copy.send(8).has_value()) << "a copy keeps the channel open";
    // Three receives for two values: the third can only end through closing. The task may read
    // before or after the last sender goes, and the result is the same, since values still held
    // are delivered ahead of the closed notice. The receiver is taken by reference, so the test
    // waits for the task before leaving.
    auto pending = runtime.spawn_future([](BroadcastReceiver<int>& r) -> Task<std::vector<Item>> {
        std::vector<Item> items;
        for (int i = 0; i < 3; ++i) items.push_back(co_await r.recv());
        co_return items;
    }(rx));
    { auto gone = std::move(copy); }
    EXPECT_EQ(await_future(pending),
              (std::vector<Item>{Item(7), Item(8), Item(std::unexpect, RecvError::closed())}));
}

}  // namespace
