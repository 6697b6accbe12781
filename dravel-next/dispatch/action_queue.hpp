// action_queue.hpp -- the way of the actions the keyboard hook triggers to the task that runs
// them: in the order they were triggered, none lost while fewer than ACTION_QUEUE_BOUND wait.
// Beyond that the newest is dropped, and the overflow is logged once until the queue has room
// again. Push: any thread, the hook thread included (it never waits); take: one task.
#pragma once

#include <cstddef>
#include <optional>

#include "velto-engine/event_emitter/event_payload.hpp"
#include "velto-lib/async/runtime.hpp"

namespace dravel_next::services {

inline constexpr std::size_t ACTION_QUEUE_BOUND = 256;

// False when the action was dropped (the queue is full).
bool push_action(velto_engine::event_emitter::ActionTriggerData action);

// The oldest waiting action; waits for one.
velto_lib::async::Task<std::optional<velto_engine::event_emitter::ActionTriggerData>> next_action();

}  // namespace dravel_next::services
