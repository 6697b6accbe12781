// window_commands.hpp -- the shell's operations on a page's window (closable, size, position,
// pointer pass-through, monitors), by the names in `WINDOW_COMMANDS`. Sizes and positions come
// in and go out as the shell's script interface has them: set in logical pixels, read in
// physical ones with the scale factor beside them. Main thread, like every page call.
#pragma once

#include <optional>
#include <string_view>

#include "velto/vl_host/window_host.hpp"
#include "velto/vl_host/windows.hpp"

namespace velto::vl_host {

// None when `command` names no window operation.
[[nodiscard]] std::optional<CommandResult> run_window_command(BuiltInWindows& windows,
                                                              std::string_view command,
                                                              const Json& args);

[[nodiscard]] Json monitor_json(const Monitor& monitor);

}  // namespace velto::vl_host
