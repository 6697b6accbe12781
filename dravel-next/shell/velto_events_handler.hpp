// velto_events_handler.hpp -- the shell's handlers of the engine's function calls and tray-menu
// updates, the fallback key-set tap and the quit flow. Each handler is a task of the shell's
// runtime that never returns and takes one event at a time.
#pragma once

#include <chrono>
#include <set>

#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/key/key_set.hpp"

namespace dravel_next::shell {

// `stream`: CallFn of emitter_external, subscribed before the engine initialises.
velto_lib::async::Task<void> handle_call_fn(velto_engine::event_emitter::EventStream stream);
velto_lib::async::Task<void> handle_status_bar_menu_update(
    velto_engine::event_emitter::EventStream stream);

// Presses the key set's modifiers, taps its key, and releases the modifiers `held` does not hold.
void fallback_keyset_tap(const velto_lib::key::KeySet& keyset,
                         const std::set<velto_lib::key::VirtualKey>& held);

// The exit notice to the UI program (waited for until written, 500 ms at most), the server
// stopped, the hook removed, then the process ends with 0.
inline constexpr auto QUIT_SERVER_PAUSE = std::chrono::milliseconds(200);
velto_lib::async::Task<void> quit_app();

}  // namespace dravel_next::shell
