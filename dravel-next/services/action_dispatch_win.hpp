// action_dispatch_win.hpp -- the dispatcher of the actions the keyboard hook does not carry out
// itself: keys and key sequences, Caps Lock, shell commands, action sequences, and the clipboard
// and window slots, selected by the action's name. Tasks of the shell's runtime; the caller
// awaits each action before it takes the next.
#pragma once

#include <string>
#include <vector>

#include "dravel-next/services/action_error.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"

namespace dravel_next::services {

using velto_lib::async::Task;
using velto_lib::json::Json;

// Names without a handling succeed; only unknown names and "hotstring" log.
Task<ActionResult> dispatch_action(std::string name, std::vector<Json> params);

// "cmd.exe" of the system folder with "/C" and the command, for the desktop user.
[[nodiscard]] ActionResult run_shell_command(const std::string& command);

}  // namespace dravel_next::services
