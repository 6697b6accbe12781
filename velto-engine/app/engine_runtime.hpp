// engine_runtime.hpp -- the engine's own multi-threaded runtime, on which the notifications to the
// UI program run. Built on first use by whichever thread needs it; any thread, also one that runs
// no runtime (the keyboard hook thread, the file watcher).
#pragma once

#include "velto-lib/async/runtime.hpp"

namespace velto_engine::app {

// Stops the program (velto_lib::fatal) when the runtime cannot be built.
[[nodiscard]] velto_lib::async::Runtime& engine_runtime();

}  // namespace velto_engine::app
