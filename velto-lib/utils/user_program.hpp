// user_program.hpp -- starting a program for the user at the desktop (shell commands, programs
// brought back for a window slot, web links), so that it never inherits the engine's elevated
// rights. On the caller's thread; returns once the program has started.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-platform/os/processes.hpp"

namespace velto_lib::utils {

// Processes::start_for_desktop_user. When no shell runs to take the user's rights from, the
// program is not started (never with the engine's elevated rights) and an ERROR line says why.
[[nodiscard]] std::expected<velto_os::UserStart, velto_os::OsError> start_for_user(
    velto_os::Processes& processes, std::string_view program, const std::vector<std::string>& args,
    velto_os::StdStreams streams, velto_os::ArgumentForm form = velto_os::ArgumentForm::quoted);

// The path of a program in the system folder, such as "C:\Windows\System32\cmd.exe".
[[nodiscard]] std::expected<std::string, velto_os::OsError> system_program(
    velto_os::Processes& processes, std::string_view file_name);

}  // namespace velto_lib::utils
