#include "velto-lib/async/unbounded_channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velto-lib/tests/async/async_test_support.hpp"

namespace {
using namespace velto_lib::async;
using velto_lib::async::testing::await_future;

TEST(UnboundedChannel, KeepsEachProducersOrderAndEndsWhenAllSendersAreGone) {
    constexpr int PRODUCERS = 4;
    constexpr int EACH = 500;
    Runtime runtime(2);
    auto [tx, rx] = unbounded_channel<std::pair<int, int>>();
    auto collected = runtime.spawn_future(
        [](UnboundedReceiver<std::pair<int, int>> rx) -> Task<std::vector<std::vector<int>>> {
            std::vector<std::vector<int>> per_producer(PRODUCERS);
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
    EXPECT_EQ(tx.send(2), (std::expected<void, int>(std::unexpect, 2)));
}

// The receiver waits first; then a task on `sender_strand` sends. What each saw, in order.
std::vector<std::string> send_to_a_waiting_receiver(const Executor& receiver_strand,
                                                    const Executor& sender_strand) {
    auto [tx, rx] = unbounded_channel<int>();
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    auto waiting = std::make_shared<std::promise<void>>();
    auto waits = waiting->get_future();
    auto received = asio::co_spawn(
        receiver_strand,
        [](UnboundedReceiver<int> rx, auto note, std::shared_ptr<std::promise<void>> waiting,
           Executor sender_strand) -> Task<void> {
            auto value = rx.recv();
            waiting->set_value();
            auto got = co_await std::move(value);
            const auto* strand = sender_strand.target<asio::strand<Executor>>();
            note("received " + std::to_string(got.value_or(-1)) +
                 (strand->running_in_this_thread() ? " inside the send" : ""));
        }(std::move(rx), note, waiting, sender_strand),
        asio::use_future);
    EXPECT_EQ(waits.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The receiver is queued on the channel once its strand has run it up to the wait.
    auto sent = asio::co_spawn(
        sender_strand,
        [](UnboundedSender<int> tx, auto note) -> Task<void> {
            note("sending");
            (void)tx.send(7);
            note("sent");
            co_return;
        }(std::move(tx), note),
        asio::use_future);
    await_future(sent);
    await_future(received);
    return events;
}

TEST(UnboundedChannel, AReceiverOnTheSendersStrandTakesTheValueBeforeTheSendReturns) {
    Runtime runtime(2);
    const Executor strand = asio::make_strand(runtime.executor());
    EXPECT_EQ(send_to_a_waiting_receiver(strand, strand),
              (std::vector<std::string>{"sending", "received 7 inside the send", "sent"}));
}

TEST(UnboundedChannel, AReceiverOnAnotherStrandIsNeverRunInsideTheSend) {
    Runtime runtime(2);
    const Executor receiver = asio::make_strand(runtime.executor());
    const Executor sender = asio::make_strand(runtime.executor());
    const auto events = send_to_a_waiting_receiver(receiver, sender);
    EXPECT_EQ(std::count(events.begin(), events.end(), "received 7"), 1)
        << ::testing::PrintToString(events);
}

}  // namespace
