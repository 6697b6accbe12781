/*
 * Checks the channel that carries a single value. The value crosses threads to a waiting task, the
 * loss of either end is reported to the other, and try_recv polls without a runtime. Where a task
 * receives, the test ends by waiting for its future.
 */
#include "velto-lib/async/oneshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::test_support::await_future;
using velto_lib::async::test_support::run;

using Got = std::expected<std::string, OneshotClosed>;

TEST(Oneshot, DeliversTheValueSentFromAnotherThread) {
    Runtime runtime(1);
    auto [tx, rx] = oneshot<std::string>();
    auto pending = runtime.spawn_future(rx.recv());
    std::thread([tx = std::move(tx)]() mutable {
        ASSERT_TRUE(tx.send("stop").has_value());
    }).join();
    EXPECT_EQ(await_future(pending), Got("stop"));
}

TEST(Oneshot, DroppedSenderWakesTheWaitingReceiver) {
    Runtime runtime(1);
    auto [tx, rx] = oneshot<std::string>();
    // The worker may reach the receive before or after the sender is dropped; both orders must
    // give the closed result.
    auto pending = runtime.spawn_future(rx.recv());
    { auto dropped = std::move(tx); }
    EXPECT_EQ(await_future(pending), Got(std::unexpect));
    // Closing is not used up by being read: a second look reports it again.
    EXPECT_EQ(rx.try_recv(), std::optional<Got>(Got(std::unexpect)));
}

TEST(Oneshot, SendToAGoneReceiverHandsTheValueBack) {
    auto [tx, rx] = oneshot<std::string>();
    EXPECT_FALSE(tx.is_closed());
    { auto dropped = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.send("late"), (std::expected<void, std::string>(std::unexpect, "late")));
}

TEST(Oneshot, TryRecvWaitsForNothing) {
    auto [tx, rx] = oneshot<int>();
    // An empty optional means nothing yet; after the send the same call gives 3, and from then on
    // the closed error.
    EXPECT_FALSE(rx.try_recv().has_value());
    ASSERT_TRUE(tx.send(3).has_value());
    EXPECT_EQ(rx.try_recv(), std::optional(std::expected<int, OneshotClosed>(3)));
    EXPECT_EQ(rx.try_recv(), std::optional(std::expected<int, OneshotClosed>(std::unexpect)))
        << "taken once; the spent sender never sends again";
}

}  // namespace
