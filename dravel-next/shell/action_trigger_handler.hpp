// action_trigger_handler.hpp -- the shell's task that runs the actions the keyboard hook triggers
// (through the action queue) and those left on the bus: one at a time, in arrival order, each
// awaited before the next is taken. Never returns. A task of the shell's runtime.
#pragma once

#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-lib/async/runtime.hpp"

namespace dravel_next::shell {

// `stream`: a subscription to ActionTrigger on emitter_external, taken before the hook starts.
velto_lib::async::Task<void> handle_action_trigger(velto_engine::event_emitter::EventStream stream);

}  // namespace dravel_next::shell
