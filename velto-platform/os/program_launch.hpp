// program_launch.hpp -- starting a program file with variables added to this process's
// environment (the UI program gets its server port and token this way). Any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// The UI program's file name in its folder.
#ifdef _WIN32
inline constexpr std::string_view UI_PROGRAM_FILE = "DravelUI.exe";
#else
inline constexpr std::string_view UI_PROGRAM_FILE = "DravelUI";
#endif

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Starts the program file at `path` with no arguments, this process's folder, standard handles,
// user and environment, with `added` set in that environment (an added name replaces an
// inherited one). The child is not waited for; its handles are released at once. Success means
// only that it started.
[[nodiscard]] std::expected<void, OsError> start_program_with_environment(
    std::string_view path, const EnvironmentAdditions& added);

}  // namespace velto_os
