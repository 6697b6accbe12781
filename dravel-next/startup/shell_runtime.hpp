// shell_runtime.hpp -- the engine program's own multi-threaded runtime: the engine start, the
// shell's handlers, the tray's actions and the updater run on it. Built on first use (one worker
// per logical processor), never shut down. Any thread.
#pragma once

#include "velto-lib/async/runtime.hpp"

namespace dravel_next::startup {

// A runtime that cannot be built stops the program.
[[nodiscard]] velto_lib::async::Runtime& shell_runtime();

}  // namespace dravel_next::startup
