// shell_runtime.hpp -- the engine program's own multi-threaded runtime: the engine start, the
// shell's handlers, the tray's actions and the updater run on it. Built on first use (SHELL_WORKERS
// workers), never shut down. Any thread.
#pragma once

#include "velto-lib/async/runtime.hpp"

namespace dravel_next::startup {

// Its work is short steps between waits (the local server's sessions, the services' event loops);
// what blocks runs on a thread of its own (run_blocking). Two workers let one step that blocks
// for a while (a file or database write) leave the others running.
inline constexpr std::size_t SHELL_WORKERS = 2;

// A runtime that cannot be built stops the program.
[[nodiscard]] velto_lib::async::Runtime& shell_runtime();

}  // namespace dravel_next::startup
