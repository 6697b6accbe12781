/*
 * Moves triggered actions from an event stream into the action queue while a second coroutine
 * drains that queue. handle_action_trigger spawns run_actions on its own executor and then only
 * receives and pushes, so a long action does not keep it from reading the stream. Failed
 * dispatches are logged and the next action follows.
 */
#include "dravel-next/shell/action_trigger_handler.hpp"

#include <variant>

#include "dravel-next/dispatch/action_dispatch.hpp"
#include "dravel-next/dispatch/action_queue.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::shell {
namespace {

namespace ev = velto_engine::event_emitter;
using velto_lib::async::RecvError;

constexpr const char* LOG_TARGET = "dravel_next::shell::action_trigger_handler";

// The actions in the order they were triggered, each awaited before the next is taken.
velto_lib::async::Task<void> run_actions() {
    for (;;) {
        auto action = co_await services::next_action();
        if (!action) co_return;
        // Copied before the move below, because the error log still needs the name.
        const std::string name = action->name;
        const auto result =
            co_await services::dispatch_action(std::move(action->name), std::move(action->params));
        if (!result)
            VLOG_ERROR(LOG_TARGET, "action dispatch error for {}: {}", name,
                       services::name(result.error()));
    }
}

}  // namespace

velto_lib::async::Task<void> handle_action_trigger(ev::EventStream stream) {
    const auto executor = co_await velto_lib::async::asio::this_coro::executor;
    velto_lib::async::spawn(executor, LOG_TARGET, run_actions());
    for (;;) {
        auto item = co_await stream.recv();
        if (!item) {
            VLOG_ERROR(LOG_TARGET, "action trigger event got error -> {}",
                       velto_lib::async::display(item.error()));
            // The bus lives as long as the process; a closed stream never reopens.
            if (item.error().kind == RecvError::Kind::closed) co_return;
            continue;
        }
        // Null when the event holds another payload type; such an event is logged and dropped, and
        // the loop goes on.
        auto* data = std::get_if<ev::ActionTriggerData>(&*item);
        if (data == nullptr) {
            VLOG_ERROR(LOG_TARGET, "action trigger event got error -> {}", ev::describe(*item));
            continue;
        }
        (void)services::push_action(std::move(*data));
    }
}

}  // namespace dravel_next::shell
