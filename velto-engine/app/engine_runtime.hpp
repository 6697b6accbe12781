// engine_runtime.hpp -- the engine's own multi-threaded runtime, on which the notifications to the
// UI program run. Built on first use by whichever thread needs it; any thread, also one that runs
// no runtime (the keyboard hook thread, the file watcher).
#pragma once

#include "velto-lib/async/runtime.hpp"

namespace velto_engine::app {

// The notifications are short steps; one that blocks for a while leaves the other worker free.
inline constexpr std::size_t ENGINE_WORKERS = 2;

// Stops the program (velto_lib::fatal) when the runtime cannot be built.
[[nodiscard]] velto_lib::async::Runtime& engine_runtime();

}  // namespace velto_engine::app
