// run_app.hpp -- the engine program's body after the instance and elevation checks: the device
// and application records, the toast placement, the engine start task, the observer and hook
// threads, the clipboard task, the updater's tasks, then the tray loop on the main thread. Never
// returns. The main thread.
#pragma once

#include "velto-lib/async/runtime.hpp"

namespace dravel_next::startup {

[[noreturn]] void run_app();

// The engine start task: the shell's three handlers subscribed, the engine initialised and
// started. A fatal error inside ends this task only; the tray then says that the engine did not
// start, and the UI program is asked to show an alert when it can be started.
velto_lib::async::Task<void> start_engine();

// What a failed engine start shows the user.
[[nodiscard]] std::string engine_start_failure_tooltip(std::string_view reason);
// The same without the program's name, for the message box (standard error natively).
[[nodiscard]] std::string engine_start_failure_text(std::string_view reason);

}  // namespace dravel_next::startup
