/*
 * Checks the channel with several producer threads feeding one collecting coroutine, and then
 * without a runtime, through try_recv and a dropped receiver. Order is promised per producer only,
 * so the items carry their producer's number.
 */
#include "velto-lib/async/unbounded_channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::test_support::await_future;

TEST(UnboundedChannel, KeepsEachProducersOrderAndEndsWhenAllSendersAreGone) {
    constexpr int PRODUCERS = 4;
    constexpr int EACH = 500;
    Runtime runtime(2);
    auto [tx, rx] = unbounded_channel<std::pair<int, int>>();
    // The receiver is passed as a parameter because parameters live in the coroutine; a capture
    // would die with the temporary lambda.
    auto collected = runtime.spawn_future(
        [](UnboundedReceiver<std::pair<int, int>> rx) -> Task<std::vector<std::vector<int>>> {
            std::vector<std::vector<int>> per_producer(PRODUCERS);
            // An empty optional ends the loop, which needs every sender gone: the threads' copies
            // and the test's own tx, dropped before the joins.
            while (auto item = co_await rx.recv())
                per_producer[item->first].push_back(item->second);
            co_return per_producer;
        }(std::move(rx)));
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([p, sender = tx] {
            for (int i = 0; i < EACH; ++i) ASSERT_TRUE(sender.send({p, i}).has_value());
        });
    }
    { auto last = std::move(tx); }
    for (auto& t : producers) t.join();

    std::vector<int> expected(EACH);
    for (int i = 0; i < EACH; ++i) expected[i] = i;
    auto per_producer = await_future(collected);
    for (int p = 0; p < PRODUCERS; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(per_producer[p], expected);
    }
}

TEST(UnboundedChannel, SendToAGoneReceiverHandsTheValueBack) {
    auto [tx, rx] = unbounded_channel<int>();
    ASSERT_TRUE(tx.send(1).has_value());
    EXPECT_EQ(rx.try_recv(), std::optional(1));
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    { auto dropped = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    // The error side carries the unsent value itself, here 2.
    EXPECT_EQ(tx.send(2), (std::expected<void, int>(std::unexpect, 2)));
}

}  // namespace
