/*
 * Runs select, select_biased, timeout and sleep_for on a real Runtime, mostly with channel
 * receives as the branches. A test either queues items first, so that a branch is ready at once,
 * or leaves the channels empty, so that something else must end the wait. Several tests then read
 * a losing receiver, since a cancelled receive must not take an item.
 */
#include "velto-lib/async/select.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/async/unbounded_channel.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::test_support::await_future;
using velto_lib::async::test_support::run;
using namespace std::chrono_literals;

using Pair = std::pair<UnboundedSender<int>, UnboundedReceiver<int>>;

TEST(Select, BiasedTakesTheFirstReadyBranchAndLeavesTheOthersUntouched) {
    Runtime runtime(2);
    auto [tx_a, rx_a] = unbounded_channel<int>();
    auto [tx_b, rx_b] = unbounded_channel<int>();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(tx_a.send(round).has_value());
        // The two ranges never meet, so a value tells its channel: round 3 sends 3 to one and 103
        // to the other.
        ASSERT_TRUE(tx_b.send(100 + round).has_value());
        auto first = run(runtime, select_biased(rx_a.recv(), rx_b.recv()));
        ASSERT_EQ(first.index(), 0u);
        EXPECT_EQ(std::get<0>(first), std::optional(round));
        EXPECT_EQ(rx_b.try_recv(), std::optional(100 + round)) << "the loser consumed nothing";
    }
}

TEST(Select, UnbiasedPicksEitherReadyBranchAndNeverLosesTheOther) {
    Runtime runtime(2);
    auto [tx_a, rx_a] = unbounded_channel<int>();
    auto [tx_b, rx_b] = unbounded_channel<int>();
    int wins[2] = {0, 0};
    for (int round = 0; round < 64; ++round) {
        ASSERT_TRUE(tx_a.send(1).has_value());
        ASSERT_TRUE(tx_b.send(2).has_value());
        auto first = run(runtime, select(rx_a.recv(), rx_b.recv()));
        ++wins[first.index()];
        // Taking the loser's item shows that it survived and also drains the channel, so every
        // round starts with both empty.
        auto& loser = first.index() == 0 ? rx_b : rx_a;
        EXPECT_EQ(loser.try_recv(), std::optional(first.index() == 0 ? 2 : 1));
    }
    // 64 fair coin flips all landing on one side: about 1e-19.
    EXPECT_GT(wins[0], 0);
    EXPECT_GT(wins[1], 0);
}

TEST(Select, WaitsForTheFirstToBecomeReady) {
    Runtime runtime(2);
    auto [tx_a, rx_a] = oneshot<int>();
    auto [tx_b, rx_b] = oneshot<std::string>();
    auto pending = runtime.spawn_future(select(rx_a.recv(), rx_b.recv()));
    // The join puts the send before the wait below. The other sender stays open and silent, so
    // only index 1 can win.
    std::thread([tx = std::move(tx_b)]() mutable { ASSERT_TRUE(tx.send("b").has_value()); }).join();
    auto first = await_future(pending);
    ASSERT_EQ(first.index(), 1u);
    EXPECT_EQ(*std::get<1>(first), "b");
    ASSERT_TRUE(tx_a.send(1).has_value()) << "the cancelled receive left its receiver alive";
    EXPECT_EQ(rx_a.try_recv(),
              std::optional(std::expected<int, velto_lib::async::OneshotClosed>(1)));
}

TEST(Select, RethrowsWhatTheWinnerThrew) {
    Runtime runtime(1);
    auto [tx, rx] = oneshot<int>();
    // The co_return is never reached, but it makes the lambda a coroutine. Without it the
    // exception would leave the call fails() itself, before select had a branch to run.
    auto fails = []() -> Task<int> {
        throw std::runtime_error("branch failed");
        co_return 0;
    };
    auto pending = runtime.spawn_future(select(rx.recv(), fails()));
    // EXPECT_THROW checks the type alone, so the inner catch compares the text and throws again
    // for the outer check.
    EXPECT_THROW(
        {
            try {
                await_future(pending);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "branch failed");
                throw;
            }
        },
        std::runtime_error);
}

TEST(Timeout, GivesTheResultOrElapsed) {
    Runtime runtime(2);
    auto [tx, rx] = unbounded_channel<int>();
    EXPECT_EQ(run(runtime, timeout(5ms, rx.recv())), std::unexpected(Elapsed{}));
    ASSERT_TRUE(tx.send(9).has_value());
    // The item is already queued, so the 10 s are a ceiling and not a delay.
    auto in_time = run(runtime, timeout(10s, rx.recv()));
    ASSERT_TRUE(in_time.has_value());
    EXPECT_EQ(*in_time, std::optional(9));
}

TEST(Timeout, CancelsANestedSelectWithoutLosingItsItems) {
    Runtime runtime(2);
    auto [tx_a, rx_a] = unbounded_channel<int>();
    auto [tx_b, rx_b] = unbounded_channel<int>();
    // The cancellation has to reach both receives: one still waiting could take an item sent below
    // and leave try_recv empty.
    auto limited = run(runtime, timeout(5ms, select(rx_a.recv(), rx_b.recv())));
    EXPECT_FALSE(limited.has_value());
    ASSERT_TRUE(tx_a.send(1).has_value());
    ASSERT_TRUE(tx_b.send(2).has_value());
    EXPECT_EQ(rx_a.try_recv(), std::optional(1));
    EXPECT_EQ(rx_b.try_recv(), std::optional(2));
}

TEST(Sleep, EndsAfterItsDuration) {
    Runtime runtime(1);
    const auto start = std::chrono::steady_clock::now();
    run(runtime, sleep_for(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

}  // namespace
