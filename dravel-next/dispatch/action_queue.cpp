/*
 * Carries triggered actions through an unbounded channel and keeps its own count of waiting ones
 * to impose the bound. A push raises the count and a take lowers it, so both work on the one
 * shared queue.
 */
#include "dravel-next/dispatch/action_queue.hpp"

#include <atomic>
#include <utility>

#include "velto-lib/async/unbounded_channel.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* ACTION_QUEUE_TARGET = "dravel_next::services::action_queue";

namespace ev = velto_engine::event_emitter;

struct ActionQueue {
    ActionQueue() {
        auto [tx, rx] = velto_lib::async::unbounded_channel<ev::ActionTriggerData>();
        sender.emplace(std::move(tx));
        receiver.emplace(std::move(rx));
    }
    std::optional<velto_lib::async::UnboundedSender<ev::ActionTriggerData>> sender;
    std::optional<velto_lib::async::UnboundedReceiver<ev::ActionTriggerData>> receiver;
    std::atomic<std::size_t> waiting{0};
    std::atomic<bool> overflow_logged{false};
};

ActionQueue& queue() {
    static ActionQueue q;
    return q;
}

}  // namespace

bool push_action(ev::ActionTriggerData action) {
    ActionQueue& q = queue();
    // Counting before sending keeps a quick take from lowering the count below zero. With 256
    // already waiting, the old count is 256, so this push gives its place back and drops the
    // action.
    if (q.waiting.fetch_add(1) >= ACTION_QUEUE_BOUND) {
        q.waiting.fetch_sub(1);
        if (!q.overflow_logged.exchange(true)) {
            VLOG_ERROR(ACTION_QUEUE_TARGET,
                       "{} actions are waiting to run; {} and the ones after it are dropped",
                       ACTION_QUEUE_BOUND, action.name);
        }
        return false;
    }
    if (!q.sender->send(std::move(action))) {
        q.waiting.fetch_sub(1);
        return false;
    }
    return true;
}

velto_lib::async::Task<std::optional<ev::ActionTriggerData>> next_action() {
    ActionQueue& q = queue();
    auto action = co_await q.receiver->recv();
    // The subtraction yields the count before this take: 256 leaves 255, so there is room and the
    // next overflow is logged again.
    if (action && q.waiting.fetch_sub(1) <= ACTION_QUEUE_BOUND) q.overflow_logged.store(false);
    co_return action;
}

}  // namespace dravel_next::services
