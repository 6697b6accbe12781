// action_dispatch.hpp -- the dispatcher of the actions the keyboard hook does not carry out
// itself: keys and key sequences, Caps Lock, shell commands, action sequences (with the windows
// they open), and the clipboard and window slots, selected by the action's name. Tasks of the
// shell's runtime; the caller awaits each action before it takes the next.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "dravel-next/dispatch/action_error.hpp"
#include "dravel-next/keyboard/scoped_override.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"

namespace dravel_next::services {

using velto_lib::async::Task;
using velto_lib::json::Json;

// Names without a handling succeed; only unknown names and "hotstring" log.
Task<ActionResult> dispatch_action(std::string name, std::vector<Json> params);

// Opens one of the UI program's windows by its label ("Preferences", "CheatSheet", "EditKeymap",
// "AppInfo") for an action of a sequence; the keyboard path opens them itself for a key's own
// action. The UI program's, unless a test set another.
using WindowOpener = std::function<Task<void>(std::string)>;
extern std::atomic<WindowOpener*> window_opener_override;

class ScopedWindowOpener : ScopedOverride<WindowOpener> {
  public:
    explicit ScopedWindowOpener(WindowOpener opener)
        : ScopedOverride(window_opener_override, std::move(opener)) {}
};

// "cmd.exe" of the system folder running the command as written ("/S /C"), for the desktop user;
// InternalError when it cannot start, also when no desktop shell runs to take the user's rights
// from.
[[nodiscard]] ActionResult run_shell_command(const std::string& command);

}  // namespace dravel_next::services
